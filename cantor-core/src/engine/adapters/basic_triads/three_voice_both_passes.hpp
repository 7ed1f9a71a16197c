// The passes of the basic-triads three-voice both-sides clean-up, in the order its entry runs them.
// Each reads the pitches the earlier ones left and writes pitches only.
#pragma once
#include <vector>

#include "engine/adapters/basic_triads/three_voice_both_services.hpp"

namespace cantor::engine::three_voice_both {

void stack_rescue_pass(std::vector<Voice>& voices, const BothCleanupWork& work);
void opening_repeat_pass(std::vector<Voice>& voices, const BothCleanupWork& work);
void upper_pair_sequence_pass(std::vector<Voice>& voices, const BothCleanupWork& work);
void bass_sequence_pass(std::vector<Voice>& voices, const BothCleanupWork& work);
void lower_crossing_pass(std::vector<Voice>& voices, const BothCleanupWork& work);
void high_melody_semitone_pass(std::vector<Voice>& voices, const BothCleanupWork& work);
void high_melody_chord_tone_pass(std::vector<Voice>& voices, const BothCleanupWork& work);

}  // namespace cantor::engine::three_voice_both

// Quartal voicings under a melody in the extreme top register (every pitch at 96 or above) with
// every added voice stuck below it: lift one voice above the melody through the two-voice
// clean-ups on trial copies, keeping a result only when its shape passes. The chain runs both
// entries in the quartal finalisation.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

// What the driver's rows set for both entries; the defaults are the passes' own.
struct QuartalExtremeTopParams {
    double floor = 40.0;  // the floor of a voice the bass does not hold
    double top = 96.0;    // the top pitch the two-voice both-sides clean-up may reach
};

void output_adapter_quartal_extreme_top_3v_fallback(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void quartal_extreme_top_plan(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The entries with their answer: true when they rewrote the voices.
bool quartal_extreme_top_3v_fallback(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
bool quartal_extreme_top_two_voice_plan(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// True when every note j of every voice lies strictly under melody note min(j, last).
bool voices_below_melody(const std::vector<Voice>& voices, const std::vector<Note>& melody);

// Per voice, its notes as timed records for the side report.
std::vector<std::vector<VoiceEvent>> voice_note_records(const std::vector<Voice>& voices);

}  // namespace cantor::engine

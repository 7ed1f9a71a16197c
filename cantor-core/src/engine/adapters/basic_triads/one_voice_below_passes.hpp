// The passes of the basic-triads one-voice-below clean-up, in the order its entry runs them: the
// whole-line path, the pull-up under a very high melody, the chord-tone repair and the floor lift.
// Each rewrites pitches of the single voice in place; the entry and the tests call them.
#pragma once
#include <cstddef>

#include "engine/adapters/basic_triads/one_voice_below_services.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine::one_voice_below {

struct PathCandidate {
    double pitch = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
    bool above = false;  // pitch > melody pitch
};

// The melody pitch against voice note `index` starting at `start`.
double melody_pitch_for_note(const std::vector<Note>& melody, std::size_t index, double start);

// Motion from p at one note to q at the next: distance, leap bands, a crossing of the melody, and
// a small reward for keeping the distance to the melody (mod 12).
double path_transition_cost(const PathCandidate& p, const PathCandidate& q);

// Re-voices the whole line when the cheapest path beats the current line by 12 or more. False
// only when some note has no finite candidate: then nothing changed and the clean-up stops.
bool below_path_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg, double tonic);

// A note more than 9 under a melody of 95 or more moves to a fourth, fifth or sixth below it.
void high_melody_pull_up_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg,
                              double tonic);
// A note off the chord, or a harsh small interval under the melody, moves to the root or fifth
// (the chord's tones when those are not both known).
void chord_tone_repair_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg,
                            double tonic);
// A note under the context floor moves to a chord tone at or above it, still under the melody.
void floor_lift_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg, double tonic);

// 0 < melody - pitch <= 8 with a remainder of 1, 2, 6, 10 or 11.
bool is_close_harsh_below(double distance);

}  // namespace cantor::engine::one_voice_below

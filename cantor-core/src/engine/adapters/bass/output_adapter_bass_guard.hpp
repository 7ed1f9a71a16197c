// Bass guard: a lowest-voice note under the melody that is no chord tone moves to a nearby chord
// tone that stays lowest, clashes with nothing and makes no parallel octave or fifth.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct BassGuardContext {
    std::vector<VoicedChord> chordStates;
    std::vector<Note> melody;
    double tonic = 0.0;
    bool enabled = false;
    // No move makes a parallel fifth or octave with any part, the melody included (generate-full asks it
    // of Full Chords, whose late passes before the guard would otherwise leave it more to grow).
    bool no_new_parallels = false;
};

void output_adapter_bass_guard(std::vector<Voice>& voices, const BassGuardContext& context);

}  // namespace cantor::engine

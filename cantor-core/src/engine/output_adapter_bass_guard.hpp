// Bass guard: the lowest voice is checked against the melody and re-placed. generate-full runs it for
// the chord styles with two or more voices. This first form keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct BassGuardContext {
    std::vector<VoicedChord> chordStates;
    std::vector<Note> melody;
    double tonic = 0.0;
    bool enabled = false;
};

void output_adapter_bass_guard(std::vector<Voice>& voices, const BassGuardContext& context);

}  // namespace cantor::engine

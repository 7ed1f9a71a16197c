// Chord-tone coverage: every melody onset covers the chord's tones. generate-full runs it for
// "basic-triads". This first form keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct ChordToneCoverageContext {
    std::vector<std::vector<double>> chordPitchClassesByPosition;
    std::vector<Note> melody;
    double firstPosition = 0.0;
    double floor = 24.0;
    double ceiling = 96.0;
    bool enabled = false;
};

void output_adapter_chord_tone_coverage(std::vector<Voice>& voices, const ChordToneCoverageContext& context);

}  // namespace cantor::engine

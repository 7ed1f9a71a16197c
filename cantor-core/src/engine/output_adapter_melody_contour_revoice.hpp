// Melody-contour revoicing: harmony notes follow the melody's contour. generate-full runs it for
// "basic-triads" with two or more voices. This first form keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct MelodyContourRevoiceContext {
    std::vector<std::vector<double>> chordPitchClassesByPosition;
    std::vector<Note> melody;
    double ceiling = 96.0;
    bool enabled = false;
};

void output_adapter_melody_contour_revoice(std::vector<Voice>& voices, const MelodyContourRevoiceContext& context);

}  // namespace cantor::engine

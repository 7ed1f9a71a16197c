// Structural bass: the lowest voice is re-placed on the structural chord roots. generate-full runs
// it for "basic-triads". This first form keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct StructuralBassContext {
    std::vector<std::optional<double>> roots;
    std::vector<Note> melody;
    double floor = 24.0;
    double ceiling = 96.0;
    bool enabled = false;
};

void output_adapter_structural_bass(std::vector<Voice>& voices, const StructuralBassContext& context);

}  // namespace cantor::engine

// Structural bass: at the first and last melody note the lowest sounding pitch must be the chord's
// root or third. Otherwise the bass voice is lifted by octaves, or trades pitch classes with another
// voice, and the voices then keep their previous low-to-high order at that note.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct StructuralBassContext {
    std::vector<std::optional<double>> roots;  // chord root pitch class per melody note
    std::vector<Note> melody;
    double floor = 24.0;
    double ceiling = 96.0;
    bool enabled = false;
    // The style forbids parallel fifths and octaves: a note whose new bass would make one keeps its voices.
    bool no_new_parallels = false;
};

// Hands the pitches now at note p back to the voices in the pitch order they had before (prior_slots).
void restore_voice_order_at_note(std::vector<Voice>& voices, std::size_t p,
                                 const std::vector<std::optional<double>>& prior_slots);

unsigned output_adapter_structural_bass(std::vector<Voice>& voices, const StructuralBassContext& context);

}  // namespace cantor::engine

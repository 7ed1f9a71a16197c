// Severe faults of one added voice under the melody ("counterpoint", "gospel-voicings",
// "quartal-voicings", "smooth-pop-chords"): a note at or above the melody, 1, 2 or 6 semitones
// under it, or outside the scale takes the best-scoring pitch under the melody when that is
// clearly better. The chain calls it in its early stage and in two styles' finalisations.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Cost of candidate x for a note at v under melody pitch m, between floor F and ceiling H;
// +infinity when x is outside them, not under the melody or outside the scale set.
double severe_cleanup_candidate_cost(double floor, double ceiling, const std::optional<std::vector<double>>& scale_set,
                                     double x, double v, double m, const std::optional<std::vector<double>>& chord,
                                     std::optional<double> previous, std::optional<double> next);

void output_adapter_single_below_severe_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                const AdapterContext& context);

}  // namespace cantor::engine

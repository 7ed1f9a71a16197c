// The chord tones the thirds passes gather for one voice at a slot, after its moves
// (for_each_moved_pitch) and before they filter and rank them.
#pragma once
#include <optional>
#include <vector>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// Adds, around each of own, other, melody and previous (when there is one) in that order, the
// pitch class of each chord tone, then of the root and the fifth, in the anchor's octave and the
// three octaves under and over it.
void add_chord_tones_near(DistinctValues& pool, double own, double other, double melody,
                          std::optional<double> previous, const std::vector<double>& chord,
                          std::optional<double> root, std::optional<double> fifth);

}  // namespace cantor::engine

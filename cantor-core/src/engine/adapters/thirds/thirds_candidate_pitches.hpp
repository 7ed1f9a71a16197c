// The pitches the thirds passes gather for one voice at a slot before they filter and rank them:
// moves from the voice's pitch now and from the previous slot's, and chord tones near the voices.
#pragma once
#include <optional>
#include <vector>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// Adds the voice's pitch now, then it and the previous pitch (when there is one) each moved by
// the passes' steps and leaps (1 to 24 semitones either way, the two side by side), then the
// previous pitch itself.
void add_moved_pitches(DistinctValues& pool, double own, std::optional<double> previous);

// Adds, around each of own, other, melody and previous (when there is one) in that order, the
// pitch class of each chord tone, then of the root and the fifth, in the anchor's octave and the
// three octaves under and over it.
void add_chord_tones_near(DistinctValues& pool, double own, double other, double melody,
                          std::optional<double> previous, const std::vector<double>& chord,
                          std::optional<double> root, std::optional<double> fifth);

}  // namespace cantor::engine

// The pair filter of the interval families: candidates for a voice that must lie between two given
// pitches, clear of rubs against both. The basic-triads two-voice-below harshness rescue calls it.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

// Keeps, in place and in order, e with lower < e < upper, floor <= e <= top, pc(e) in the set when
// one is given, |a - e| of no semitone or tritone class, and e at least a fourth above b with no
// semitone class and no tritone within an octave to b.
void interval_above_pair_filter(std::vector<double>& candidates, double upper, double lower, double floor, double top,
                                const std::optional<std::vector<double>>& set, double a, double b);

}  // namespace cantor::engine

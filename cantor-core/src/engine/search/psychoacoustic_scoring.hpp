// How well a set of pitch classes fits one harmonic series: near 1 when every class is a strong
// partial of a single fundamental, near 0 when none explains them. The Viterbi local score uses it.
#pragma once
#include <array>
#include <vector>

namespace cantor::engine {

using HarmonicTemplateTable = std::array<std::array<double, 12>, 12>;

// Row r: weight 1/sqrt(n) of partial n (1..12) at class (offset(n) + r) mod 12. Built once per
// process on first use (thread-safe), read-only afterwards.
const HarmonicTemplateTable& harmonic_template_table();

// Largest mean template weight over the twelve fundamentals of the distinct pitch classes, in 0..1.
// No pitch gives 0, a single class 1; a class that is not a whole number contributes 0.
double harmonicity_score(const std::vector<double>& pitches);

}  // namespace cantor::engine

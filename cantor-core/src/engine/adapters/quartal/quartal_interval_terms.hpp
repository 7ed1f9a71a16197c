// Small terms every quartal pass prices with: the interval classes it counts as harsh or tense
// against the melody or another voice, and the duplicate-free candidate append.
#pragma once
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace cantor::engine {

// A semitone, tritone or major seventh (as a remainder mod 12).
inline bool harsh_class(double r) { return r == 1.0 || r == 6.0 || r == 11.0; }
// Seconds and sevenths (as a remainder mod 12).
inline bool tense_class(double r) { return r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0; }

// Appends x unless an equal value (exact) is already in the list.
inline void append_unique(std::vector<double>& list, double x) {
    if (std::find(list.begin(), list.end(), x) == list.end()) list.push_back(x);
}

// The smallest |d - t| over the targets (+infinity for none).
template <typename Targets>
double nearest_distance(double d, const Targets& targets) {
    double best = std::numeric_limits<double>::infinity();
    for (double t : targets) best = std::min(best, std::abs(d - t));
    return best;
}
inline double nearest_distance(double d, std::initializer_list<double> targets) {
    return nearest_distance<std::initializer_list<double>>(d, targets);
}

}  // namespace cantor::engine

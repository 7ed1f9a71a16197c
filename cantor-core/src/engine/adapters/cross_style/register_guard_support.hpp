// Small pieces the cross-style register guards share: the floor ladders on a melody pitch,
// pitch-class membership and bounded octave moves.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The floor of the first step t with m <= t, else `otherwise`; a NaN melody matches no step.
double floor_ladder(double m, std::initializer_list<double> steps, std::initializer_list<double> floors,
                    double otherwise);

// The distinct pitch classes of a list, or nothing for an absent or empty list.
std::optional<std::vector<double>> distinct_class_set(const std::vector<double>* values);

// True when there is no set or the pitch's class is in it.
bool fits_class_set(const std::optional<std::vector<double>>& set, double pitch);

// Voice indices from..to - 1.
std::vector<std::size_t> voice_range(std::size_t from, std::size_t to);

// The chord tones that no stack position sounds, and the positions whose pitch class another
// position doubles, lowest first: the voices that may give their tone to a missing one. Positions
// without a class (no note) take no part.
struct DoubledToneDonors {
    std::vector<double> missing;
    std::vector<std::size_t> donors;
};
DoubledToneDonors doubled_tone_donors(const std::vector<std::optional<double>>& classes_by_position,
                                      const std::vector<double>& chord);

// Octave moves stop after this many steps: enough for any register, and a bound for pitches so
// large that p + 12 == p.
inline constexpr int kMaxOctaveMoves = 11;

}  // namespace cantor::engine

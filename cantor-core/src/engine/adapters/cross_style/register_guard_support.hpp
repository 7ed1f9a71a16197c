// Small pieces the cross-style register guards share: text tests on optional context fields, the
// floor ladders on a melody pitch, pitch-class membership and bounded octave moves.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

inline bool text_is(const std::string* text, std::string_view value) { return text && *text == value; }

inline bool is_basic_triads_family(const std::string* style) {
    return text_is(style, "basic-triads") || text_is(style, "four-part-satb");
}

// The floor of the first step t with m <= t, else `otherwise`; a NaN melody matches no step.
double floor_ladder(double m, std::initializer_list<double> steps, std::initializer_list<double> floors,
                    double otherwise);

// The distinct pitch classes of a list, or nothing for an absent or empty list.
std::optional<std::vector<double>> distinct_class_set(const std::vector<double>* values);

// True when there is no set or the pitch's class is in it.
bool fits_class_set(const std::optional<std::vector<double>>& set, double pitch);

// Octave moves stop after this many steps: enough for any register, and a bound for pitches so
// large that p + 12 == p.
inline constexpr int kMaxOctaveMoves = 11;

}  // namespace cantor::engine

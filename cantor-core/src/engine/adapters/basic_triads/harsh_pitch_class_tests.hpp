// The engine's harsh pitch-class tests: a semitone between two pitch classes always clashes; a
// tritone only when the caller enables it and the first pitch is not a chord tone.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace cantor::engine {

bool is_harsh_pitch_class_pair(double a, double b, const std::vector<double>& chord, bool tritone, double reference);
bool is_harsh_pitch_class_pair(double a, double b, std::span<const double> chord, bool tritone, double reference);

// False when disabled or a is a chord tone; otherwise true when a and pc(x) lie 1, 6 or 11 apart
// and pc(x) is the class of one of the listed pitches.
bool clashes_with_listed_pitch_class(double a, std::span<const double> chord, std::span<const double> listed,
                                     bool enable, double x);

// How many non-chord pitches of `counted` clash with x (the pair test receives `counted` itself
// in the chord place).
std::size_t count_harsh_non_chord_pairs(double x, std::span<const double> counted, std::span<const double> chord,
                                        bool tritone, double reference);

}  // namespace cantor::engine

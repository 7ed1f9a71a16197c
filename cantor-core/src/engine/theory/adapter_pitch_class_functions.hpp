// Small pitch-class functions of the output adapter chain that other stages share: the distinct
// pitch classes of a set of pitches and the semitone-or-exposed-tritone clash test.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

// Distinct pitch classes of the pitches, in order of first appearance (exact equality).
std::vector<double> collect_pitch_classes_of_slice(const std::vector<double>& pitches);

// True when the tested and reference pitches lie a semitone or a major seventh apart (any octave);
// also when they lie a tritone apart, the tested class is not in the chord list and the guide is
// present with the reference's pitch class.
bool is_clashing_pitch_pair(std::optional<double> guide, const std::vector<double>& chord_pitches, double tested,
                            double reference);

}  // namespace cantor::engine

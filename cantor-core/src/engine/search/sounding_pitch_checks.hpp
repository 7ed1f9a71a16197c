// Checks on sounding pitches shared by voice generation, the Viterbi costs, the defect scanner and
// the sonority report: the roughness of a set of simultaneous pitches, the parallel fifths and
// octaves between two sonorities, and the chord-third clash weight of a candidate.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search/constraint_satisfaction.hpp"

namespace cantor::engine {

// Zero or negative: critical-band and register-spacing penalties summed over every pair (i < j,
// list order) of differing pitches. Frequencies use the platform's exp2.
double roughness_penalty(std::span<const double> pitches);

// The same over notes given as pitches with how many notes sound each (counts[i] for pitches[i]):
// each pair of differing pitches once, weighted by its note pairs. Equal to roughness_penalty of
// the notes when the penalties are whole numbers, as they are for whole-number pitches; its work
// grows with the distinct pitches, not the notes.
double roughness_penalty_of_counts(std::span<const double> pitches, std::span<const double> counts);

// Parallel fifths and octaves (unisons and compound octaves included) between voice pairs that both
// move in the same direction; hard records with `value` as their weight, lower index first, pairs
// in order (i ascending, then j). Voices beyond the shorter list take no part.
std::vector<ConstraintRecord> find_parallel_perfects(std::span<const double> previous, std::span<const double> current,
                                                     double value);

// The chord context of the third-clash check.
struct ChordThirdContext {
    std::optional<double> root;          // chord root pitch
    std::optional<std::string_view> quality;  // "minor" / "diminished" put the third at 3, anything else at 4
    std::optional<double> reference;     // the pitch that carries the third, if any
};

// `weight` when the reference carries the chord's third and the candidate leaves it free: the
// candidate neither on the third nor a semitone from it, and no other sounding pitch (NaN entries
// ignored) on it; otherwise 0. The Viterbi search adds it with the melody as the candidate and
// the voicing's top pitch as the reference.
double chord_third_clash_weight(const ChordThirdContext& context, double candidate, std::span<const double> others,
                                double weight);

}  // namespace cantor::engine

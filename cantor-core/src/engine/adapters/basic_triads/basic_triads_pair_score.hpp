// Cost of one candidate pair (lower, upper) of the "basic-triads" two-voice clean-up above the
// melody: finite (lower is better, may be negative) or +infinity when the pair is not admitted.
#pragma once
#include <optional>
#include <utility>
#include <vector>

namespace cantor::engine {

struct PairScoreContext {
    double floor = 0.0;             // lowest pitch of the lower voice
    double ordinary_ceiling = 0.0;  // highest pitch of the upper voice
    double raised_ceiling = 0.0;    // the same in high-melody mode (12 above the ordinary one)
    std::optional<std::vector<double>> allowed_pitch_classes;
};

using PitchPair = std::pair<double, double>;  // (lower, upper)

// High-melody mode (fewer than 9 semitones between the melody and the ordinary ceiling) lets the
// voices sit below the melody under the raised ceiling. Chord pitch classes are root, third, fifth.
double score_basic_triads_pair(const PairScoreContext& context, PitchPair candidate, PitchPair reference,
                               const std::optional<PitchPair>& previous, double melody,
                               const std::vector<double>& chord_pitch_classes, bool high_melody,
                               std::optional<double> root_pitch_class, std::optional<double> fifth_pitch_class);

}  // namespace cantor::engine

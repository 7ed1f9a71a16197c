/*
 * Checks neighbouring pitches, listed from the top voice down, and records each breach with the
 * two voice indexes. Lists of fewer than two pitches give no records.
 */
#include "engine/constraint_satisfaction.hpp"

#include <cmath>

namespace cantor::engine {

// Equal neighbours pass; only a rise, such as 60 then 64, is recorded.
std::vector<ConstraintRecord> build_ordering_constraints(const std::vector<double>& pitches, double position) {
    std::vector<ConstraintRecord> out;
    for (std::size_t i = 0; i + 1 < pitches.size(); ++i) {
        if (pitches[i + 1] > pitches[i]) {
            out.push_back({{static_cast<double>(i), static_cast<double>(i + 1)}, "hard", position,
                           ConstraintRule::voiceOrder});
        }
    }
    return out;
}

// The last pair may span 19 and breaks softly; for 72, 59, 40 only the first gap (13 over 12) is
// recorded.
std::vector<ConstraintRecord> build_spacing_constraints(const std::vector<double>& pitches, double position) {
    std::vector<ConstraintRecord> out;
    const std::size_t n = pitches.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const bool lowest = (i + 1 == n - 1);
        const double limit = lowest ? 19.0 : 12.0;
        if (std::fabs(pitches[i] - pitches[i + 1]) > limit) {
            out.push_back({{static_cast<double>(i), static_cast<double>(i + 1)}, lowest ? "soft" : "hard", position,
                           ConstraintRule::spacing});
        }
    }
    return out;
}

}  // namespace cantor::engine

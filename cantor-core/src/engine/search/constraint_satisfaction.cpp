/*
 * Turns the pitches of one slot, listed from the upper voice down, into records of broken voice
 * rules. The combined builder gathers the parallels of the move first, then the ordering and
 * spacing records, and only then splits them by strength, so both lists keep that order.
 */
#include "engine/search/constraint_satisfaction.hpp"

#include <cmath>

#include "engine/search/sounding_pitch_checks.hpp"

namespace cantor::engine {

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

std::vector<ConstraintRecord> build_spacing_constraints(const std::vector<double>& pitches, double position) {
    std::vector<ConstraintRecord> out;
    const std::size_t n = pitches.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // With four voices the pair 2 and 3 is the lowest and may span 19. With two voices the
        // single pair counts as the lowest, so it can give only a soft record.
        const bool lowest = (i + 1 == n - 1);
        const double limit = lowest ? 19.0 : 12.0;
        if (std::fabs(pitches[i] - pitches[i + 1]) > limit) {
            out.push_back({{static_cast<double>(i), static_cast<double>(i + 1)}, lowest ? "soft" : "hard", position,
                           ConstraintRule::spacing});
        }
    }
    return out;
}

VoiceConstraints build_voice_constraints(const std::vector<double>& previousPitches,
                                         const std::vector<double>& currentPitches, double position) {
    std::vector<ConstraintRecord> all;
    // Parallels need a move between two slots, so an empty list on either side skips them while
    // order and spacing are still checked.
    if (!previousPitches.empty() && !currentPitches.empty()) {
        all = find_parallel_perfects(previousPitches, currentPitches, position);
    }
    for (auto& r : build_ordering_constraints(currentPitches, position)) all.push_back(std::move(r));
    for (auto& r : build_spacing_constraints(currentPitches, position)) all.push_back(std::move(r));
    VoiceConstraints out;
    for (auto& r : all) (r.strength == "hard" ? out.hard : out.soft).push_back(std::move(r));
    return out;
}

}  // namespace cantor::engine

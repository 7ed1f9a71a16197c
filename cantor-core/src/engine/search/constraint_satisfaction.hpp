// Broken voice rules at one slot of added voices (parallels, order, spacing) as constraint records.
// Voice generation lists them per slot of its chosen path; the defect scanner and the quality
// metrics build the ordering records themselves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cantor::engine {

enum class ConstraintRule : std::uint8_t { parallelFifths = 0, parallelOctaves = 1, voiceOrder = 2, spacing = 3 };

// One broken rule between two voices; `variables` holds the upper (smaller) voice index first.
struct ConstraintRecord {
    std::vector<double> variables;
    std::string strength;  // "hard" or "soft"
    double position = 0.0;
    ConstraintRule rule = ConstraintRule::parallelFifths;
};

struct VoiceConstraints {
    std::vector<ConstraintRecord> hard;
    std::vector<ConstraintRecord> soft;
};

// A hard voiceOrder record for every adjacent pair where the lower voice sounds above the upper.
std::vector<ConstraintRecord> build_ordering_constraints(const std::vector<double>& pitches, double position);

// Adjacent pairs wider than 12 (hard), or than 19 for the lowest pair (soft).
std::vector<ConstraintRecord> build_spacing_constraints(const std::vector<double>& pitches, double position);

// Parallels of the move, then ordering, then spacing, split by strength (order kept).
VoiceConstraints build_voice_constraints(const std::vector<double>& previousPitches,
                                         const std::vector<double>& currentPitches, double position);

}  // namespace cantor::engine

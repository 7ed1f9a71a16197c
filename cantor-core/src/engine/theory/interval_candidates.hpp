// Interval candidate lists of the full-chords chord-tone integrity pass, and the tiered leap cost
// that the thirds and quartal final passes charge for a move.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

// Candidate intervals (semitones, ascending) for one voice of a group. A voice count that is not
// a number falls to upper_offset_candidates_b; an index that is not a number counts as above 0.
std::vector<double> upper_offset_candidates(bool group_flag, double voice_index, double voice_count);
std::vector<double> upper_offset_candidates_b(bool group_flag, double voice_index, double voice_count);

struct LeapCostTier {
    double start = 0.0;             // smallest size the tier applies to
    std::optional<double> anchor;   // the start when absent
    double base = 0.0;
    double slope = 0.0;
    std::optional<double> extra_rate;  // 0 when absent
};

struct LeapCostTable {
    std::optional<double> default_rate;        // cost per semitone when no tier applies
    std::optional<double> special_adjustment;  // added at exactly the special size
    std::optional<double> special_size;        // 12 when absent
    std::vector<LeapCostTier> tiers;
};

// scale * cost of a move of `size` semitones: the tier with the greatest start at most the size
// (the earlier of equal starts), else the default rate; 0 for a size that is not positive and
// finite.
double tiered_leap_cost(double size, const LeapCostTable& table, double scale);

}  // namespace cantor::engine

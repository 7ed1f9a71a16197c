/*
 * Stateless helpers for register rules: a threshold lookup for floors, pitch-class sets in which
 * an absent set means no restriction, an index range, and a search for chord tones that are
 * missing or doubled. Results are returned by value and the inputs are left unchanged.
 */
#include "engine/adapters/cross_style/register_guard_support.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "engine/theory/dp_rows.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

// The first step at or above m wins, so steps must ascend. With steps 60, 67, floors 40, 45 and
// otherwise 50, m = 60 gives 40, 64 gives 45 and 70 gives 50. Steps without a matching floor fall
// through to otherwise.
double floor_ladder(double m, std::initializer_list<double> steps, std::initializer_list<double> floors,
                    double otherwise) {
    auto f = floors.begin();
    for (double t : steps) {
        if (f == floors.end()) break;
        if (m <= t) return *f;
        ++f;
    }
    return otherwise;
}

// Null and empty input both give no set, which fits_class_set accepts for every pitch; an empty
// set would instead reject them all.
std::optional<std::vector<double>> distinct_class_set(const std::vector<double>* values) {
    if (!values || values->empty()) return std::nullopt;
    return distinct_pitch_classes(*values);
}

bool fits_class_set(const std::optional<std::vector<double>>& set, double pitch) {
    return !set || contains_value(*set, pitch_class(pitch));
}

// Half-open: to is excluded, and from at or past to gives an empty list.
std::vector<std::size_t> voice_range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> out;
    for (std::size_t k = from; k < to; ++k) out.push_back(k);
    return out;
}

DoubledToneDonors doubled_tone_donors(const std::vector<std::optional<double>>& classes_by_position,
                                      const std::vector<double>& chord) {
    std::vector<std::pair<double, std::vector<std::size_t>>> groups;
    for (std::size_t p = 0; p < classes_by_position.size(); ++p) {
        // A position without a class neither covers a chord tone nor counts as a doubling.
        if (!classes_by_position[p]) continue;
        const double pc = *classes_by_position[p];
        // Groups stay in first-seen order. Classes 0, 4, 0 give 0 at positions 0 and 2 and 4 at
        // position 1, so in chord 0, 4, 7 the 7 has no group.
        const auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == pc; });
        if (at == groups.end()) groups.push_back({pc, {p}});
        else at->second.push_back(p);
    }
    DoubledToneDonors out;
    out.missing = keep_unlisted_values(std::span<const double>(chord), groups, [](const auto& g) { return g.first; });
    std::vector<std::vector<std::size_t>> members;
    for (const auto& g : groups) members.push_back(g.second);
    out.donors = flat_pairs_of_long_lists(members);
    std::stable_sort(out.donors.begin(), out.donors.end(), std::greater<>());
    return out;
}

}  // namespace cantor::engine

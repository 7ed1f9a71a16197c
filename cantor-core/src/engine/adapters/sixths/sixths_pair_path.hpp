// The pair path search of the two-voice sixths passes above and around the melody: one scored
// candidate pair per slot, least total of pair costs and moves between neighbouring slots.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "engine/theory/dp_rows.hpp"

namespace cantor::engine {

struct PairPath {
    std::vector<std::size_t> chosen;  // a candidate index per slot
    double total = 0.0;
};

// Candidates carry their pair cost in `.cost`. A later predecessor or end replaces the one held
// only when cheaper by more than `margin`, so ties keep the earlier candidate. Nothing when no
// finite path reaches the last slot. `floor` is a bound no transition falls below: a predecessor
// that could not win even with it is passed over without computing its transition, which leaves
// the path and its total as they are (rounding never falls with its operand).
template <typename Candidate, typename Transition>
std::optional<PairPath> least_cost_pair_path(const std::vector<std::vector<Candidate>>& slots, Transition transition,
                                             double margin,
                                             double floor = -std::numeric_limits<double>::infinity()) {
    const std::size_t n = slots.size();
    if (n == 0) return std::nullopt;
    const auto items = [](const std::vector<Candidate>& s) -> const std::vector<Candidate>& { return s; };
    std::vector<std::vector<double>> total = cost_rows_infinite(slots, items);
    std::vector<std::vector<std::uint64_t>> back = unset_link_rows(slots, items);
    for (std::size_t j = 0; j < slots[0].size(); ++j) total[0][j] = slots[0][j].cost;
    for (std::size_t i = 1; i < n; ++i) {
        const std::vector<double>& before = total[i - 1];
        for (std::size_t j = 0; j < slots[i].size(); ++j) {
            const double cost = slots[i][j].cost;
            double& best = total[i][j];
            for (std::size_t k = 0; k < slots[i - 1].size(); ++k) {
                if (!std::isfinite(before[k])) continue;
                const double reached = before[k] + cost;
                if (!(reached + floor + margin < best)) continue;
                const double t = reached + transition(slots[i - 1][k], slots[i][j]);
                if (t + margin < best) {
                    best = t;
                    back[i][j] = k;
                }
            }
        }
    }
    if (slots[n - 1].empty()) return std::nullopt;
    std::size_t end = 0;
    for (std::size_t j = 1; j < slots[n - 1].size(); ++j) {
        if (total[n - 1][j] + margin < total[n - 1][end]) end = j;
    }
    PairPath path;
    path.total = total[n - 1][end];
    if (!std::isfinite(path.total)) return std::nullopt;
    path.chosen.resize(n);
    std::uint64_t at = end;
    for (std::size_t i = n; i-- > 0;) {
        path.chosen[i] = static_cast<std::size_t>(at);
        if (i > 0) {
            at = back[i][at];
            if (at == kUnsetLink) return std::nullopt;
        }
    }
    return path;
}

// The total of leaving every slot at its current pair under the same costs.
template <typename Candidate, typename Transition>
double current_pair_path_cost(const std::vector<Candidate>& current, Transition transition) {
    double cost = current.empty() ? 0.0 : current[0].cost;
    for (std::size_t i = 1; i < current.size(); ++i) cost += current[i].cost + transition(current[i - 1], current[i]);
    return cost;
}

}  // namespace cantor::engine

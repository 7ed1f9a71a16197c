// The final passes' sequence optimiser: for one voice, one value per slot out of that slot's
// candidates, minimising the slot costs plus the costs between neighbouring slots (an exact
// Viterbi pass over a chain). Also called `final_pass_sequence_optimizer`; its node cost is
// (value, slot), whatever order a caller's own notes give.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "engine/theory/dp_rows.hpp"
#include "engine/base/engine_error.hpp"

namespace cantor::engine {

struct SequenceOptimum {
    std::optional<std::vector<double>> path;  // one value per slot; absent when no finite sequence exists
    double best_cost = std::numeric_limits<double>::infinity();
    double current_cost = std::numeric_limits<double>::infinity();  // the current sequence's total
    double improvement = 0.0;  // current_cost - best_cost with a path, else 0
};

// slot_cost(value, slot): a non-finite result forbids the value there. transition_cost(previous
// value, value, previous slot, slot): a non-finite total is never taken. A later candidate
// replaces the one held only when cheaper by more than 1e-6, so the earliest of near-equal costs
// wins, both per predecessor and at the end. A slot with no candidates keeps its current value
// (it is offered as that slot's only candidate). `current` must hold a value per slot.
// `transition_floor` is a bound no transition falls below: a predecessor that could not win even
// with it is passed over without computing its transition, which leaves the answer as it is
// (rounding never falls with its operand).
template <typename SlotCost, typename TransitionCost>
SequenceOptimum optimize_sequence(const std::vector<std::vector<double>>& candidates, const std::vector<double>& current,
                                  SlotCost&& slot_cost, TransitionCost&& transition_cost,
                                  double transition_floor = -std::numeric_limits<double>::infinity()) {
    constexpr double kTie = 0.000001;
    SequenceOptimum out;
    const std::size_t n = candidates.size();
    if (n == 0) return out;
    check_invariant(current.size() >= n, "the current sequence covers every slot");

    // An empty slot keeps its pitch: it offers the current value alone.
    std::vector<std::vector<double>> lists;
    lists.reserve(n);
    for (std::size_t s = 0; s < n; ++s) {
        lists.push_back(candidates[s].empty() ? std::vector<double>{current[s]} : candidates[s]);
    }
    const auto items = [](const std::vector<double>& l) -> const std::vector<double>& { return l; };
    std::vector<std::vector<double>> cost = cost_rows_infinite(lists, items);
    std::vector<std::vector<std::uint64_t>> back = unset_link_rows(lists, items);

    for (std::size_t s = 0; s < n; ++s) {
        for (std::size_t i = 0; i < lists[s].size(); ++i) {
            const double u = slot_cost(lists[s][i], s);
            if (!std::isfinite(u)) continue;
            if (s == 0) {
                cost[0][i] = u;
                continue;
            }
            const std::vector<double>& before = cost[s - 1];
            double& best = cost[s][i];
            for (std::size_t j = 0; j < lists[s - 1].size(); ++j) {
                if (!std::isfinite(before[j])) continue;
                if (!((before[j] + transition_floor) + u + kTie < best)) continue;
                const double t = transition_cost(lists[s - 1][j], lists[s][i], s - 1, s);
                const double total = (before[j] + t) + u;
                if (total + kTie < best) {
                    best = total;
                    back[s][i] = j;
                }
            }
        }
    }

    std::optional<std::size_t> end;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < cost[n - 1].size(); ++k) {
        if (cost[n - 1][k] + kTie < best) {
            best = cost[n - 1][k];
            end = k;
        }
    }

    double sum = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        sum += slot_cost(current[s], s);
        if (s > 0) sum += transition_cost(current[s - 1], current[s], s - 1, s);
    }
    out.current_cost = sum;
    if (!end || !std::isfinite(best)) return out;

    std::vector<double> path(n);
    std::uint64_t e = *end;
    for (std::size_t s = n; s-- > 0;) {
        path[s] = lists[s][e];
        e = back[s][e];
        if (s > 0 && e == kUnsetLink) return out;
    }
    out.path = std::move(path);
    out.best_cost = best;
    out.improvement = sum - best;
    return out;
}

}  // namespace cantor::engine

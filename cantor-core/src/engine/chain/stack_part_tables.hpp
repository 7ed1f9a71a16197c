// Per-slot tables for the exhaustive searches over three-voice stacks around a melody (a top voice
// over it, or all three under it; then middle under top and bottom under middle) whose cost splits
// into one-voice parts, a top-middle and a middle-bottom part and a rest of at least zero that reads
// all three. A search walks the stacks in list order with their parts' sum, a lower bound of the
// cost, and skips a top and middle pair whose bound already rules all its bottoms out.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "engine/chain/kept_cost_bar.hpp"

namespace cantor::engine {

// Parts: voice(v, x), upper(top, middle), lower(middle, bottom) and, for the searches below,
// rest(stack).
template <typename Parts>
class StackPartTables {
public:
    using Stack = std::array<double, 3>;

    // Each list is kept to its pitches on their side of the melody, in order; the top voice's side
    // is over it unless `top_below`.
    StackPartTables(const Parts& parts, const std::array<std::vector<double>, 3>& lists, double melody,
                    bool top_below = false) {
        for (std::size_t v = 0; v < 3; ++v)
            for (double x : lists[v])
                if (v == 0 && !top_below ? x > melody : x < melody) {
                    pitch_[v].push_back(x);
                    part_[v].push_back(parts.voice(v, x));
                }
        const std::size_t n0 = pitch_[0].size(), n1 = pitch_[1].size(), n2 = pitch_[2].size();
        upper_.resize(n0 * n1);
        for (std::size_t i = 0; i < n0; ++i)
            for (std::size_t j = 0; j < n1; ++j) upper_[i * n1 + j] = parts.upper(pitch_[0][i], pitch_[1][j]);
        constexpr double inf = std::numeric_limits<double>::infinity();
        lower_.assign(n1 * n2, inf);
        tail_.assign(n1, inf);
        for (std::size_t j = 0; j < n1; ++j)
            for (std::size_t k = 0; k < n2; ++k)
                if (pitch_[2][k] < pitch_[1][j]) {
                    lower_[j * n2 + k] = parts.lower(pitch_[1][j], pitch_[2][k]);
                    tail_[j] = std::min(tail_[j], part_[2][k] + lower_[j * n2 + k]);
                }
    }

    // Calls visit(stack, bound) for every ordered stack in list order (top, then middle, then
    // bottom), except those of a top and middle pair for which keep(bound of its stacks) is false.
    template <typename Keep, typename Visit>
    void each(Keep&& keep, Visit&& visit) const {
        const std::size_t n1 = pitch_[1].size(), n2 = pitch_[2].size();
        for (std::size_t i = 0; i < pitch_[0].size(); ++i)
            for (std::size_t j = 0; j < n1; ++j) {
                if (!(pitch_[1][j] < pitch_[0][i])) continue;
                const double head = part_[0][i] + part_[1][j] + upper_[i * n1 + j];
                if (!keep(head + tail_[j])) continue;
                for (std::size_t k = 0; k < n2; ++k)
                    if (pitch_[2][k] < pitch_[1][j])
                        visit(Stack{pitch_[0][i], pitch_[1][j], pitch_[2][k]}, head + part_[2][k] + lower_[j * n2 + k]);
            }
    }

private:
    std::array<std::vector<double>, 3> pitch_, part_;
    std::vector<double> upper_, lower_, tail_;
};

// The parts' sum (with the rest) agrees with the full cost far inside this: pitches and costs are
// small numbers.
inline constexpr double kStackPartsSlack = 0.000001;

// What a scan of `cost` over every ordered stack in list order finds when a stack replaces the best
// only by undercutting it by more than a millionth, starting from `best` at `best_cost`. Only the
// stacks whose parts come within the slack of the best so far are scored in full.
template <typename Parts, typename Cost>
std::pair<std::array<double, 3>, double> cheapest_stack(const Parts& parts,
                                                        const std::array<std::vector<double>, 3>& lists,
                                                        double melody, std::array<double, 3> best, double best_cost,
                                                        Cost&& cost, bool top_below = false) {
    const StackPartTables<Parts> tables(parts, lists, melody, top_below);
    tables.each([&](double bound) { return bound < best_cost + kStackPartsSlack; },
                [&](const std::array<double, 3>& s, double bound) {
                    if (!(bound < best_cost + kStackPartsSlack) ||
                        !(bound + parts.rest(s) < best_cost + kStackPartsSlack))
                        return;
                    const double value = cost(s);
                    if (value + 0.000001 < best_cost) {
                        best = s;
                        best_cost = value;
                    }
                });
    return {best, best_cost};
}

// The ordered stacks in list order with their finite costs, except those that cannot be among the
// `keep` cheapest: a stable ranking puts a stack after every earlier one of equal cost, so one whose
// parts reach the keep-th cost listed so far ranks after all of those.
template <typename Parts, typename Cost>
std::vector<std::pair<std::array<double, 3>, double>> cheap_stacks(const Parts& parts,
                                                                   const std::array<std::vector<double>, 3>& lists,
                                                                   double melody, std::size_t keep, Cost&& cost) {
    std::vector<std::pair<std::array<double, 3>, double>> listed;
    const StackPartTables<Parts> tables(parts, lists, melody);
    KeptCostBar bar(keep);
    tables.each([&](double bound) { return bound < bar.value() + kStackPartsSlack; },
                [&](const std::array<double, 3>& s, double bound) {
                    if (!(bound < bar.value() + kStackPartsSlack) ||
                        !(bound + parts.rest(s) < bar.value() + kStackPartsSlack))
                        return;
                    const double value = cost(s);
                    if (!std::isfinite(value)) return;
                    listed.emplace_back(s, value);
                    bar.offer(value);
                });
    return listed;
}

}  // namespace cantor::engine

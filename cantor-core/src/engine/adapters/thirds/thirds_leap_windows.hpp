// The octave-leap window walk that the three two-voice thirds passes share: find a step where a
// voice moves 12 or more, re-choose a window of up to four slots around it, and keep the new
// pairs only when they leap less. Nothing in the walk itself bounds how often a window is
// revisited after a write, so it stops after as many writes as there are slots.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/dp_rows.hpp"

namespace cantor::engine {

struct LeapStats {
    int count = 0;         // voice moves of 12 or more, each voice counted
    double largest = 0.0;  // the largest single move, 0 for no steps
};

// Over consecutive (first, second) pitch pairs of `seq`.
inline LeapStats pair_leap_stats(const std::vector<PitchPair>& seq) {
    LeapStats out;
    for (std::size_t k = 1; k < seq.size(); ++k) {
        for (double d : {std::fabs(seq[k].first - seq[k - 1].first), std::fabs(seq[k].second - seq[k - 1].second)}) {
            if (d >= 12.0) ++out.count;
            out.largest = std::max(out.largest, d);
        }
    }
    return out;
}

// Fewer leaps, or as many with a smaller largest move.
inline bool leaps_less(const LeapStats& now, const LeapStats& was) {
    return now.count < was.count || (now.count == was.count && now.largest < was.largest);
}

// The window's pairs between the pair before it and the pair after it, when those exist.
template <typename Pair>
std::vector<Pair> framed_window(const std::optional<Pair>& before, const std::vector<Pair>& window,
                                const std::optional<Pair>& after) {
    std::vector<Pair> out;
    if (before) out.push_back(*before);
    out.insert(out.end(), window.begin(), window.end());
    if (after) out.push_back(*after);
    return out;
}

// The window around the leap step into position d of n: positions first..last, with a pair
// before it when first >= 1 and after it when last + 1 < n.
struct LeapWindowSpan {
    std::size_t first = 0;
    std::size_t last = 0;
    bool before = false;
    bool after = false;
};
inline LeapWindowSpan leap_window_span(std::size_t d, std::size_t n) {
    LeapWindowSpan w;
    w.first = d >= 2 ? d - 2 : 0;
    w.last = std::min(n - 1, d + 1);
    w.before = w.first >= 1;
    w.after = w.last + 1 < n;
    return w;
}

// Walks d = 1 .. n - 1: at a leap step (`is_leap_step(d)`) `try_window(d)` re-chooses its window
// and says whether it wrote; after a write the walk steps back to max(d - 2, 1). At most n writes.
template <typename IsLeapStep, typename TryWindow>
void walk_leap_windows(std::size_t n, IsLeapStep is_leap_step, TryWindow try_window) {
    std::size_t writes = 0;
    std::size_t d = 1;
    while (d < n) {
        if (!is_leap_step(d) || !try_window(d)) {
            ++d;
            continue;
        }
        if (++writes >= n) return;
        d = std::max<std::size_t>(d >= 2 ? d - 2 : 0, 1);
    }
}

// Appends the pair unless an equal one is listed.
inline void push_unique_pair(std::vector<PitchPair>& list, const PitchPair& p) {
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
}

// The pair of record k for a search value: NaN is the record's current pair.
template <typename Record>
PitchPair pair_for_value(const Record& record, double value) {
    return std::isnan(value) ? record.current : record.candidates.at(saturating_index(value));
}

// The least-cost sequence of the records' candidate pairs (`.candidates`, `.current`) against
// leaving every record at its current pair: slot_cost(k, pair), step_cost(k - 1, from, k, to), no
// step costing less than `step_floor` (optimize_sequence's transition floor).
struct PairSequence {
    std::vector<PitchPair> pairs;
    double gain = 0.0;  // current total - best total
};
template <typename Record, typename SlotCost, typename StepCost>
std::optional<PairSequence> optimize_pair_sequence(const std::vector<Record>& records, SlotCost slot_cost,
                                                   StepCost step_cost,
                                                   double step_floor = -std::numeric_limits<double>::infinity()) {
    const auto options = [](const Record& r) -> const std::vector<PitchPair>& { return r.candidates; };
    const SequenceOptimum best = optimize_sequence(
        index_lists(records, options), std::vector<double>(records.size(), std::nan("")),
        [&](double v, std::size_t k) { return slot_cost(k, pair_for_value(records[k], v)); },
        [&](double a, double b, std::size_t ka, std::size_t kb) {
            return step_cost(ka, pair_for_value(records[ka], a), kb, pair_for_value(records[kb], b));
        },
        step_floor);
    if (!best.path) return std::nullopt;
    return PairSequence{gather_chosen_pairs(records, 0, records.size(), *best.path, options),
                        best.current_cost - best.best_cost};
}

// A leap window's new pairs, when the search finds some that leap less than the current ones
// between the pairs before and after the window.
template <typename Record, typename SlotCost, typename StepCost>
std::optional<std::vector<PitchPair>> rechoose_leap_window(const std::vector<Record>& window,
                                                           const std::optional<PitchPair>& before,
                                                           const std::optional<PitchPair>& after, SlotCost slot_cost,
                                                           StepCost step_cost,
                                                           double step_floor = -std::numeric_limits<double>::infinity()) {
    const std::optional<PairSequence> found = optimize_pair_sequence(window, slot_cost, step_cost, step_floor);
    if (!found) return std::nullopt;
    std::vector<PitchPair> current;
    for (const Record& r : window) current.push_back(r.current);
    if (!leaps_less(pair_leap_stats(framed_window(before, found->pairs, after)),
                    pair_leap_stats(framed_window(before, current, after))))
        return std::nullopt;
    return found->pairs;
}

}  // namespace cantor::engine

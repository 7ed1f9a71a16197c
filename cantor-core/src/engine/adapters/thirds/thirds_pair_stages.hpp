// The stages the two-voice thirds passes above and below the melody run alike over their slot
// table: the re-choice of a window around each octave leap and the search for close thirds
// stacks. Each pass gives its own pair cost, step cost, stack test and stack candidates.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/thirds/thirds_leap_windows.hpp"
#include "engine/adapters/thirds/thirds_slot_chords.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"

namespace cantor::engine {

// One slot of the pass's table: its chord, its candidate pairs and its pair now (first voice, second voice).
struct ThirdsPairSlot {
    ThirdsSlotChord chord;
    std::vector<PitchPair> candidates;
    std::size_t note = 0;
    double melody = 0.0;
    double time = 0.0;
    PitchPair current;
    bool near_ceiling = false;  // read by the above pass: the melody at its ceiling lets the voices under it
};

// One slot of the close-stack search: the close stacks it may take and its pair now.
struct ThirdsStackSlot {
    std::vector<double> chord;  // pitch classes
    std::vector<PitchPair> candidates;
    std::size_t note = 0;
    double melody = 0.0;
    PitchPair current;
};

// No step between pairs costs less: every term of these passes' step costs is at least 0.
inline constexpr double kThirdsNoCheaperStep = 0.0;

// walk_leap_windows over the slots' pairs now (`pair_at(slot)`), writing a window's new pairs with
// `write(slot, pair)`. A window's records are its slots with their pairs now as `current`, added
// to their candidates where missing; `slot_cost(record, pair)` prices a pair and
// `step_cost(from slot, from, to slot, to)` a step, and the window's first and last records also
// pay the step from and to the fixed pairs beyond it.
template <typename PairAt, typename Write, typename SlotCost, typename StepCost>
void cap_thirds_octave_leaps(const std::vector<ThirdsPairSlot>& slots, PairAt pair_at, Write write,
                             SlotCost slot_cost, StepCost step_cost) {
    const std::size_t n = slots.size();
    const auto window = [&](std::size_t d) {
        const LeapWindowSpan span = leap_window_span(d, n);
        const std::size_t s = span.first, e = span.last;
        std::optional<PitchPair> before, after;
        if (span.before) before = pair_at(s - 1);
        if (span.after) after = pair_at(e + 1);
        std::vector<ThirdsPairSlot> win;
        for (std::size_t k = s; k <= e; ++k) {
            ThirdsPairSlot w = slots[k];
            w.current = pair_at(k);
            push_unique_pair(w.candidates, w.current);
            win.push_back(std::move(w));
        }
        const std::size_t count = win.size();
        const auto chosen = rechoose_leap_window(
            win, before, after,
            [&](std::size_t k, const PitchPair& p) {
                double cost = slot_cost(win[k], p);
                if (k == 0 && before) cost += step_cost(s - 1, *before, s, p);
                if (k + 1 == count && after) cost += step_cost(e, p, e + 1, *after);
                return cost;
            },
            [&](std::size_t ka, const PitchPair& a, std::size_t kb, const PitchPair& b) {
                return step_cost(s + ka, a, s + kb, b);
            },
            kThirdsNoCheaperStep);
        if (!chosen) return false;
        for (std::size_t k = 0; k < count; ++k) write(win[k].note, (*chosen)[k]);
        return true;
    };
    walk_leap_windows(
        n,
        [&](std::size_t d) {
            const PitchPair a = pair_at(d - 1), b = pair_at(d);
            return std::fabs(a.first - b.first) >= 12.0 || std::fabs(a.second - b.second) >= 12.0;
        },
        window);
}

// The stack slots of the table: each slot's chord, melody and pair now, with the close stacks
// `stacks_at(melody)` lists for it, or its pair now when it lists none.
template <typename PairAt, typename StacksAt>
std::vector<ThirdsStackSlot> thirds_stack_slots(const std::vector<ThirdsPairSlot>& slots, PairAt pair_at,
                                                StacksAt stacks_at) {
    std::vector<ThirdsStackSlot> stacks;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ThirdsStackSlot st;
        st.chord = slots[i].chord.pitch_classes;
        st.note = i;
        st.melody = slots[i].melody;
        st.current = pair_at(i);
        st.candidates = stacks_at(st.melody);
        if (st.candidates.empty()) st.candidates = {st.current};
        stacks.push_back(std::move(st));
    }
    return stacks;
}

// How the close-stack search weighs a found sequence against the pairs now.
struct CloseStackRule {
    // With two or more slots off a close stack, fewer of them may widen the largest move while it
    // stays under an octave.
    bool wider_move_mends_two = false;
};

// The cheapest sequence of the stack slots' candidates, `stack_cost(slot, pair, previous pair now,
// next pair now)` a slot and `step_cost(from slot, from, to slot, to)` a step, when it leaves fewer
// slots off a close stack (`is_stack(pair, melody)`) with no more octave leaps and no larger move,
// or as many off with the pairs nearer the melody (`distance(pair, melody)`, over 0.000001 less in
// all). Nothing when the pairs now stay.
template <typename StackCost, typename StepCost, typename IsStack, typename Distance>
std::optional<std::vector<PitchPair>> close_thirds_stack_sequence(const std::vector<ThirdsStackSlot>& stacks,
                                                                  StackCost stack_cost, StepCost step_cost,
                                                                  IsStack is_stack, Distance distance,
                                                                  const CloseStackRule& rule) {
    if (stacks.empty()) return std::nullopt;
    const std::size_t count = stacks.size();
    const auto best = optimize_pair_sequence(
        stacks,
        [&](std::size_t k, const PitchPair& p) {
            std::optional<PitchPair> prev, next;
            if (k >= 1) prev = stacks[k - 1].current;
            if (k + 1 < count) next = stacks[k + 1].current;
            return stack_cost(stacks[k], p, prev, next);
        },
        step_cost, kThirdsNoCheaperStep);
    if (!best) return std::nullopt;
    const std::vector<PitchPair>& chosen = best->pairs;
    std::vector<PitchPair> old_seq;
    int old_fails = 0, new_fails = 0;
    double old_distance = 0.0, new_distance = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double m = stacks[k].melody;
        const PitchPair& o = stacks[k].current;
        const PitchPair& n = chosen[k];
        old_seq.push_back(o);
        if (!is_stack(o, m)) ++old_fails;
        if (!is_stack(n, m)) ++new_fails;
        old_distance += distance(o, m);
        new_distance += distance(n, m);
    }
    const LeapStats was = pair_leap_stats(old_seq), now = pair_leap_stats(chosen);
    const bool fewer_fails =
        new_fails < old_fails && now.count <= was.count &&
        (now.largest <= was.largest || (rule.wider_move_mends_two && now.largest < 12.0 && old_fails >= 2));
    const bool nearer = new_fails == old_fails && now.count <= was.count && now.largest <= was.largest &&
                        old_distance > new_distance + 0.000001;
    if (!fewer_fails && !nearer) return std::nullopt;
    return chosen;
}

}  // namespace cantor::engine

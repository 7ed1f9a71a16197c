// The thirds final pass for two voices above the melody ("simple-harmony-3rds", side "above"): the
// near (first) voice a third over the melody, the far voice a fifth or sixth over it, re-chosen by
// a slot table and a whole-sequence search, a per-slot repair, capped leap windows and a search
// for close thirds stacks. Also its candidate lists, costs and the reading back of chosen pairs.
#pragma once
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony3rds2vAboveParams {
    double floor = 40.0;
    double upper_register = 96.0;  // the ceiling is an octave over it, or the above ceiling when higher
};

void final_pass_simple_harmony_3rds_2v_above(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// (near pitch, far pitch): the near voice is the lower of the two.
using AbovePair = std::pair<double, double>;

struct ThirdsPassBounds {
    double floor = 40.0;
    double ceiling = 108.0;
    std::optional<std::vector<double>> scale;  // distinct pitch classes; absent: every class passes
};

double stepped_leap_cost(double d);
// The move of a pair from one slot to the next, the references being the two slots' melody pitches.
double two_voice_transition_cost(double prev_lower, double prev_upper, double new_lower, double new_upper,
                                 double prev_reference, double new_reference);

// Keeps, in order, the pitches in [floor, ceiling], in the scale, above the melody (with crossing
// allowed: over m - 16 for the near voice, over m - 12 for the far voice).
void filter_thirds_above_candidates(std::vector<double>& pitches, double floor, double ceiling,
                                    const std::optional<std::vector<double>>& scale, bool crossing_allowed,
                                    double melody, bool far);
// `near` is the near voice's current pitch, read for the far voice only.
double thirds_above_candidate_cost(double x, double melody, bool far, double current, std::optional<double> previous,
                                   const std::vector<double>& chord, double near);
// 1 to 32 pitches of one voice, cheapest first.
std::vector<double> thirds_above_voice_candidates(bool far, double current, double other, double melody,
                                                  const std::vector<double>& chord, std::optional<double> root,
                                                  std::optional<double> fifth, bool near_ceiling,
                                                  std::optional<double> previous, const ThirdsPassBounds& bounds);
// +infinity unless near < far and both lie on their allowed side.
double thirds_above_pair_cost(double lower, double upper, double current_lower, double current_upper, double melody,
                              const std::vector<double>& chord, std::optional<double> root, std::optional<double> fifth,
                              bool near_ceiling, double time, const ThirdsPassBounds& bounds);

// What thirds_above_pair_cost reads of one pitch of the pair alone, so that a slot's table takes it
// once a candidate pitch rather than once a pair. The penalties are 0 where they do not apply.
struct ThirdsAbovePitchTerms {
    double pitch = 0.0;
    double move = 0.0;     // weighted distance from the voice's current pitch
    double target = 0.0;   // weighted distance from the nearest wanted interval to the melody
    double side = 0.0;     // at or under the melody
    double close = 0.0;    // less than a minor third over the melody
    double clash = 0.0;    // a remainder of 1, 6 or 11 within 8 of the melody
    double rub = 0.0;      // a remainder of 1, 2, 10 or 11 within 6
    bool allowed = false;  // on the voice's side of the melody
    bool off_scale = false;
    bool off_chord = false;
    bool on_root = false;   // read for the near voice only
    bool on_fifth = false;  // read for the near voice only
};
ThirdsAbovePitchTerms thirds_above_pitch_terms(double pitch, bool far, double current, double melody,
                                               std::optional<double> root, std::optional<double> fifth,
                                               bool near_ceiling, const std::vector<double>& chord,
                                               const ThirdsPassBounds& bounds);
// The reward of a near voice on the chord's root at this time.
double thirds_above_root_reward(double time);
// thirds_above_pair_cost from the two pitches' terms.
double thirds_above_pair_cost(const ThirdsAbovePitchTerms& lower, const ThirdsAbovePitchTerms& upper,
                              double root_reward);
bool is_thirds_above_pair(double lower, double upper, double melody);
double thirds_above_repair_score(double lower, double upper, double current_lower, double current_upper, double melody,
                                 const std::optional<AbovePair>& previous, const std::vector<double>& chord);
bool is_close_thirds_stack(double lower, double upper, double melody);
double close_thirds_stack_cost(double lower, double upper, double melody, double current_lower, double current_upper,
                               const std::optional<AbovePair>& previous, const std::optional<AbovePair>& next,
                               const std::vector<double>& chord);

// A scored pair: near, far and its pair cost.
struct ScoredAbovePair {
    double near = 0.0;
    double far = 0.0;
    double cost = 0.0;
};
// Smoother move from the previous chosen pair first; moves within 0.000001 by pair cost.
bool compare_thirds_above_pairs_by_transition(const ScoredAbovePair& a, const ScoredAbovePair& b,
                                              const AbovePair& previous, double previous_melody, double melody);
// The rule of the two thirds passes' by-move orderings, from the moves and pair costs of a and b:
// the smaller move goes first, and moves within 0.000001 (or not comparable) by pair cost.
bool smaller_move_then_cost(double move_a, double cost_a, double move_b, double cost_b);

// The first `count` items in the order stable_merge_by gives them by smaller_move_then_cost, item
// k's move and cost being moves[k] and costs[k]; the two thirds passes keep this head of every
// slot's pairs.
template <typename T>
std::vector<T> first_by_move_then_cost(const std::vector<T>& items, const std::vector<double>& moves,
                                       const std::vector<double>& costs, std::size_t count);

// For each slot start..end - 1, the pair at the path's value (saturated to an index) in the
// slot's option list, `options(record)`. Serves the thirds passes above, below and around the
// melody. An index outside the records, the path or the option list ends the request.
template <typename Records, typename Options>
auto gather_chosen_pairs(const Records& records, std::size_t start, std::size_t end, const std::vector<double>& chosen,
                         Options options);

}  // namespace cantor::engine

#include <cmath>
#include <numeric>

#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

// The test is not transitive in general (moves within 0.000001 tie). Where every cost is finite
// and every move lies within 0.0000001 of a whole number of tenths, as the passes' moves of whole
// pitches do, two moves tie exactly when their tenths are the same, and the test is the strict
// weak order (tenths, cost), whose stable order is the one the merge sort gives: a partial sort on
// (tenths, cost, position) then finds the same head without sorting the tail. Anything else is
// merge-sorted as before.
template <typename T>
std::vector<T> first_by_move_then_cost(const std::vector<T>& items, const std::vector<double>& moves,
                                       const std::vector<double>& costs, std::size_t count) {
    const std::size_t n = items.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<long long> tenths(n);
    bool whole_tenths = true;
    for (std::size_t k = 0; k < n && whole_tenths; ++k) {
        const double t = moves[k] * 10.0;
        whole_tenths = std::isfinite(costs[k]) && std::fabs(t) < 1e12;
        if (whole_tenths) {
            tenths[k] = std::llround(t);
            whole_tenths = std::fabs(t - static_cast<double>(tenths[k])) <= 0.000001;
        }
    }
    const std::size_t kept = std::min(count, n);
    if (whole_tenths) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                          [&](std::size_t a, std::size_t b) {
                              if (tenths[a] != tenths[b]) return tenths[a] < tenths[b];
                              if (costs[a] != costs[b]) return costs[a] < costs[b];
                              return a < b;
                          });
    } else {
        stable_merge_by(order, [&](std::size_t a, std::size_t b) {
            return smaller_move_then_cost(moves[a], costs[a], moves[b], costs[b]);
        });
    }
    std::vector<T> first;
    first.reserve(kept);
    for (std::size_t j = 0; j < kept; ++j) first.push_back(items[order[j]]);
    return first;
}

template <typename Records, typename Options>
auto gather_chosen_pairs(const Records& records, std::size_t start, std::size_t end, const std::vector<double>& chosen,
                         Options options) {
    using Pair = std::decay_t<decltype(options(records[start])[0])>;
    std::vector<Pair> out;
    for (std::size_t k = start; k < end; ++k) {
        check_invariant(k < records.size() && k < chosen.size(), "index out of bounds");
        const auto& list = options(records[k]);
        const std::size_t at = saturating_index(chosen[k]);
        check_invariant(at < list.size(), "index out of bounds");
        out.push_back(list[at]);
    }
    return out;
}

}  // namespace cantor::engine

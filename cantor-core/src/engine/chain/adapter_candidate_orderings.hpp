// Candidate orderings shared by the adapters: stable ascending sorts by a cost per candidate,
// where equal costs keep the input order and a cost that is not a number is neither lower nor
// higher than another (so NaN never ends a request here, unlike the engine's keyed sorts). A cost
// of +infinity marks an inadmissible candidate. Each cost function names the adapter it serves.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/theory/interval_candidates.hpp"

namespace cantor::engine {

// Stable merge sort with a "goes before" test that need not be a strict weak order.
template <typename T, typename Before>
void stable_order_by(std::vector<T>& items, Before before) {
    if (items.size() < 2) return;
    std::vector<T> scratch(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const std::size_t mid = lo + width < items.size() ? lo + width : items.size();
            const std::size_t hi = lo + 2 * width < items.size() ? lo + 2 * width : items.size();
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        items.swap(scratch);
    }
}

// Ascending by cost, computed once per item.
template <typename T, typename CostFn>
void stable_order_by_cost(std::vector<T>& items, CostFn cost) {
    std::vector<std::pair<double, T>> keyed;
    keyed.reserve(items.size());
    for (const T& item : items) keyed.emplace_back(static_cast<double>(cost(item)), item);
    stable_order_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
}

// ---- Shared terms ---------------------------------------------------------------------------------

// Distance d <= 8 whose remainder mod 12 is 1, 6 or 11.
bool harsh_interval(double d);
// Distance d <= 6 whose remainder mod 12 is 1, 2, 10 or 11.
bool rough_interval(double d);
// The smallest |d - k| over the list (+infinity for none; a NaN distance is passed over).
double interval_fit(double d, std::span<const double> list);
inline double interval_fit(double d, const std::vector<double>& list) { return interval_fit(d, std::span(list)); }
// Leap cost of shape 1..4 (slopes 0.9, 0.8, 0.85, 0.88) with its steps at 10, 12 and 24.
double leap_shape_cost(int shape, double l);

// Rank of a candidate of the single below-voice severe clean-up against melody pitch m, current
// pitch v and the neighbouring notes: movement, fit to the intervals 3..12 below the melody, a
// non-chord tone and the rubs 1, 2 and 6 (and anything under 3) semitones below. Lower ranks first.
double severe_cleanup_candidate_rank(double x, double m, double v, std::optional<double> previous,
                                     std::optional<double> next, const std::optional<std::vector<double>>& chord);

// A piecewise leap curve that some adapters take from their style profile.

// ---- The orderings -----------------------------------------------------------------------------

// Chord tones (pitch class in `classes`) before other pitches; within each kind, nearer to
// `reference` first. True when a goes before b.
bool pitch_class_membership_before(const std::vector<double>& classes, double reference, double a, double b);

struct ThirdsBothSingleCapture {
    double melody = 0.0;
    int mode = 0;  // 0 or 1
    bool wide = false;
    double current = 0.0;
    std::span<const double> chord;
    std::optional<double> neighbour;
    const LeapCostTable* leap_curve = nullptr;  // the neighbour's leap is priced only with a curve
};
double thirds_both_single_candidate_cost(const ThirdsBothSingleCapture& c, double x);

struct SmoothPopRebalanceCapture {
    double reference = 0.0;
    std::vector<double> intervals;  // seven preferred intervals
    double previous = 0.0;
    std::optional<double> first_neighbour;
    std::optional<double> second_neighbour;
    std::optional<std::vector<double>> chord;
};
double smooth_pop_rebalance_candidate_cost(const SmoothPopRebalanceCapture& c, double x);

struct BasicTriads1vBelowCapture {
    double melody = 0.0;
    double previous = 0.0;
    bool bright = false;
    std::optional<std::vector<double>> chord;
    std::optional<double> extra_class_a;
    std::optional<double> extra_class_b;
};
double basic_triads_1v_below_candidate_cost(const BasicTriads1vBelowCapture& c, double x);

struct Gospel1vAboveCapture {
    double melody = 0.0;
    double previous = 0.0;
    std::optional<double> earlier;
    std::optional<std::vector<double>> chord;
    double comfort = 0.0;
};
double gospel_1v_above_candidate_cost(const Gospel1vAboveCapture& c, double x);

struct BasicTriads1vAboveTransitionCapture {
    double melody = 0.0;
    double previous = 0.0;
    std::optional<double> neighbour;
    std::optional<std::vector<double>> chord;
    double comfort = 0.0;
};
double basic_triads_1v_above_transition_candidate_cost(const BasicTriads1vAboveTransitionCapture& c, double x);

struct RegisterOrderCapture {
    double reference = 0.0;
    double current = 0.0;
    bool below = false;
    double count = 0.0;
    bool bright = false;
    std::vector<double> chord;
};
double register_candidate_order_cost(const RegisterOrderCapture& c, double x);

struct SmoothPopThreeVoiceAboveCapture {
    double reference = 0.0;
    double count = 0.0;
    double current = 0.0;
    bool mode = false;
    bool bright = false;
};
double smooth_pop_three_voice_above_candidate_order(const SmoothPopThreeVoiceAboveCapture& c, double x);

struct SingleAbovePathCapture {
    double melody = 0.0;
    bool compact = false;
    double previous = 0.0;
    std::optional<std::vector<double>> chord;
};
double single_above_path_candidate_order(const SingleAbovePathCapture& c, double x);

struct Close3vBelowCapture {
    double melody = 0.0;
    int position = 0;  // 0, 1 or 2
    double previous = 0.0;
    bool chord_switch = false;
    std::optional<std::vector<double>> chord;
};
double close_3v_below_candidate_order(const Close3vBelowCapture& c, double x);

struct Close3vBothCapture {
    int position = 0;  // 0 above the melody, 1 and 2 below
    double melody = 0.0;
    std::vector<double> chord;
    std::optional<double> extra_class;
    double previous = 0.0;
};
double close_3v_both_candidate_order(const Close3vBothCapture& c, double x);

// A pair (upper, lower) of the thirds final pass; `pair_cost` is the pass's own pair cost.
using PitchPair = std::pair<double, double>;
using PairCostFn = std::function<double(const PitchPair&)>;
bool thirds_both_pair_order(const PairCostFn& pair_cost, const PitchPair& a, const PitchPair& b);
bool thirds_both_pair_motion_order(const PairCostFn& pair_cost, const LeapCostTable& leap_curve, const PitchPair& current,
                                   const PitchPair& a, const PitchPair& b);

struct NearestConsonantCapture {
    double reference = 0.0;
    double previous = 0.0;
    double ceiling = 0.0;
    std::optional<std::vector<double>> chord;
};
double nearest_consonant_interval_distance(const NearestConsonantCapture& c, double x);

struct NearestStackCapture {
    double reference = 0.0;  // above the voice
    double previous = 0.0;
    std::optional<double> first_neighbour;
    std::optional<double> second_neighbour;
    std::span<const double> chord;
};
double nearest_stack_interval_distance(const NearestStackCapture& c, double x);

}  // namespace cantor::engine

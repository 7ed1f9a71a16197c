/*
 * Prices and filters single candidate pitches for a three-voice re-voicing. One cost weighs the
 * leap from earlier pitches and the distance to a target, the other the spacing against an anchor
 * pitch; both serve as keys for stable in-place orderings. The filters keep pitches on the wanted
 * side of a reference and in the allowed classes, without changing their order. Nothing is kept
 * between calls.
 */
#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::redistributed_candidates {

namespace {

// An unset list allows every pitch, while a list that is set but empty allows none.
bool allowed_class(const Classes& allowed, double p) { return !allowed || contains_value(*allowed, pitch_class(p)); }

// The smallest |value - v|, not a number as soon as one term is not.
double nearest(double value, std::initializer_list<double> list) {
    double best = std::numeric_limits<double>::infinity();
    for (double v : list) {
        const double d = std::fabs(value - v);
        // std::min would keep the old best when d is not a number, so without this return the NaN
        // would be lost instead of reaching the cost.
        if (std::isnan(d)) return d;
        best = std::min(best, d);
    }
    return best;
}

}  // namespace

// Small leaps are nearly free and the price jumps at 9 and 12: 8 costs 6.8, 9 costs 106, 12 costs
// 574. The third voice pays more from 12 on, 814 for the octave.
double leap_motion_cost(double d, bool third_voice) {
    const double high = third_voice ? 1250.0 : 980.0, mid = third_voice ? 760.0 : 520.0;
    if (d >= 24.0) return (d - 23.0) * 72.0 + high;
    if (d >= 12.0) return (d - 11.0) * 54.0 + mid;
    if (d >= 9.0) return (d - 8.0) * 16.0 + 90.0;
    return 0.85 * d;  // a NaN leap too: the cost is not a number
}

double redistributed_motion_cost(double x, double r, std::optional<double> v, const std::array<double, 3>& targets,
                                 std::size_t voice) {
    // The check comes first because voice indexes targets below.
    check_invariant(voice <= 2, "a voice index of three voices");
    const bool third = voice == 2;
    const double c = std::fabs(x - r), b = v ? std::fabs(*v - x) : 0.0;
    double cost = 0.4 * leap_motion_cost(c, third);
    cost += std::fabs(x - targets[voice]);
    cost += v ? 0.22 * leap_motion_cost(b, third) : 0.0;
    // An exact octave pays on top of its leap. For voice 0 with x 72, r 60, target 70 and no v:
    // 0.4 * 574 + 2 + 120 = 351.6.
    cost += c == 12.0 ? 120.0 : 0.0;
    cost += v && b == 12.0 ? 80.0 : 0.0;
    return cost;
}

double redistributed_anchor_cost(const AnchorCostInputs& in, double x) {
    const double a_pitch = in.anchor;
    const double g = in.secondary ? 0.25 * std::fabs(x - *in.secondary) : 0.0;
    // With no chord given, no candidate counts as a chord tone; all of them then pay the same
    // surcharge, so the ranking does not depend on it.
    const bool chord_tone = in.chord && contains_value(*in.chord, pitch_class(x));
    double s = 0.0, o = 0.0;
    if (in.below_anchor) {
        const double r = a_pitch - x;
        // Starts once x is less than 5 under the anchor and keeps growing above it: anchor 60 and
        // x 58 give 26 * 3 = 78.
        const double t = 26.0 * std::max(0.0, x - a_pitch + 5.0);
        const double m = nearest(r, {5, 7, 9, 12, 15});
        s = (a_pitch <= 54.0 && r <= 3.0 ? 180.0 : 0.0) + (r > 15.0 ? 220.0 + 42.0 * (r - 15.0) : 0.0) + t + 10.0 * m;
        o = chord_tone ? 0.0 : 35.0;
    } else {
        const double a = std::fabs(x - a_pitch);
        // later_voice wins over either_side in choosing the table, but the closeness rows below
        // still follow either_side.
        const double m = in.later_voice  ? nearest(a, {7, 9, 12, 15, 19})
                         : in.either_side ? nearest(a, {4, 5, 7, 9, 12})
                                          : nearest(a, {3, 4, 5, 7, 9, 12});
        s = 8.0 * m;
        if (in.either_side) {
            // Being close under the anchor costs more than being close above it; a unison takes
            // neither row.
            if (a_pitch < x && x - a_pitch < 3.0) s += 90.0;
            if (x < a_pitch && a_pitch - x < 3.0) s += 150.0;
        }
        o = chord_tone ? 0.0 : 45.0;
    }
    return std::fabs(x - in.target) + g + s + o;
}

void redistributed_motion_order(std::vector<double>& candidates, double r, std::optional<double> v,
                                const std::array<double, 3>& targets, std::size_t voice) {
    stable_order_by_cost(candidates, [&](double x) { return redistributed_motion_cost(x, r, v, targets, voice); });
}

void redistributed_anchor_order(std::vector<double>& candidates, const AnchorCostInputs& in) {
    stable_order_by_cost(candidates, [&](double x) { return redistributed_anchor_cost(in, x); });
}

std::vector<double> collect_in_window_on_side(const std::vector<double>& candidates, double low, double high,
                                              bool below, bool either_side, double reference, const Classes& allowed) {
    std::vector<double> out;
    for (double p : candidates) {
        // Both window ends are included. The negated test also drops a pitch that is not a number.
        if (!(low <= p && p <= high)) continue;
        // below takes precedence over either_side, and the reference pitch itself is refused in
        // all three cases.
        const bool side = below ? p < reference : either_side ? p != reference : p > reference;
        if (side && allowed_class(allowed, p)) out.push_back(p);
    }
    return out;
}

std::vector<double> pitches_within_15_of_top(const std::vector<double>& pitches, double top) {
    return keep_within_below(pitches, top, 15.0);
}

namespace {

// Compacts the list in place: kept never runs ahead of the read position, so no unread entry is
// overwritten, and the survivors keep their order.
void keep_side_candidates(std::vector<double>& candidates, bool either_side, double reference, const Classes& allowed) {
    std::size_t kept = 0;
    for (double p : candidates) {
        const bool side = either_side ? p != reference : p > reference;
        if (side && allowed_class(allowed, p)) candidates[kept++] = p;
    }
    candidates.resize(kept);
}

}  // namespace

void keep_first_voice_side_candidates(std::vector<double>& candidates, const std::array<bool, 2>& side_flags,
                                      double reference, const Classes& allowed) {
    keep_side_candidates(candidates, side_flags[0], reference, allowed);
}

void keep_second_voice_side_candidates(std::vector<double>& candidates, const std::array<bool, 2>& side_flags,
                                       double reference, const Classes& allowed) {
    keep_side_candidates(candidates, side_flags[1], reference, allowed);
}

std::vector<double> pairwise_abs_differences(const std::vector<double>& first, const std::vector<double>& second,
                                             std::size_t offset) {
    std::vector<double> out;
    out.reserve(first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        // Checked per entry, before the read; extra entries at the end of the second list are
        // ignored.
        check_invariant(offset + k < second.size(), "the second list covers every entry of the first");
        out.push_back(std::fabs(first[k] - second[offset + k]));
    }
    return out;
}

}  // namespace cantor::engine::redistributed_candidates

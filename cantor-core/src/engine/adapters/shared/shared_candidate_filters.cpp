/*
 * Narrows or reorders candidate pitch lists in place for passes that choose a note, and scans
 * pairs of pitches around a melody note. The range filters fill a CandidateWindow and leave the
 * per-pitch test to the shared filter, where an absent class set tests nothing. The grid scan
 * works the other way round: it builds new pairs from two interval lists, then drops those too far
 * from neighbouring notes. The orderings pack their inputs into a capture and hand a cost or a
 * comparison to a stable sort.
 */
#include "engine/adapters/shared/shared_candidate_filters.hpp"

#include <cmath>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

// The test is one-sided: a pitch below the reference gives a negative difference and stays however
// far down it lies. With reference 50 and reach 5, 55 and 30 stay and 56 goes.
void candidates_within_reach(std::vector<double>& candidates, double reference, double reach) {
    keep_candidates_where(candidates, [&](double x) { return reach >= x - reference; });
}

void stack_top_candidates(std::vector<double>& candidates, double a, double b, std::optional<double> upper_bound,
                          double ceiling, const std::optional<std::vector<double>>& allowed) {
    CandidateWindow window;
    window.high = ceiling;
    window.side = SideRule::kAbove;
    window.reference = std::fmax(a, b);
    window.classes = pitch_class_test(allowed.has_value(), allowed, true);
    keep_candidates_where(candidates, [&](double x) {
        // Both comparisons are needed besides the window: fmax drops a single NaN and returns the
        // other pitch, while a comparison with NaN is false, so a NaN in A or B refuses the
        // candidate here.
        if (!(x > a && x > b) || !candidate_passes(window, x)) return false;
        if (upper_bound && !(x < *upper_bound)) return false;
        const double up = x - a;
        // With A = 55 and B = 60, 67 is the lowest whole pitch that reaches the fifth above B; 66
        // is refused because 66 - 60 = 6.
        return x - b >= 7.0 && up >= 3.0 && !harsh_interval(up);
    });
}

namespace {

// [low, high], the side rule against the reference, and an allowed set that tests nothing when absent.
void keep_in_window(std::vector<double>& candidates, double low, double high, SideRule side, double reference,
                    const std::optional<std::vector<double>>& allowed) {
    CandidateWindow window;
    window.low = low;
    window.high = high;
    window.side = side;
    window.reference = reference;
    window.classes = pitch_class_test(allowed.has_value(), allowed, true);
    keep_candidates(candidates, window);
}

}  // namespace

// Going lower changes the side rule alone. With low 40, high 60 and reference 50, a voice that may
// go lower can use 40 to 49 as well as 51 to 60, before the class test.
void bounded_candidates(std::vector<double>& candidates, double low, double high, double reference, bool may_go_lower,
                        const std::optional<std::vector<double>>& allowed) {
    keep_in_window(candidates, low, high, may_go_lower ? SideRule::kNotEqual : SideRule::kAbove, reference, allowed);
}

void candidates_above_reference(std::vector<double>& candidates, double low, double high,
                                const std::optional<std::vector<double>>& allowed, double reference,
                                bool octave_below) {
    keep_in_window(candidates, low, high, octave_below ? SideRule::kAboveOrOctaveBelow : SideRule::kAbove, reference,
                   allowed);
}

void partner_intervals_in_range(std::vector<double>& intervals, const PartnerRange& range, bool relax) {
    keep_candidates_where(intervals, [&](double i) { return interval_partner_in_range(range, i, relax); });
}

// References 0 and 2 bound the upper pitch, 1 and 3 the lower one, and a missing reference bounds
// nothing. With tolerance 11 and a first reference of 64, an upper pitch of 75 stays and 76 goes.
std::vector<GridPair> collect_pairs_within_tolerance(const std::vector<GridPair>& pairs,
                                                     const GridReferences& refs, double tolerance) {
    std::vector<GridPair> out;
    for (const GridPair& p : pairs) {
        if (refs[0] && std::fabs(p.first - *refs[0]) > tolerance) continue;
        if (refs[1] && std::fabs(p.second - *refs[1]) > tolerance) continue;
        if (refs[2] && std::fabs(*refs[2] - p.first) > tolerance) continue;
        if (refs[3] && std::fabs(*refs[3] - p.second) > tolerance) continue;
        out.push_back(p);
    }
    return out;
}

std::vector<GridPair> interval_grid_candidate_scan(bool present, double x,
                                                   const std::optional<std::vector<double>>& pitches,
                                                   const std::vector<double>& upper_intervals,
                                                   const std::vector<double>& lower_intervals,
                                                   const GridReferences& references, double tolerance) {
    if (!present) return {};
    std::optional<std::vector<double>> allowed;
    // An empty pitch list leaves the set absent, so it means no class test; an empty set would
    // refuse every pair.
    if (pitches && !pitches->empty()) allowed = distinct_pitch_classes(*pitches);
    const auto is_third = [](double i) { return i == 3.0 || i == 4.0; };
    std::vector<GridPair> pairs;
    for (double u : upper_intervals) {
        const double upper = x + u;
        if (upper > 108.0) continue;
        for (double l : lower_intervals) {
            if (!is_third(u) && !is_third(l)) continue;
            const double lower = x - l;
            if (lower < 28.0) continue;
            const double span = upper - lower;
            // For x = 60, u = 4 and l = 3 the pair is 64 and 57 with a span of 7; u = 3 and l = 1
            // give a span of 4 and are dropped here.
            if (span <= 4.0) continue;
            if (harsh_interval(span) || rough_interval(span)) continue;
            if (allowed && !(contains_value(*allowed, pitch_class(upper)) && contains_value(*allowed, pitch_class(lower))))
                continue;
            pairs.emplace_back(upper, lower);
        }
    }
    return collect_pairs_within_tolerance(pairs, references, tolerance);
}

bool interval_grid_candidate_scan_entry(bool present, double x, const std::optional<std::vector<double>>& pitches,
                                        const std::vector<double>& upper_intervals,
                                        const std::vector<double>& lower_intervals,
                                        const GridReferences& references) {
    return !interval_grid_candidate_scan(present, x, pitches, upper_intervals, lower_intervals, references, 11.0)
                .empty();
}

void gospel_above_candidate_order(std::vector<double>& candidates, const GospelAboveInputs& in) {
    const Gospel1vAboveCapture capture{in.reference, in.current, in.jump_anchor, in.chord_pitch_classes, in.ceiling};
    stable_order_by_cost(candidates, [&](double x) { return gospel_1v_above_candidate_cost(capture, x); });
}

double gospel_below_candidate_cost(const GospelBelowInputs& in, double x) {
    const NearestStackCapture capture{in.melody, in.current, in.previous, in.next, in.chord_pitch_classes};
    return nearest_stack_interval_distance(capture, x);
}

void gospel_below_candidate_order(std::vector<double>& candidates, const GospelBelowInputs& in) {
    stable_order_by_cost(candidates, [&](double x) { return gospel_below_candidate_cost(in, x); });
}

void chord_member_then_nearest_order(std::vector<double>& candidates, const std::vector<double>& pitch_classes,
                                     double reference) {
    stable_order_by(candidates,
                    [&](double a, double b) { return pitch_class_membership_before(pitch_classes, reference, a, b); });
}

}  // namespace cantor::engine

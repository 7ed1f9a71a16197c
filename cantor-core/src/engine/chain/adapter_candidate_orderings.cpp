/*
 * Prices candidate pitches, and pitch pairs, so that a stable ascending sort puts the preferred
 * one first. The cost functions add weighted terms: movement from an earlier pitch, misfit to a
 * list of preferred intervals, leaps to neighbouring notes, tones off the chord, and large
 * surcharges for clashes or for the wrong side of the melody. The surcharges are finite sums
 * rather than rejections, so a poor candidate can still win when the others are worse. Nothing is
 * remembered between calls; a result depends on the capture and the pitch alone.
 */
#include "engine/chain/adapter_candidate_orderings.hpp"

#include <cmath>
#include <limits>

#include "engine/base/pitch_class.hpp"
#include "engine/theory/register_pitch_candidates.hpp"

namespace cantor::engine {

namespace {

// A missing or empty chord puts no pitch outside it, so the off-chord surcharge is then waived.
bool outside(const std::optional<std::vector<double>>& chord, double x) {
    return chord && !chord->empty() && !contains_value(*chord, pitch_class(x));
}


}  // namespace

// The cap of 8 keeps compound intervals out: 6 is harsh, but 13 is not, although its remainder is
// 1.
bool harsh_interval(double d) { return d <= 8.0 && interval_remainder_in(d, {1.0, 6.0, 11.0}); }

// A distance of 1 is both harsh and rough, 2 only rough and 6 only harsh, so callers that add both
// surcharges charge a semitone twice.
bool rough_interval(double d) { return d <= 6.0 && interval_remainder_in(d, {1.0, 2.0, 10.0, 11.0}); }

// For example, a distance of 10 against {7, 8, 9, 12} gives 1, from the 9.
double interval_fit(double d, std::span<const double> list) {
    double best = std::numeric_limits<double>::infinity();
    for (double k : list) best = std::min(best, std::fabs(d - k));
    return best;
}

double severe_cleanup_candidate_rank(double x, double m, double v, std::optional<double> previous,
                                     std::optional<double> next, const std::optional<std::vector<double>>& chord) {
    const double d = std::fabs(m - x);
    // One semitone off the interval list costs 14, as much as 17.5 semitones of movement, so the
    // interval decides before smoothness does.
    double rank = 0.8 * std::fabs(x - v) + 14.0 * interval_fit(d, {3, 4, 5, 7, 8, 9, 12});
    if (previous) rank += 0.35 * std::fabs(x - *previous);
    if (next) rank += 0.25 * std::fabs(x - *next);
    if (chord && !chord->empty() && !contains_value(*chord, pitch_class(x))) rank += 34.0;
    // These tests stack: a distance of 1 costs 2800 + 2200 = 5000, a distance of 2 costs 1600 +
    // 2200 = 3800, and a unison 2200.
    if (d == 1.0 || d == 6.0) rank += 2800.0;
    if (d == 2.0) rank += 1600.0;
    if (d < 3.0) rank += 2200.0;
    return rank;
}

// The cost is a slope over the whole leap plus a surcharge by band. With shape 1, a leap of 9
// costs 8.1, a leap of 10 costs 9 + 160 + 20 = 189, and a leap of 12 costs 10.8 + 980 + 66 =
// 1056.8. The subtracted 9, 11 and 23 make the first whole semitone of a band already carry one
// step of its slope.
double leap_shape_cost(int shape, double l) {
    struct Shape {
        double k, a, b, c, d, e, f;
    };
    static const Shape kShapes[4] = {
        {0.9, 160, 20, 980, 66, 1720, 72},
        {0.8, 220, 32, 1120, 84, 1720, 86},
        {0.85, 170, 20, 1020, 66, 1700, 78},
        {0.88, 160, 20, 980, 64, 1700, 76},
    };
    // Shapes count from 1 and rows from 0; a number out of range takes the nearest row.
    const Shape& s = kShapes[shape < 1 ? 0 : shape > 4 ? 3 : shape - 1];
    if (l < 10.0) return s.k * l;
    if (l < 12.0) return s.k * l + s.a + s.b * (l - 9.0);
    if (l < 24.0) return s.k * l + s.c + s.d * (l - 11.0);
    return s.k * l + s.e + s.f * (l - 23.0);
}

// With classes {0, 4, 7} and reference 60, pitch 67 goes before the nearer 61. Equal distances
// within one kind return false both ways, which leaves the pair in input order.
bool pitch_class_membership_before(const std::vector<double>& classes, double reference, double a, double b) {
    const bool in_a = contains_value(classes, pitch_class(a));
    const bool in_b = contains_value(classes, pitch_class(b));
    if (in_a != in_b) return in_a;
    return std::fabs(a - reference) < std::fabs(b - reference);
}

double thirds_both_single_candidate_cost(const ThirdsBothSingleCapture& c, double x) {
    const double d = std::fabs(x - c.melody);
    static const std::vector<double> kWide{8, 9, 12, 15, 16, 19, 24};
    static const std::vector<double> kThirds{3, 4};
    const bool mode1 = c.mode == 1;
    // The wide list applies in mode 1 only; mode 0 uses thirds even when `wide` is set.
    const std::vector<double>& list = (mode1 && c.wide) ? kWide : kThirds;
    double cost = std::fabs(x - c.current) + (mode1 ? 10.0 : 8.0) * interval_fit(d, list) +
                  (contains_value(c.chord, pitch_class(x)) ? 0.0 : (mode1 ? 14.0 : 10.0));
    if (c.neighbour && c.leap_curve) cost += tiered_leap_cost(std::fabs(x - *c.neighbour), *c.leap_curve, 1.0);
    if (!mode1) {
        // The gap is signed, so a candidate above the melody is negative here and pays this as
        // well.
        if (c.melody - x < 3.0) cost += 180.0;
    } else {
        if (!c.wide && x - c.melody < 3.0) cost += 260.0;
        // Clashes cost far more above the melody: one semitone above adds 1200 + 520 = 1720, one
        // below 220 + 120 = 340.
        if (harsh_interval(d)) cost += x <= c.melody ? 220.0 : 1200.0;
        if (rough_interval(d)) cost += x <= c.melody ? 120.0 : 520.0;
    }
    return cost;
}

double smooth_pop_rebalance_candidate_cost(const SmoothPopRebalanceCapture& c, double x) {
    const double h = std::fabs(c.reference - x);
    // An empty interval list makes interval_fit, and so the whole cost, infinite.
    double cost = 0.8 * std::fabs(x - c.previous) + 14.0 * interval_fit(h, c.intervals);
    if (c.first_neighbour) cost += 0.35 * std::fabs(x - *c.first_neighbour);
    if (c.second_neighbour) cost += 0.25 * std::fabs(x - *c.second_neighbour);
    if (outside(c.chord, x)) cost += 34.0;
    // The chain charges one clash tier at most, but the closeness surcharge comes on top: a
    // distance of 1 costs 2800 + 2200 and a distance of 2 costs 1600 + 2200.
    if (h <= 8.0) {
        if (interval_remainder_in(h, {1.0, 6.0, 11.0})) cost += 2800.0;
        else if (interval_remainder_in(h, {2.0, 10.0})) cost += 1600.0;
    }
    if (h < 3.0) cost += 2200.0;
    return cost;
}

double basic_triads_1v_below_candidate_cost(const BasicTriads1vBelowCapture& c, double x) {
    const double b = c.melody;
    const double d = std::fabs(x - b);
    const bool low = b <= 52.0;
    const bool above = x > b;
    static const std::vector<double> kBelowLow{5, 7, 8, 9, 12, 15}, kBelowHigh{3, 4, 5, 7, 8, 9, 12};
    static const std::vector<double> kAboveLow{3, 4, 5, 7, 8, 9}, kAboveHigh{3, 4, 5, 7, 8};
    // Under a melody at or below 52 the list drops the thirds, starts at 5 and reaches 15; above
    // such a melody it also admits 9.
    const std::vector<double>& list = above ? (low ? kAboveLow : kAboveHigh) : (low ? kBelowLow : kBelowHigh);
    double cost = 28.0 * interval_fit(d, list) + std::fabs(x - c.previous);
    if (above) cost += c.bright ? 220.0 : 110.0;
    if (d <= 8.0) {
        if (interval_remainder_in(d, {1.0, 6.0, 11.0})) cost += above ? 1200.0 : 1700.0;
        else if (interval_remainder_in(d, {2.0, 10.0})) cost += above ? 360.0 : 600.0;
    }
    // A unison counts as below, because `above` is strict, so it pays this too. Close candidates
    // above the melody do not.
    if (x <= b && d < 3.0) cost += 1600.0;
    const double pc = pitch_class(x);
    // A pitch off the chord escapes the surcharge when it matches either extra class.
    if (outside(c.chord, x) && !(c.extra_class_a && *c.extra_class_a == pc) && !(c.extra_class_b && *c.extra_class_b == pc))
        cost += above ? 56.0 : 180.0;
    return cost;
}

double gospel_1v_above_candidate_cost(const Gospel1vAboveCapture& c, double x) {
    const double b = std::fabs(x - c.melody);
    const bool below = x <= c.melody;
    static const std::vector<double> kBelow{7, 8, 9, 12}, kAbove{3, 4, 5, 7, 8, 9, 12};
    double cost = std::fabs(x - c.previous) + (below ? 18.0 : 10.0) * interval_fit(b, below ? kBelow : kAbove);
    // An octave leap costs 0.4 * (10.56 + 980 + 64), about 422, nearly the same as the 420 for
    // going below the melody.
    if (c.earlier) cost += 0.4 * leap_shape_cost(4, std::fabs(x - *c.earlier));
    if (outside(c.chord, x)) cost += below ? 22.0 : 34.0;
    // A unison is on the below side and pays 420, not the 4200 for crowding the melody from above.
    if (below) cost += 420.0;
    else if (b < 3.0) cost += 4200.0;
    if (harsh_interval(b)) cost += below ? 1100.0 : 2600.0;
    if (rough_interval(b)) cost += below ? 420.0 : 1400.0;
    // Passing the comfort limit costs a fixed 18 plus 10 a semitone, so 2 over costs 38.
    if (x > c.comfort) cost += 18.0 + 10.0 * (x - c.comfort);
    return cost;
}

double basic_triads_1v_above_transition_candidate_cost(const BasicTriads1vAboveTransitionCapture& c, double x) {
    const double b = std::fabs(x - c.melody);
    const bool below = x <= c.melody;
    static const std::vector<double> kBelow{7, 8, 9, 12}, kAbove{3, 4, 5, 7, 8, 9};
    double cost = std::fabs(x - c.previous) + (below ? 18.0 : 10.0) * interval_fit(b, below ? kBelow : kAbove);
    if (c.neighbour) cost += 0.45 * leap_shape_cost(3, std::fabs(x - *c.neighbour));
    if (outside(c.chord, x)) cost += below ? 28.0 : 40.0;
    // This adds to the b < 3 surcharge further down: a candidate 2 above pays 7200 + 4200 before
    // its clash is priced.
    if (x > c.melody && b <= 2.0) cost += 7200.0;
    if (below) cost += 980.0;
    if (b <= 8.0) {
        // Two separate tests, so a semitone pays both: 4500 below the melody, 6600 above.
        if (interval_remainder_in(b, {1.0, 6.0, 11.0})) cost += below ? 2100.0 : 3200.0;
        if (interval_remainder_in(b, {1.0, 2.0, 10.0, 11.0})) cost += below ? 2400.0 : 3400.0;
    }
    if (!below) {
        if (b < 3.0) cost += 4200.0;
        // Measuring from 11 makes an octave cost 520 + 120 = 640 and 14 semitones 880.
        if (b >= 12.0) cost += 520.0 + 120.0 * (b - 11.0);
    }
    if (x > c.comfort) cost += 6.0 + 3.0 * (x - c.comfort);
    return cost;
}

double register_candidate_order_cost(const RegisterOrderCapture& c, double x) {
    // The count matters only as zero or not zero; 2 and 5 give the same cost.
    return register_candidate_cost(c.reference, c.current, c.below, c.count != 0.0, c.bright, c.chord, x);
}

double smooth_pop_three_voice_above_candidate_order(const SmoothPopThreeVoiceAboveCapture& c, double x) {
    // In this mode pitches up to 4 under the reference are free of the height term: with reference
    // 72, 68 adds nothing and 70 adds 28.
    if (c.mode) return std::fabs(x - c.current) + 14.0 * std::max(0.0, x - c.reference + 4.0);
    const double d = std::fabs(x - c.reference);
    static const std::vector<double> kA{3, 5, 7, 9, 12}, kB{4, 5, 7, 9, 12}, kC{6, 8, 10, 12, 15}, kD{7, 9, 12, 15};
    // A zero count selects the closer lists, any other count the wider ones.
    const std::vector<double>& list = c.count == 0.0 ? (c.bright ? kB : kA) : (c.bright ? kD : kC);
    double cost = std::fabs(x - c.current) + 9.0 * interval_fit(d, list);
    if (c.bright) {
        if (x > c.reference && x - c.reference < 3.0) cost += 90.0;
        if (x < c.reference && c.reference - x < 3.0) cost += 120.0;
    }
    return cost;
}

double single_above_path_candidate_order(const SingleAbovePathCapture& c, double x) {
    static const std::vector<double> kCompact{3, 4, 5, 7, 8}, kWide{3, 4, 8, 9};
    const double g = x - c.melody;
    double cost = std::fabs(x - c.previous) + 24.0 * interval_fit(std::fabs(g), c.compact ? kCompact : kWide);
    // Written as a negation so that a unison is charged too: 1200 at the melody, 1260 five
    // semitones below. The g < 3 surcharge then adds 320.
    if (!(x > c.melody)) cost += (c.melody - x) * 12.0 + 1200.0;
    if (g < 3.0) cost += 320.0;
    if (!c.compact && g > 10.0) cost += (g - 10.0) * 12.0;
    // A listed chord without tones leaves every pitch off it.
    if (c.chord && !contains_value(*c.chord, pitch_class(x))) cost += 18.0;
    return cost;
}

double close_3v_below_candidate_order(const Close3vBelowCapture& c, double x) {
    // The gap is signed: a candidate 2 above the melody gives -2, which in position 0 is 5 away
    // from the nearest interval and also pays the 200 for closeness.
    const double e = c.melody - x;
    static const std::vector<double> k0{3, 4, 5, 7}, k1{8, 9, 10, 12}, k2{12, 14, 15};
    const std::vector<double>& list = c.position == 0 ? k0 : c.position == 1 ? k1 : k2;
    const double w = c.position == 2 ? 10.0 : 18.0;
    double cost = std::fabs(x - c.previous) + w * interval_fit(e, list);
    // With the switch on and no chord, all candidates pay the same 6, so their order does not
    // change.
    if (c.chord_switch && (!c.chord || !contains_value(*c.chord, pitch_class(x)))) cost += 6.0;
    if (c.position == 0 && e > 8.0) cost += 14.0 * (e - 8.0);
    if (c.position == 0 && e < 3.0) cost += 200.0;
    if (c.position == 1 && e > 12.0) cost += 8.0 * (e - 12.0);
    if (c.position == 1 && e < 6.0) cost += 140.0;
    if (c.position == 2 && e < 10.0) cost += 90.0;
    return cost;
}

double close_3v_both_candidate_order(const Close3vBothCapture& c, double x) {
    // The sign is flipped by position so that the wanted side is positive. A candidate on the
    // wrong side gets a negative gap, which fits the list badly and falls under the minimum
    // distance.
    const double g = c.position == 0 ? x - c.melody : c.melody - x;
    static const std::vector<double> k0{3, 4, 5, 7, 8}, k1{3, 4, 5, 7, 8, 9}, k2{7, 8, 9, 10, 12, 14, 15};
    const std::vector<double>& list = c.position == 0 ? k0 : c.position == 1 ? k1 : k2;
    double cost = std::fabs(x - c.previous);
    if (!contains_value(c.chord, pitch_class(x))) cost += c.position == 0 ? 10.0 : c.position == 1 ? 26.0 : 30.0;
    cost += (c.position == 2 ? 11.0 : 18.0) * interval_fit(g, list);
    if (c.position == 0 && g < 3.0) cost += 150.0;
    if (c.position == 1 && g < 3.0) cost += 140.0;
    if (c.position == 2 && g < 7.0) cost += 60.0;
    // This applies to chord tones too, so among them the extra class is preferred by 8.
    if (c.position == 2 && c.extra_class && *c.extra_class != pitch_class(x)) cost += 8.0;
    return cost;
}

bool thirds_both_pair_order(const PairCostFn& pair_cost, const PitchPair& a, const PitchPair& b) {
    // The costs are computed afresh for each comparison, so `pair_cost` must give the same answer
    // for the same pair throughout a sort.
    return pair_cost(a) < pair_cost(b);
}

bool thirds_both_pair_motion_order(const PairCostFn& pair_cost, const LeapCostTable& leap_curve, const PitchPair& current,
                                   const PitchPair& a, const PitchPair& b) {
    auto motion = [&](const PitchPair& p) {
        const double up = std::fabs(p.first - current.first), low = std::fabs(p.second - current.second);
        double m = tiered_leap_cost(up, leap_curve, 1.0) + tiered_leap_cost(low, leap_curve, 1.0);
        // One voice leaping an octave or more adds 96, both add 220. Exact octaves add more, so
        // both voices moving by 12 pay 220 + 120 + 100 = 440 besides their leap costs.
        const bool big_up = up >= 12.0, big_low = low >= 12.0;
        if (big_up && big_low) m += 220.0;
        else if (big_up != big_low) m += 96.0;
        if (up == 12.0) m += 120.0;
        if (low == 12.0) m += 100.0;
        return m;
    };
    const double ma = motion(a), mb = motion(b);
    // Motions within a millionth count as equal and are settled by pair cost. Such near-equality
    // does not carry along a chain (0, 0.0000008, 0.0000016), so this is no strict weak order and
    // needs stable_order_by rather than std::stable_sort.
    if (ma < mb - 0.000001) return true;
    if (mb < ma - 0.000001) return false;
    if (std::fabs(ma - mb) <= 0.000001) return thirds_both_pair_order(pair_cost, a, b);
    // Reached when the difference is NaN, as with two infinite motions; neither pair then goes
    // first.
    return false;
}

double nearest_consonant_interval_distance(const NearestConsonantCapture& c, double x) {
    const double a = x - c.reference;
    double cost = 9.0 * interval_fit(a, {3, 4, 5, 7, 8, 9, 12}) + std::fabs(x - c.previous);
    if (x > c.ceiling) {
        const bool chord_tone = c.chord && !c.chord->empty() && contains_value(*c.chord, pitch_class(x));
        // A chord tone 2 over the ceiling pays 36, another pitch 156. Without a chord no pitch
        // counts as a chord tone, so the higher price applies.
        cost += chord_tone ? (x - c.ceiling) * 6.0 + 24.0 : (x - c.ceiling) * 18.0 + 120.0;
    }
    if (a < 3.0) cost += 220.0;
    if (outside(c.chord, x)) cost += 52.0;
    return cost;
}

double nearest_stack_interval_distance(const NearestStackCapture& c, double x) {
    const double d = c.reference - x;
    // std::fmod keeps the sign of d, so a candidate above the reference has a negative remainder
    // and matches no clash below; it pays the d < 3 surcharge instead.
    const double r = std::fmod(d, 12.0);
    double cost = std::fabs(x - c.previous) + 18.0 * interval_fit(d, {5, 7, 9, 12, 14});
    if (c.first_neighbour) cost += 0.42 * leap_shape_cost(2, std::fabs(x - *c.first_neighbour));
    if (c.second_neighbour) cost += 0.18 * leap_shape_cost(2, std::fabs(x - *c.second_neighbour));
    if (!contains_value(c.chord, pitch_class(x))) cost += 34.0;
    if (d <= 8.0) {
        if (r == 1.0 || r == 6.0 || r == 11.0) cost += 2400.0;
        else if (r == 2.0 || r == 10.0) cost += 1100.0;
    }
    // Added on top of a clash: a distance of 1 costs 2400 + 1500 = 3900, a distance of 2 costs
    // 1100 + 1500 = 2600.
    if (d < 3.0) cost += 1500.0;
    return cost;
}

}  // namespace cantor::engine

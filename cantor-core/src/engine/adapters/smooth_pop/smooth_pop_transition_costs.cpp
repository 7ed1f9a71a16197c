/*
 * Scores candidate pitches for one or two voices above a melody as sums of weighted penalties and
 * small rewards, where the lowest total is best. The single-voice base cost and the pair cost
 * return infinity for pitches they refuse outright, while the neighbour and melody-side keys only
 * add terms for ranking. The pair cost first asks for the second-voice ceiling, which may be
 * raised when the normal range holds no workable pair. Nothing is kept here between calls.
 */
#include "engine/adapters/smooth_pop/smooth_pop_transition_costs.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

const double kInf = std::numeric_limits<double>::infinity();

double rem(double d) { return std::fmod(d, 12.0); }

bool in_classes(const std::vector<double>& classes, double x) { return contains_value(classes, pitch_class(x)); }

// A distance from the melody that an upper voice may take: no semitone or major seventh, no
// tritone within 8, no second within 6.
bool clean_upper_distance(double d) {
    const double r = rem(d);
    if (r == 1.0 || r == 11.0) return false;
    // The octave is folded away in r, but d still limits this test: 6 is refused, while 18 also
    // has r = 6 and passes. The semitone test above has no such limit, so 13 fails.
    if (d <= 8.0 && r == 6.0) return false;
    if (d <= 6.0 && (r == 2.0 || r == 10.0)) return false;
    return true;
}

}  // namespace

double smooth_pop_leap_cost(double l) { return leap_shape_cost(1, l); }

double single_above_transition_base_cost(const SingleAboveBaseCapture& c, double a, double b, double m,
                                         const std::vector<double>& chord) {
    const double u = high_melody_ceiling_raise(1.0, Side::Above, 1.0, 0.0, m, c.base_ceiling, c.reference, false);
    if (a <= m || a > u || a < c.floor) return kInf;
    const double g = a - m;
    double cost = 16.0 * interval_fit(g, {3, 4, 5, 7, 8, 9, 12}) + 0.9 * std::fabs(a - b);
    // A gap under 3 is charged here and again below: 1 semitone costs 4400 + 3400, 2 semitones
    // 4400 + 2900.
    if (g < 3.0) cost += 4400.0;
    if (g <= 8.0) {
        const double r = rem(g);
        if (r == 1.0 || r == 6.0 || r == 11.0) cost += 3400.0;
        else if (r == 2.0 || r == 10.0) cost += 2900.0;
    }
    // With the switch on, an absent scale refuses every pitch instead of allowing them all.
    if (c.scale_switch && !(c.scale && in_classes(*c.scale, a))) return kInf;
    // The charge starts with a jump at the octave: a gap of 12 adds 640 and a gap of 14 adds 880.
    if (g >= 12.0) cost += 520.0 + 120.0 * (g - 11.0);
    if (a > c.comfort) cost += 18.0 + 10.0 * (a - c.comfort);
    if (!chord.empty()) {
        if (in_classes(chord, a)) cost -= 8.0;
        else cost += m < 90.0 ? 64.0 : 260.0;
    }
    const double r = rem(g);
    if (r == 0.0 || r == 3.0 || r == 4.0 || r == 5.0 || r == 7.0 || r == 8.0 || r == 9.0) cost -= 8.0;
    return cost;
}

double single_above_neighbour_transition_key(double candidate_cost, double x, double f,
                                             const std::optional<TransitionNeighbour>& previous,
                                             const std::optional<TransitionNeighbour>& next) {
    double key = candidate_cost;
    // Both neighbours are charged alike, and a missing one at either end of the line adds nothing.
    for (const auto* n : {&previous, &next}) {
        if (!*n) continue;
        const double b = (*n)->pitch, e = (*n)->melody;
        const double l = std::fabs(x - b);
        double cost = smooth_pop_leap_cost(l);
        if (l == 12.0) cost += 260.0;
        const double melody_step = std::fabs(f - e);
        // A wide leap is tolerated as far as the melody leaps too: 14 against a melody step of 2
        // exceeds the margin of 8 by 4 and adds 56 before weighting.
        if (l >= 12.0 && l > melody_step + 8.0) cost += 14.0 * (l - melody_step - 8.0);
        // A pitch equal to the melody counts as below it, both here and for the neighbour.
        if ((x <= f && b > e) || (x > f && b <= e)) cost += 260.0;
        if (x > f && b > e && l <= 4.0) cost -= 8.0;
        key += 0.35 * cost;
    }
    return key;
}

double single_above_melody_side_key(const SingleAboveMelodySideCapture& c, double x) {
    const double g = c.melody;
    const double a = std::fabs(x - g);
    const double m = high_melody_ceiling_raise(1.0, Side::Above, 1.0, 0.0, g, c.base_ceiling, c.reference, true);
    const bool below = x <= g;
    double t = 0.0;
    // An empty chord adds no chord term. Above a melody of 90 or more, the 260 charge replaces the
    // strict and the loose one alike.
    if (!c.chord.empty()) {
        if (in_classes(c.chord, x)) t = -8.0;
        else if (below) t = c.strict_chord ? 220.0 : 28.0;
        else t = g >= 90.0 ? 260.0 : (c.strict_chord ? 960.0 : 64.0);
    }
    const double fit = below ? interval_fit(a, {7, 8, 9, 12}) * 26.0 : interval_fit(a, {3, 4, 5, 7, 8, 9, 12}) * 10.0;
    double cost = std::fabs(x - c.previous) + fit;
    if (c.earlier) cost += 0.45 * smooth_pop_leap_cost(std::fabs(x - *c.earlier));
    if (x > c.comfort) cost += 24.0 + 8.0 * (x - c.comfort);
    // Below the melody, depth is charged from the higher of m - 2 and the floor: with m at 80 and
    // a floor of 60, x = 75 lies 3 under 78 and adds 54.
    if (below) cost += 18.0 * std::max(0.0, std::max(m - 2.0, c.floor_value) - x);
    if (harsh_interval(a)) cost += below ? 1800.0 : 2600.0;
    if (rough_interval(a)) cost += below ? 1400.0 : 2200.0;
    if (!below && a < 3.0) cost += 4200.0;
    return t + cost;
}

double pair_above_second_voice_ceiling(const PairAboveCeilingCapture& c, double m) {
    auto allowed = [&](double g) { return !c.scale_switch || (c.scale && in_classes(*c.scale, g)); };
    std::vector<double> list;
    for (double g = m + 1.0; g <= c.base_ceiling && list.size() < 128; g += 1.0) {
        if (allowed(g) && clean_upper_distance(g - m)) list.push_back(g);
    }
    // One pair of listed pitches more than 3 apart and neither harsh nor rough is enough to keep
    // the normal ceiling. With no scale, a melody of 81 and a ceiling of 84, only 84 gets listed,
    // so the search goes on to the raise.
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            const double d = list[j] - list[i];
            if (d > 3.0 && !harsh_interval(d) && !rough_interval(d)) return c.base_ceiling;
        }
    }
    double r = high_melody_ceiling_raise(2.0, Side::Above, 2.0, 1.0, m, c.raise_ceiling, c.reference, false);
    if (c.limit && m < c.limit->first && m < c.limit->second) r = std::min(r, 108.0);
    // The raise counts only if it leaves room for two permitted pitches; the distance tests are
    // not repeated here.
    int count = 0;
    for (double g = m + 1.0; g <= r && count < 2; g += 1.0) {
        if (allowed(g)) ++count;
    }
    return count >= 2 ? r : c.base_ceiling;
}

double pair_above_transition_pair_cost(const PairAboveCapture& c, double p1, double p2, double m, double k1, double k2,
                                       const PairChord& chord, double start) {
    const double ceiling = pair_above_second_voice_ceiling(c.ceiling, m);
    if (p2 <= p1 || p1 > ceiling || p2 > ceiling || p1 == m || p2 == m) return kInf;
    if (!c.crossing && (p1 <= m || p2 <= m)) return kInf;
    const double d1 = std::fabs(p1 - m), d2 = std::fabs(p2 - m), w = p2 - p1;
    // An empty std::function throws when called, so the test is checked for presence first.
    const bool second_top = c.second_top && c.second_top(m, p1, p2);
    // Without crossing these intervals are refused; with crossing they stay possible and are
    // charged further down.
    if (!c.crossing) {
        if (!clean_upper_distance(d1) || !clean_upper_distance(d2) || harsh_interval(w) ||
            (rough_interval(w) && !second_top))
            return kInf;
    }
    double cost = 0.0;
    cost += p1 >= m ? interval_fit(d1, {3, 4, 5, 7, 8, 9, 12}) * 12.0 : interval_fit(d1, {3, 4, 5, 7, 9, 12}) * 18.0;
    cost += p2 >= m ? interval_fit(d2, {7, 8, 9, 12, 15}) * 14.0 : interval_fit(d2, {4, 5, 7, 8, 9, 12}) * 22.0;
    cost += interval_fit(w, {3, 4, 5, 7, 8, 9, 12}) * 22.0;
    cost += std::fabs(p1 - k1) + 1.1 * std::fabs(p2 - k2);
    if (c.scale_switch && !(c.scale && in_classes(*c.scale, p1) && in_classes(*c.scale, p2))) cost += 1700.0;

    const auto& pcs = chord.pitch_classes;
    const bool t1 = in_classes(pcs, p1), t2 = in_classes(pcs, p2);
    if (!t1) cost += 120.0;
    if (!t2) cost += 140.0;
    // Two voices on the same chord tone in different octaves count once, so doubling still pays
    // the 200 for a single tone.
    std::vector<double> voiced;
    for (double p : {p1, p2}) {
        if (in_classes(pcs, p) && !contains_value(voiced, pitch_class(p))) voiced.push_back(pitch_class(p));
    }
    const double n = static_cast<double>(voiced.size());
    if (n < 2.0) {
        cost += 200.0 * (2.0 - n);
        if (!in_classes(pcs, m)) cost += n == 1.0 ? 520.0 : 3400.0;
    }
    std::vector<double> sounded = voiced;
    if (in_classes(pcs, m) && !contains_value(sounded, pitch_class(m))) sounded.push_back(pitch_class(m));
    double missing = 0.0;
    for (double pc : pcs) {
        if (!contains_value(sounded, pitch_class(pc))) missing += 1.0;
    }
    // This count is subtracted from the missing classes, so only the remainder is charged at 950
    // each.
    const double harsh_missing = static_cast<double>(
        count_harsh_non_chord_pairs(m, pcs, sounded, chord.third.has_value(), chord.third.value_or(0.0)));
    cost += 950.0 * (missing - harsh_missing);
    if (p2 > c.comfort) cost += 72.0 + 28.0 * (p2 - c.comfort);
    if (!c.crossing && d2 >= 12.0 && m >= 60.0 && m < 84.0)
        cost += (m >= 73.0 && m <= 77.0) ? 220.0 + 72.0 * (d2 - 11.0) : 140.0 + 56.0 * (d2 - 11.0);
    const double beat = std::fmod(start, 4.0);
    const bool strong = beat == 0.0 || beat == 2.0;
    if (strong) {
        if (t1) cost -= 16.0;
        if (t2) cost -= 10.0;
    }
    if (rem(d1) == 1.0 || rem(d1) == 11.0) cost += p1 < m ? 1800.0 : 1600.0 + 120.0 * std::max(0.0, d1 - 8.0);
    if (rem(d2) == 1.0 || rem(d2) == 11.0) cost += p2 < m ? 2000.0 : 1700.0 + 120.0 * std::max(0.0, d2 - 8.0);
    if (harsh_interval(d1)) cost += p1 >= m ? 980.0 : 1600.0;
    if (harsh_interval(d2)) cost += p2 >= m ? 1200.0 : 1800.0;
    if (rough_interval(d1)) cost += p1 >= m ? 260.0 : 440.0;
    if (rough_interval(d2)) cost += p2 >= m ? 300.0 : 520.0;

    // A top voice exactly 3 above the melody normally pays 420; in this shape it pays 64 and gets
    // 52 back, a net 12.
    const bool close_shape = p2 - m >= 3.0 && p2 - m <= 5.0 && t2 && n >= 2.0;
    if (p1 >= m) {
        if (p1 - m < 3.0) cost += 340.0;
        if (p2 - m < 4.0) cost += close_shape ? 64.0 : 420.0;
    } else if (p1 < m && m <= p2) {
        if (p2 - m < 4.0) cost += close_shape ? 64.0 : 420.0;
        cost += 260.0;
    } else {
        cost += 260.0;
        cost += ceiling > c.comfort ? 1480.0 : 380.0;
    }
    if (close_shape) cost -= 52.0;

    if (harsh_interval(w)) cost += 1700.0;
    if (rough_interval(w) && !second_top) {
        cost += 460.0;
        if (w < 3.0) cost += 1500.0;
    } else if (!rough_interval(w) && w < 3.0 && !second_top) {
        cost += 1500.0;
    }
    if (w == 3.0 && !(c.minor_third_top && c.minor_third_top(m, p1, p2))) cost += 1500.0;

    // These terms need all three chord tones to be known and the melody to be on the root. With C
    // in the melody of a C major chord, the pair E and G has no missing tone and earns the 90
    // reward.
    if (chord.root && chord.third && chord.fifth && pitch_class(m) == pitch_class(*chord.root)) {
        const double third = pitch_class(*chord.third), fifth = pitch_class(*chord.fifth), root = pitch_class(*chord.root);
        const double c1 = pitch_class(p1), c2 = pitch_class(p2);
        const bool has_third = c1 == third || c2 == third, has_fifth = c1 == fifth || c2 == fifth;
        if (!has_third) cost += strong ? 360.0 : 220.0;
        if (!has_fifth) cost += strong ? 180.0 : 90.0;
        if (d1 <= 3.0 && c1 != third) cost += strong ? 540.0 : 320.0;
        if (c1 != root && c1 != third && c1 != fifth) cost += strong ? 420.0 : 280.0;
        if (c1 == pitch_class(m)) cost += 220.0;
        if (has_third && has_fifth) cost -= 90.0;
    }
    return cost;
}

}  // namespace cantor::engine

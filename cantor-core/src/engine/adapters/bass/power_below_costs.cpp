/*
 * Scores, orders and filters candidate pitches around a reference note. The two cost functions
 * turn a distance in semitones into a number where lower is better; the melody one refuses a
 * candidate with infinity, while the register one only piles up penalties. The collectors build
 * new lists in input order, keep duplicates and may return nothing. Interval classes are tested
 * with exact equality on doubles, so the tables match whole semitones. No state lives between
 * calls, and only fifth_anchor_candidate_order changes its argument.
 */
#include "engine/adapters/bass/power_below_costs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The smaller of the two differences; a NaN difference gives way to the others.
double nearest_of(double v, std::initializer_list<double> targets) {
    double best = std::numeric_limits<double>::quiet_NaN();
    for (double t : targets) {
        const double d = std::fabs(v - t);
        if (std::isnan(best) || d < best) best = d;
    }
    return best;
}

// With the test off every pitch passes; with it on but no classes given, none does.
bool chord_tone(const ChordTest& chord, double x) {
    if (!chord.on) return true;
    return chord.chord_pcs && contains_value(*chord.chord_pcs, pitch_class(x));
}

}  // namespace

double below_melody_candidate_cost(const BelowMelodyCostInputs& in, double a, double previous, double reference) {
    const double c = reference;
    // The window never starts under 33. With c = 72 and floor_base 28, min(65, 28) gives 28 and
    // max lifts it to 33; a NaN floor gives 65.
    const double low = std::max(33.0, std::isnan(in.floor_base) ? c - 7.0 : std::min(c - 7.0, in.floor_base));
    const double high = std::max(in.ceiling_base, std::min(c - 5.0, 96.0));
    const bool tone = !in.chord_filter || (in.chord_pcs && contains_value(*in.chord_pcs, pitch_class(a)));
    const double e = std::fmod(std::fabs(a - c), 12.0);
    if (!(a < c) || a < low || a > high) return kInf;
    // Past this check a pitch outside the chord can only be of class 0 or 5, so the +10 further
    // down falls on those alone.
    if (e != 0.0 && e != 5.0 && !tone) return kInf;
    const double delta = c - a;
    const double d = std::fmod(delta, 12.0);
    // With default inputs, c = 72 and previous = 67, the pitch 67 costs 0 + 0 - 34 = -34 and 60
    // costs 0 + 7.35 - 2 = 5.35, so the fourth wins.
    double cost = 18.0 * nearest_of(delta, {in.preferred[0], in.preferred[1]});
    cost += 1.05 * std::fabs(a - previous);
    if (d == 5.0) cost -= 34.0;
    else if (d == 0.0) cost -= 2.0;
    else if (d == 7.0) cost += 68.0;
    else if (d == 8.0) cost += 40.0;
    else if (d == 3.0 || d == 4.0 || d == 9.0) cost += 72.0;
    else if (d == 2.0 || d == 10.0) cost += 166.0;
    else if (d == 1.0 || d == 6.0 || d == 11.0) cost += 144.0;
    else cost += 80.0;
    if (!tone) cost += 10.0;
    // The limit is strict: 12 under is exempt, 17 and 24 under pay.
    if (delta > 12.0 && (e == 0.0 || e == 5.0)) cost += 180.0;
    // Depends on delta as well as class: 6 under pays the 1600, while 18 under, also class 6, does
    // not.
    if (delta <= 8.0 && (d == 1.0 || d == 6.0 || d == 11.0)) cost += 1600.0;
    else if (delta <= 6.0 && (d == 1.0 || d == 2.0 || d == 10.0 || d == 11.0)) cost += 420.0;
    if (a < in.soft_floor) cost += 5.0 * (in.soft_floor - a);
    return cost;
}

double below_register_candidate_cost(const BelowRegisterCostInputs& in, double x) {
    const double a = std::fabs(x - in.reference);
    const double b = std::fmod(a, 12.0);
    // allowances must not be empty, since back() on an empty vector is undefined.
    const double e = in.allowances.back();
    double interval = 90.0;
    if (b == 5.0) interval = 0.0;
    else if (b == 0.0) interval = 18.0;
    else if (b == 7.0) interval = 36.0;
    else if (b == 8.0) interval = 54.0;
    else if (b == 3.0 || b == 4.0 || b == 9.0) interval = 72.0;
    else if (b == 2.0 || b == 10.0) interval = 108.0;
    else if (b == 1.0 || b == 6.0 || b == 11.0) interval = 144.0;
    double distance = 0.0;
    if (!in.lower_mode) {
        if (a == 5.0) distance = 0.0;
        else if (a == 12.0) distance = 20.0;
        else distance = 48.0 + 36.0 * nearest_of(a, {in.upper_targets[0], in.upper_targets[1]});
    } else {
        if (a == 12.0) distance = 0.0;
        else if (a == 17.0 || a == 19.0) distance = 12.0;
        else if (a == 24.0) distance = 24.0;
        else distance = 48.0 + 36.0 * nearest_of(a, {in.lower_targets[0], in.lower_targets[1], in.lower_targets[2]});
    }
    // In upper mode with default targets, reference 72 and anchor 67, x = 67 totals 0 and x = 60
    // totals 7 + 0 + 18 + 20 = 45. Beyond e each semitone adds 12 more.
    return std::fabs(x - in.anchor) + (a > e ? 12.0 * (a - e) : 0.0) + interval + distance;
}

void fifth_anchor_candidate_order(std::vector<double>& candidates, double anchor, double target,
                                  std::optional<double> second_target) {
    // With anchor 72, target 64 and no second target, 67 costs 0 + 3 and 64 costs 8 + 0, so 67
    // comes first.
    stable_order_by_cost(candidates, [&](double x) {
        return (anchor - x == 5.0 ? 0.0 : 8.0) + std::fabs(x - target) +
               (second_target ? 0.35 * std::fabs(x - *second_target) : 0.0);
    });
}

bool perfect_relation(double x, double r) {
    const double k = std::fmod(std::fabs(x - r), 12.0);
    return k == 0.0 || k == 5.0;
}

std::vector<double> collect_partner_candidates_by_distance(const std::vector<double>& candidates, double low,
                                                           double high, double limit, double r,
                                                           const double (&classes)[2],
                                                           const std::vector<double>& distances) {
    std::vector<double> out;
    for (double x : candidates) {
        if (!(low <= x && x <= high && x < limit)) continue;
        const double d = std::fabs(x - r);
        const double k = std::fmod(d, 12.0);
        // Class and exact distance must both match: with classes 0 and 5 and distances 12 and 17,
        // a pitch 5 away from r passes here but is dropped below.
        if (k != classes[0] && k != classes[1]) continue;
        if (contains_value(distances, d)) out.push_back(x);
    }
    return out;
}

std::vector<double> collect_below_chord_or_perfect(const std::vector<double>& candidates, double low, double high,
                                                   double limit, double r, const ChordTest& chord) {
    std::vector<double> out;
    for (double x : candidates) {
        // With the chord test off its half is true, so the whole window gets through whatever its
        // relation to r.
        if (low <= x && x <= high && x < limit && (chord_tone(chord, x) || perfect_relation(x, r))) out.push_back(x);
    }
    return out;
}

std::vector<double> collect_below_chord_and_perfect(const std::vector<double>& candidates, double low, double high,
                                                    double limit, double r, const ChordTest& chord) {
    std::vector<double> out;
    for (double x : candidates) {
        if (low <= x && x <= high && x < limit && chord_tone(chord, x) && perfect_relation(x, r)) out.push_back(x);
    }
    return out;
}

std::vector<double> collect_below_kept_or_perfect(const std::vector<double>& candidates, double reference,
                                                  double high, double floor, double r, double current,
                                                  const ChordTest& chord) {
    std::vector<double> out;
    for (double x : candidates) {
        if (!(x < reference && x <= high)) continue;
        if (!(chord_tone(chord, x) || perfect_relation(x, r))) continue;
        // The current pitch is spared the floor and the relation to reference, but not the two
        // checks above.
        if (x == current || (x >= floor && perfect_relation(x, reference))) out.push_back(x);
    }
    return out;
}

std::vector<double> collect_distances_below_ref(const std::vector<double>& pitches, double r, double low, double high,
                                                double limit) {
    std::vector<double> out;
    for (double p : pitches) {
        // The difference is signed, so a pitch above r gives a negative d. The result holds
        // distances, not pitches: r = 72 and p = 60 give 12.
        const double d = r - p;
        if (low <= d && d <= high && d < limit) out.push_back(d);
    }
    return out;
}

std::vector<double> collect_pitches_in_chord(const std::vector<double>& pitches, const ChordTest& chord) {
    std::vector<double> out;
    for (double p : pitches) {
        if (chord_tone(chord, p)) out.push_back(p);
    }
    return out;
}

}  // namespace cantor::engine

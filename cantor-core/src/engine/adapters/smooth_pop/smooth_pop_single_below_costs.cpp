/*
 * Prices a voice kept under the melody. The melody pitch sets the floor, cap and widest
 * unpenalised gap; the slot cost turns the first two into hard limits and the gap into a charge.
 * The sort key ranks candidates with similar terms but rejects none, the step cost joins
 * neighbouring notes, and the line metrics count the flaws of a whole line.
 */
#include "engine/adapters/smooth_pop/smooth_pop_single_below_costs.hpp"

#include <cmath>
#include <limits>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

bool in_allowed_classes(const BelowAllowedSet& allowed, double x) {
    return !allowed || contains_value(*allowed, pitch_class(x));
}
// Exact match without octave folding, so 13 and 18 do not count.
bool harsh_distance(double d) { return d == 1.0 || d == 6.0; }

}  // namespace

double below_gap_limit(double m) { return m >= 95.0 ? 9.0 : (m >= 84.0 ? 12.0 : 16.0); }

double below_floor(const BelowRegister& reg, double m) {
    return m <= 44.0 ? 31.0 : (m <= 52.0 ? 33.0 : (m <= 60.0 ? 35.0 : reg.bass_floor));
}

double below_cap(const BelowRegister& reg, double m) {
    const double top = ceiling_for_high_melody_by_mode(m, reg.ceiling, 0);
    // A NaN ceiling means no limit beyond staying a semitone under the melody.
    return std::isnan(top) ? m - 1.0 : std::min(m - 1.0, top);
}

double below_interval_fit(double d) { return interval_fit(d, {4, 5, 7, 8, 9, 12, 15}); }

// Each upper band subtracts one less than its first whole leap, so that leap already pays one
// unit: 9 costs 6.75, 10 costs 237.5 and 12 costs 1171.
double below_leap_cost(double g) {
    if (g < 10.0) return 0.75 * g;
    if (g < 12.0) return 0.75 * g + 200.0 + 30.0 * (g - 9.0);
    if (g < 24.0) return 0.75 * g + 1080.0 + 82.0 * (g - 11.0);
    return 0.75 * g + 1640.0 + 86.0 * (g - 23.0);
}

double below_candidate_sort_key(double x, double m, double v, std::optional<double> v_prev,
                                const std::vector<double>& tones) {
    // Signed, unlike dist below: a pitch over the melody gives a negative d and so takes the
    // closeness charge of 1300.
    const double d = m - x;
    double key = std::fabs(x - v) + 18.0 * below_interval_fit(d);
    if (v_prev) key += 0.42 * below_leap_cost(std::fabs(x - *v_prev));
    if (!contains_value(tones, pitch_class(x))) key += 34.0;
    const double dist = std::fabs(x - m);
    if (harsh_distance(dist)) key += 2400.0;
    if (dist == 2.0) key += 980.0;
    if (d < 3.0) key += 1300.0;
    const double gap = below_gap_limit(m);
    if (d > gap) key += 40.0 * (d - gap);
    return key;
}

double below_slot_cost(const BelowRegister& reg, const BelowAllowedSet& allowed, const BelowSlot& slot, double x) {
    const double m = slot.melody_pitch;
    // Negated comparisons make a NaN pitch infinite in cost as well.
    if (!(x < m) || !(x >= below_floor(reg, m)) || !(x <= below_cap(reg, m)) || !in_allowed_classes(allowed, x)) {
        return std::numeric_limits<double>::infinity();
    }
    const double d = m - x, gap = below_gap_limit(m);
    double cost = 20.0 * below_interval_fit(d) + 0.96 * std::fabs(x - slot.initial_pitch);
    // Adds to the interval charges that follow: a distance of 1 totals 4200, and 2 totals 2800.
    if (d < 3.0) cost += 1600.0;
    if (harsh_distance(d)) cost += 2600.0;
    else if (d == 2.0) cost += 1200.0;
    if (d > gap) cost += 42.0 * (d - gap);
    const double pc = pitch_class(x);
    // With no chord tones every candidate pays 42, which leaves their order unchanged.
    cost += contains_value(slot.tones, pc) ? -8.0 : 42.0;
    if (slot.root && pc == *slot.root) {
        const double beat = std::fmod(slot.start, 4.0);
        // Comes on top of the chord-tone credit: a root listed in the tones earns 24 at start 6,
        // where the remainder is 2, and 16 at start 5.
        cost -= (beat == 0.0 || beat == 2.0) ? 16.0 : 8.0;
    } else if (slot.fifth && pc == *slot.fifth) {
        cost -= 4.0;
    }
    return cost;
}

double below_step_cost(double a, double b, double melody_from, double melody_to) {
    const double g = std::fabs(b - a), motion = std::fabs(melody_to - melody_from);
    double cost = below_leap_cost(g);
    if (g == 12.0) cost += 300.0;
    if (g >= 12.0 && g > motion + 7.0) cost += 16.0 * (g - (motion + 7.0));
    // A repeated pitch has no leap cost, so its step totals -8; sums along a path can therefore
    // fall.
    if (g <= 4.0) cost -= 8.0;
    return cost;
}

LineMetrics below_line_metrics(const std::vector<double>& pitches, const std::vector<double>& melody,
                               const BelowAllowedSet& allowed) {
    LineMetrics out;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // The at() call throws if the melody is shorter than the line; surplus melody notes are
        // ignored.
        const double p = pitches[i], m = melody.at(i), d = std::fabs(p - m);
        if (harsh_distance(d)) ++out.harsh;
        if (d == 2.0) ++out.mild;
        if (p >= m) ++out.not_below;
        if (allowed && !in_allowed_classes(allowed, p)) ++out.off_scale;
        if (i >= 1) {
            const double leap = std::fabs(p - pitches[i - 1]);
            // A leap of exactly 12 is counted both here and as an octave leap.
            if (leap >= 12.0) ++out.wide_leaps;
            if (leap == 12.0) ++out.octave_leaps;
        }
    }
    return out;
}

}  // namespace cantor::engine

/*
 * Prices a voice that sits over the melody and may, when crossing is allowed, dip less than an
 * octave under it. The two ceilings feed the feasibility test, which gates the candidate cost,
 * while the move cost prices a pair of neighbouring notes. The prerank and repair keys do not run
 * that test here; they copy the environment into capture structs and leave the ranking to shared
 * key functions. No state is kept between calls.
 */
#include "engine/adapters/smooth_pop/smooth_pop_single_above_costs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_transition_costs.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/melody_bound.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool allowed(const AboveCostEnvironment& env, double x) {
    return !env.allowed || contains_value(*env.allowed, pitch_class(x));
}

// The same limit fills both base_ceiling and comfort here, whereas side_capture takes base_ceiling
// from env.ceiling.
SingleAboveBaseCapture base_capture(const AboveCostEnvironment& env) {
    SingleAboveBaseCapture c;
    c.base_ceiling = env.ceiling_above;
    c.reference = env.reference_top;
    c.floor = env.voice_floor;
    c.comfort = env.ceiling_above;
    c.scale_switch = env.allowed.has_value();
    c.scale = env.allowed;
    return c;
}

// The names shift by one: the slot's own pitch v lands in previous, and the argument called
// previous lands in earlier.
SingleAboveMelodySideCapture side_capture(const AboveCostEnvironment& env, double x_melody, double v,
                                          std::optional<double> previous, const std::vector<double>& tones,
                                          bool strong) {
    SingleAboveMelodySideCapture c;
    c.melody = x_melody;
    c.base_ceiling = env.ceiling;
    c.reference = env.reference_top;
    c.floor_value = env.voice_floor;
    c.chord = tones;
    c.strict_chord = strong;
    c.previous = v;
    c.earlier = previous;
    c.comfort = env.ceiling_above;
    return c;
}

}  // namespace

double above_ceiling(const AboveCostEnvironment& env, double m) {
    // The raise for high melodies leaves room over the melody for a chord tone; the bound holds it to two
    // octaves over it.
    const double raised = high_melody_ceiling_raise(1.0, Side::Above, 1.0, 0.0, m, env.ceiling_above, env.reference_top, false);
    return ceiling_above_melody(raised, m, m, 0.0);
}

double crossing_ceiling(const AboveCostEnvironment& env, double m) {
    return high_melody_ceiling_raise(1.0, Side::Above, 1.0, 0.0, m, env.ceiling, env.reference_top, true);
}

// The bounds are negated comparisons so that a NaN pitch or ceiling is refused too. Unison with
// the melody is refused even with crossing on.
bool single_above_feasible(const AboveCostEnvironment& env, double x, double m, bool may_cross) {
    if (x == m || !(x <= above_ceiling(env, m)) || !(x >= env.voice_floor) || !allowed(env, x)) return false;
    if (!may_cross) return x > m;
    // The lower limit is strict: under a melody at 72, 61 passes it and 60 does not. The crossing
    // ceiling also binds pitches over the melody.
    return x > m - 12.0 && x <= std::min(above_ceiling(env, m), crossing_ceiling(env, m));
}

double smooth_pop_single_above_candidate_cost(const AboveCostEnvironment& env, double x, double v, double m,
                                              const std::vector<double>& tones, bool may_cross) {
    if (!single_above_feasible(env, x, m, may_cross)) return kInf;
    // Without chord tones a crossing slot is priced as an ordinary one, as there is nothing to be
    // strict about.
    const bool strong = may_cross && !tones.empty();
    const bool on_chord = contains_value(tones, pitch_class(x));
    if (x > m) {
        double c = single_above_transition_base_cost(base_capture(env), x, v, m, tones);
        // A strong slot prices a non-chord tone above a melody under 90 at 960 instead of 64.
        if (strong && !on_chord && m < 90.0) c += 960.0 - 64.0;
        return c;
    }
    // Unison was refused and higher pitches have returned, so x lies under the melody with d
    // between 0 and 12, both excluded.
    const double d = std::fabs(x - m);
    const double r = std::fmod(d, 12.0);
    double c = 0.9 * std::fabs(x - v);
    c += 30.0 * interval_fit(d, {7, 8, 9, 12});
    c += strong ? 120.0 : 920.0;
    // Pulls a crossed voice up towards 2 below the crossing ceiling: with that ceiling at 84 and x
    // at 70, the shortfall of 12 adds 216.
    const double f = std::max(crossing_ceiling(env, m) - 2.0, env.voice_floor);
    c += 18.0 * std::max(0.0, f - x);
    if (d <= 8.0) {
        if (r == 1.0 || r == 6.0 || r == 11.0) c += 2400.0;
        else if (r == 2.0 || r == 10.0) c += 2000.0;
    }
    // Starts with a jump, then grows by 10 a semitone: 2 over the limit costs 38.
    if (x > env.ceiling_above) c += 18.0 + 10.0 * (x - env.ceiling_above);
    if (!tones.empty()) {
        if (on_chord) c -= 8.0;
        else return c + (strong ? 220.0 : 28.0);
    }
    return c;
}

double above_leap_cost(double d) { return smooth_pop_leap_cost(d); }

// Swapping the two notes gives the same cost, since only distances and a change of side are read.
double single_above_move_cost(double p, double mi, double q, double mj) {
    const double d = std::fabs(q - p);
    double t = above_leap_cost(d);
    if (d == 12.0) t += 260.0;
    const double step = std::fabs(mj - mi);
    // A wide leap is excused as far as the melody moves too: a leap of 16 over a melody step of 3
    // exceeds the allowance of 11 by 5 and adds 70.
    if (d >= 12.0 && d > step + 8.0) t += 14.0 * (d - step - 8.0);
    // A pitch equal to its melody counts as being on the lower side.
    if ((p <= mi) != (q <= mj)) t += 260.0;
    if (p > mi && q > mj && d <= 4.0) t -= 8.0;
    return t;
}

double single_above_prerank_key(const AboveCostEnvironment& env, double x, double m, double v,
                                std::optional<double> previous, const std::vector<double>& tones, bool may_cross) {
    return single_above_melody_side_key(side_capture(env, m, v, previous, tones, may_cross && !tones.empty()), x);
}

// Starts from the shared base cost with the current pitch as reference, so the crossing and
// strong-slot surcharges of the candidate cost are not added here. An absent neighbour is passed
// on as absent.
double single_above_repair_key(const AboveCostEnvironment& env, double x, double current, double m,
                               const std::vector<double>& tones, const std::optional<PitchAndMelody>& previous,
                               const std::optional<PitchAndMelody>& next) {
    const double cost = single_above_transition_base_cost(base_capture(env), x, current, m, tones);
    const auto neighbour = [](const std::optional<PitchAndMelody>& n) -> std::optional<TransitionNeighbour> {
        if (!n) return std::nullopt;
        return TransitionNeighbour{n->pitch, n->melody};
    };
    return single_above_neighbour_transition_key(cost, x, m, neighbour(previous), neighbour(next));
}

}  // namespace cantor::engine

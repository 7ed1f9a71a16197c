/*
 * Prices and proposes pitches for one voice above the melody. The candidate function gathers
 * pitches from several sources, filters them by the same ceiling, floor and scale that the note
 * cost enforces, then ranks and cuts them. The note cost judges a pitch against its melody note,
 * and the step cost judges the move between two neighbours. The allow_below flag must agree
 * between candidates and note cost, since it changes both the ceiling and the side of the melody
 * that is accepted.
 */
#include "engine/adapters/basic_triads/one_voice_above_transition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/chord_degree_clash_term.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_move_pitches.hpp"

namespace cantor::engine::one_voice_above_transition {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kMostCandidates = 24;
constexpr double kMelodyIntervals[] = {3, 4, 5, 7, 8, 9};

bool has_tones(const Tones& tones) { return tones && !tones->empty(); }
// An absent scale admits every class, but a present, empty one rejects them all.
bool in_scale(const TransitionRules& rules, double x) {
    return !rules.scale_classes || contains_value(*rules.scale_classes, pitch_class(x));
}

}  // namespace

double voice_leap_cost(double d) { return leap_shape_cost(3, d); }

double above_search_ceiling(const TransitionRules& rules) { return rules.upper_reference + 14.0; }

// The ceiling is the normal limit unless the voice needs room to escape: it may cross, is not
// above the melody, sits 1, 2 or 6 over it, or is a close non-chord tone. With the default rules
// and melody 72, a voice at 74 may search up to 110, one at 79 only up to 84.
double above_candidate_ceiling(const TransitionRules& rules, double r, double m, const Tones& tones, bool allow_below) {
    const double search = above_search_ceiling(rules);
    if (allow_below || !(r > m)) return search;
    const double g = r - m;
    if (g == 1.0 || g == 2.0 || g == 6.0) return search;
    if (g <= 5.0 && has_tones(tones) && !contains_value(*tones, pitch_class(r))) return search;
    return rules.limit;
}

double above_transition_note_cost(const TransitionRules& rules, double a, double r, double m, const Tones& tones,
                                  bool allow_below) {
    const double hi = above_candidate_ceiling(rules, r, m, tones, allow_below);
    if (!allow_below && a <= m) return kInf;
    if (a > hi || a < rules.inner_floor) return kInf;
    if (allow_below && a <= m - 12.0) return kInf;
    if (!in_scale(rules, a)) return kInf;
    const double h = std::fabs(a - m);
    double motion = 0.95 * std::fabs(a - r);
    const bool above = a > m;
    if (above && h <= 2.0) {
        if (!allow_below) return kInf;
        // A crossing voice may still sit this close above, but at a price that stacks with the
        // later ones: 2 above costs 7200 + 4600 + 3800 = 15600 before fit and motion.
        motion += 7200.0;
    }
    double cost = above ? 20.0 * interval_fit(h, {3, 4, 5, 7, 8, 9}) + motion + (h < 3.0 ? 4600.0 : 0.0)
                        : 32.0 * interval_fit(h, {7, 8, 9, 12}) + motion + 1200.0;
    if (h == 1.0 || h == 6.0) cost += above ? 3600.0 : 2300.0;
    else if (h == 2.0) cost += above ? 3800.0 : 2600.0;
    // The two wide-spacing charges overlap: 14 above the melody costs 640 + 140 * 3 = 1060 here
    // and 80 * 2 = 160 on the next line.
    if (above && h >= 12.0) cost += 640.0 + 140.0 * (h - 11.0);
    if (h > 12.0) cost += 80.0 * (h - 12.0);
    // Reached only when the ceiling was widened past the limit; 86 over a limit of 84 adds 8 + 4 *
    // 2 = 16.
    if (a > rules.limit) cost += 8.0 + 4.0 * (a - rules.limit);
    if (has_tones(tones)) cost += contains_value(*tones, pitch_class(a)) ? -18.0 : 46.0;
    static const std::vector<double> kNone;
    const std::vector<double>& chord = tones ? *tones : kNone;
    const std::optional<double> root = chord.size() >= 1 ? std::optional<double>(chord[0]) : std::nullopt;
    const std::optional<double> fifth = chord.size() >= 3 ? std::optional<double>(chord[2]) : std::nullopt;
    return cost + stack_clash_cost_optional(root, fifth, chord, a, r, m);
}

double above_transition_step_cost(double x, double y, double m1, double m2) {
    const double d = std::fabs(y - x), e = std::fabs(m2 - m1);
    double cost = voice_leap_cost(d);
    // An exact octave is charged far more than a slightly wider leap. With the melody moving 2, a
    // move of 12 adds 1800 + 220 + 72 = 2092 to the leap cost, and one of 14 adds 36 + 220 + 120 =
    // 376.
    if (d == 12.0) cost += 1800.0 + (e >= 10.0 ? 420.0 : 0.0);
    if (d >= 14.0) cost += 36.0 * (d - 13.0);
    if (d >= 12.0 && e <= 8.0) cost += 220.0;
    if (d > e + 7.0) cost += 24.0 * (d - e - 7.0);
    // Charged when the voice changes sides of the melody; a unison counts as being below.
    if ((y <= m2) != (x <= m1)) cost += 380.0;
    return cost;
}

std::vector<double> above_transition_candidates(const TransitionRules& rules, double p, double m, const Tones& tones,
                                                bool allow_below, std::optional<double> prev) {
    const double hi = above_candidate_ceiling(rules, p, m, tones, allow_below);
    std::vector<double> list;
    for_each_moved_pitch(p, prev, [&list](double x) { push_unique_value(list, x); });
    for (double u : kMelodyIntervals) {
        push_unique_value(list, m + u);
        if (allow_below) push_unique_value(list, m - u);
    }
    if (has_tones(tones)) {
        std::vector<double> anchors{p, m};
        if (prev) anchors.push_back(*prev);
        for (double s : anchors) {
            const double w = std::floor(s / 12.0);
            for (double c : *tones)
                for (double k = -3.0; k <= 3.0; k += 1.0) push_unique_value(list, 12.0 * (w + k) + c);
        }
    }
    // keep_above_candidates: inside the window, in the scale, over the melody (or less than an
    // octave under it where the voice may cross).
    std::vector<double> kept;
    for (double x : list)
        if (rules.inner_floor <= x && x <= hi && in_scale(rules, x) && (allow_below ? x > m - 12.0 : x > m))
            kept.push_back(x);
    // The fallback keeps the result from being empty. It is clamped to the window, the floor
    // winning over the ceiling, but is not tested against the scale: melody 82 with a ceiling of
    // 84 gives 84 rather than 86.
    if (kept.empty()) return {std::max(rules.inner_floor, std::min(allow_below ? m - 8.0 : m + 4.0, hi))};
    // above_candidate_order_key
    const BasicTriads1vAboveTransitionCapture key{m, p, prev, tones, rules.limit};
    // Ordering must come before the cut, so that the dropped candidates are the costliest.
    stable_order_by_cost(kept, [&](double x) { return basic_triads_1v_above_transition_candidate_cost(key, x); });
    if (kept.size() > kMostCandidates) kept.resize(kMostCandidates);
    return kept;
}

}  // namespace cantor::engine::one_voice_above_transition

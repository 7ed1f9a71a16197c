/*
 * Re-pitches a lone voice set above a melody, leaving note times and count untouched. A first pass
 * reads the incoming pitches, gives each note a plan (candidates, chord, melody pitch, permitted
 * side) and counts four kinds of trouble. If there is any, a whole-line optimisation weighs a cost
 * per note against a cost per move, and its line is written back when it gains enough. Up to two
 * sweeps then rework notes beside leaps of 16 semitones or more, using the same plans and costs
 * plus a steeper leap penalty. Plans must exist before any pitch is written, since they hold the
 * incoming pitches.
 */
#include "engine/adapters/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/gospel/gospel_one_voice_context.hpp"
#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"
#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

// Marks a forbidden pitch; the final sweep tests for it with isfinite.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A rival must be cheaper by more than this, so rounding noise can't displace the earlier choice.
constexpr double kTie = 0.000001;

// incoming_pitch keeps the pitch from before any edit, so the sweeps still charge for distance
// from the original line and not from the optimised one.
struct AboveNotePlan {
    std::vector<double> candidates;
    std::optional<std::vector<double>> chord;
    double melody = 0.0;
    double incoming_pitch = 0.0;
    bool may_go_below = false;
};

bool allowed_class(const GospelAboveLimits& limits, double p) {
    return !limits.allowed || contains_value(*limits.allowed, pitch_class(p));
}

// The chord must hold a value here; callers test that first.
bool on_chord(const std::optional<std::vector<double>>& chord, double p) {
    return contains_value(*chord, pitch_class(p));
}

// Below the melody the preferred distances start at 7 semitones, so thirds and fourths count as
// good spacing above it but not under it.
double target_distance(double e, bool below) {
    static const std::vector<double> kBelow{7, 8, 9, 12};
    static const std::vector<double> kAbove{3, 4, 5, 7, 8, 9, 12};
    return interval_fit(e, below ? kBelow : kAbove);
}

// A note above the melody keeps to that side when a consonant place above exists within reach.
bool may_go_below_melody(const GospelAboveLimits& limits, double n, double m, std::optional<double> prev) {
    const double top_ceiling = limits.ceiling;
    // The side is free when the note already sits on or under the melody, or when the melody is
    // within 4 semitones of the ceiling.
    if (!(n > m && m < top_ceiling - 4.0)) return true;
    // A melody close under the ceiling leaves little room, so the scan runs to the other limit.
    // With a ceiling of 84, that starts at melody 78.
    const double top = m < top_ceiling - 6.0 ? top_ceiling : limits.below_ceiling;
    for (double w = m + 1.0; w <= top; w += 1.0) {
        if (!allowed_class(limits, w)) continue;
        const double d = w - m;
        if (d < 3.0 || interval_remainder_in(d, {1, 2, 6, 10, 11})) continue;
        // When the previous note is an octave or more from the melody, a place counts only if it
        // is less than an octave from that note. With melody 60 and previous note 76, 63 is too
        // far (13) but 65 will do (11).
        if (prev && std::fabs(*prev - m) >= 12.0 && !(std::fabs(w - *prev) < 12.0)) continue;
        return false;
    }
    return true;
}

// Scans the whole range for the cheapest allowed pitch on a permitted side. Going up in semitones
// with a strict test, the lower of two equal pitches wins.
double fallback_pitch(const GospelAboveLimits& limits, double n, double m, bool may_go_below, double hi) {
    const double lo = limits.lo;
    std::optional<double> best;
    double best_cost = kInf;
    for (double w = lo; w <= hi; w += 1.0) {
        if (!allowed_class(limits, w)) continue;
        if (may_go_below ? !(w > m - 12.0 && w != m) : !(w > m)) continue;
        double cost = std::fabs(w - n);
        if (w > limits.ceiling) cost += 8.0 * (w - limits.ceiling);
        if (may_go_below && w < m) cost += 120.0;
        if (!best || cost < best_cost - kTie) {
            best = w;
            best_cost = cost;
        }
    }
    if (best) return *best;
    // Nothing passed, so a fixed distance from the melody is clamped into the range, without
    // consulting the allowed set. lo is applied last and wins over hi.
    return std::max(std::min(may_go_below ? m - 8.0 : m + 4.0, hi), lo);
}

}  // namespace

// Hard limits return infinity; everything else is a weighted sum that can be traded against
// motion. Under the melody the pitch must be less than an octave away.
double gospel_above_note_cost(const GospelAboveLimits& limits, double x, double incoming, double melody,
                              const std::optional<std::vector<double>>& chord, bool may_go_below) {
    const double m = melody;
    if (may_go_below) {
        if (x < limits.lo || x > limits.below_ceiling || x == m || x <= m - 12.0) return kInf;
    } else if (x < limits.lo || x <= m || x > limits.ceiling) {
        return kInf;
    }
    if (!allowed_class(limits, x)) return kInf;
    const bool below = may_go_below && x < m;
    const double e = std::fabs(x - m);
    double cost = 0.92 * std::fabs(x - incoming) + (below ? 28.0 : 16.0) * target_distance(e, below);
    // Going under is dear but possible, while a pitch less than 3 semitones above the melody costs
    // far more than any usual move could repay.
    if (below) cost += 620.0;
    else if (e < 3.0) cost += 4400.0;
    if (harsh_interval(e)) cost += below ? 1200.0 : 3200.0;
    else if (rough_interval(e)) cost += below ? 520.0 : 1800.0;
    // An octave above the melody adds 640, and 14 semitones adds 880.
    if (!below && e >= 12.0) cost += 520.0 + 120.0 * (e - 11.0);
    // Reached only when going below is permitted, because the other branch has already rejected
    // pitches over the ceiling. Two semitones over adds 36.
    if (x > limits.ceiling) cost += 12.0 * (x - limits.ceiling) + 12.0;
    // A non-chord tone costs more when it lies within 7 semitones of the melody: 400 against 220
    // above it, 140 against 80 below.
    if (chord && !chord->empty()) {
        if (on_chord(chord, x)) cost -= 10.0;
        else if (below) cost += 80.0 + (e <= 7.0 ? 60.0 : 0.0);
        else cost += 220.0 + (e <= 7.0 ? 180.0 : 0.0);
    }
    return cost;
}

double gospel_above_motion_cost(double a, double b, double ma, double mb) {
    const double d = std::fabs(b - a);
    double cost = leap_shape_cost(4, d);
    if (d == 12.0) cost += 260.0;
    // The leap surcharges stack: 16 semitones adds 252 here, while 20 adds 380 here and 300 on the
    // next line.
    if (d >= 16.0) cost += 220.0 + 32.0 * (d - 15.0);
    if (d >= 20.0) cost += 260.0 + 40.0 * (d - 19.0);
    if (d >= 12.0) {
        // A big leap is excused as far as the melody moves too, plus 8 semitones. A leap of 14
        // over a melody step of 2 pays 14 * 4 = 56.
        const double g = std::fabs(mb - ma) + 8.0;
        if (d > g) cost += 14.0 * (d - g);
    }
    // Charges for crossing the melody between two notes; a unison with it counts as below.
    if ((a <= ma) != (b <= mb)) cost += 120.0;
    if (a > ma && b > mb && d <= 4.0) cost -= 8.0;
    return cost;
}

// Jumps sharply at 12, 16 and 24 semitones: 11 costs 8.8, 12 costs 360, 15 costs 480 and 16 costs
// 1890. The sweeps add it on top of the motion cost.
double gospel_above_leap_penalty(double d) {
    if (d < 12.0) return 0.8 * d;
    if (d < 16.0) return 320.0 + 40.0 * (d - 11.0);
    if (d < 24.0) return 1800.0 + 90.0 * (d - 15.0);
    return 3200.0 + 120.0 * (d - 23.0);
}

void output_adapter_gospel_1v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::GospelVoicings || context.side_kind != Side::Above) return;
    if (count != 1 || voices.empty()) return;

    GospelAboveLimits limits;
    const auto& params = context.params_as<Gospel1vAboveTransitionParams>();
    limits.lo = params.floor;
    limits.below_ceiling = params.high_ceiling;
    limits.ceiling = context.bounds ? ceiling_for_side(*context.bounds, Side::Above) : 84.0;
    // A missing or empty scale leaves the set unset, which allows every pitch class.
    if (context.scale && !context.scale->empty()) limits.allowed = pitch_classes(*context.scale);
    static const std::vector<SlotToneRecord> kNoSlots;
    const std::vector<SlotToneRecord>& slots = context.tones ? *context.tones : kNoSlots;
    const std::vector<Note>& melody = *context.melody;
    std::vector<Note>& notes = voices[0].notes;
    const std::size_t n = notes.size();
    const double cb = limits.below_ceiling;
    const double top = limits.ceiling;

    std::vector<AboveNotePlan> plans;
    plans.reserve(n);
    int harsh = 0, close = 0, off_chord = 0, wide = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double pitch = notes[k].pitch;
        const double t = notes[k].start;
        // Still the incoming pitch of the previous note, as nothing is written during this loop.
        const std::optional<double> prev = k > 0 ? std::optional<double>(notes[k - 1].pitch) : std::nullopt;
        const double m = melody_reference_pitch(k, t, melody);
        const NoteChordContext chord_context = note_chord_context(t, slots, context.tonic);
        std::optional<std::vector<double>> chord;
        if (!chord_context.pitch_classes.empty()) chord = chord_context.pitch_classes;
        const bool may_go_below = may_go_below_melody(limits, pitch, m, prev);

        const double d = std::fabs(pitch - m);
        if (harsh_interval(d)) ++harsh;
        if (rough_interval(d)) ++close;
        if (chord && !on_chord(chord, pitch)) ++off_chord;
        // An exact octave does not count as wide.
        if (prev && std::fabs(pitch - *prev) > 12.0) ++wide;

        std::vector<double> raw{pitch};
        for (double s : kGospelCandidateSteps) {
            push_unique_value(raw, pitch + s);
            if (prev) push_unique_value(raw, *prev + s);
        }
        if (prev) push_unique_value(raw, *prev);
        for (double s : {3, 4, 5, 7, 8, 9, 12}) push_unique_value(raw, m + s);
        if (may_go_below)
            for (double s : {7, 8, 9, 12}) push_unique_value(raw, m - s);
        if (chord) {
            std::vector<double> anchors{pitch, m, m + 3, m + 4, m + 5, m + 7, m + 9};
            if (prev) anchors.push_back(*prev);
            for (double a : anchors)
                for (double q : *chord) append_octave_spread(raw, a, q);
        }
        const double hi = may_go_below ? cb : top;
        candidates_above_reference(raw, limits.lo, hi, limits.allowed, m, may_go_below);
        if (raw.empty()) {
            raw.push_back(fallback_pitch(limits, pitch, m, may_go_below, hi));
        } else {
            GospelAboveInputs inputs{m, pitch, prev, chord, top};
            gospel_above_candidate_order(raw, inputs);
            // The list is sorted best first, so the cut drops the weakest.
            if (raw.size() > 24) raw.resize(24);
        }
        // The incoming pitch goes in first even if the filter rejected it, so the existing line
        // stays among the choices. A plan thus holds up to 25 pitches.
        std::vector<double> candidates{pitch};
        for (double c : raw) push_unique_value(candidates, c);
        plans.push_back({std::move(candidates), chord, m, pitch, may_go_below});
    }

    if (n < 2 || (harsh == 0 && close == 0 && off_chord == 0 && wide == 0)) return;

    std::vector<std::vector<double>> lists;
    lists.reserve(n);
    for (const AboveNotePlan& p : plans) lists.push_back(p.candidates);
    const std::vector<double> current = collect_eighth_words(plans);
    const auto node_cost = [&](double x, std::size_t i) {
        const AboveNotePlan& p = plans[i];
        return gospel_above_note_cost(limits, x, p.incoming_pitch, p.melody, p.chord, p.may_go_below);
    };
    const auto transition = [&](double a, double b, std::size_t i, std::size_t k) {
        return gospel_above_motion_cost(a, b, plans[i].melody, plans[k].melody);
    };
    const SequenceOptimum result = optimize_sequence(lists, current, node_cost, transition);
    if (!result.path) return;
    const std::vector<double>& line = *result.path;
    // A line that had no move wider than an octave must not gain a leap of 16 or more; if it
    // would, the notes stay as they were.
    if (wide == 0) {
        for (std::size_t i = 1; i < n; ++i)
            if (std::fabs(line[i] - line[i - 1]) >= 16.0) return;
    }
    // Worse trouble lowers the gain needed: 10 with a harsh interval, 12 with a close or off-chord
    // note, 14 when wide moves are the sole complaint.
    const double required = harsh > 0 ? 10.0 : (close > 0 || off_chord > 0) ? 12.0 : 14.0;
    if (!(result.improvement >= required)) return;
    for (std::size_t i = 0; i < n; ++i) notes[i].pitch = line[i];

    // Each note sees its left neighbour as already changed in this pass. The second pass lets
    // earlier notes respond to later changes, and is skipped after a pass that changed nothing.
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t k = 0; k < n; ++k) {
            const double c = notes[k].pitch;
            const bool has_prev = k > 0;
            const bool has_next = k + 1 < n;
            const double prev = has_prev ? notes[k - 1].pitch : 0.0;
            const double next = has_next ? notes[k + 1].pitch : 0.0;
            if (!((has_prev && std::fabs(c - prev) >= 16.0) || (has_next && std::fabs(next - c) >= 16.0))) continue;
            const AboveNotePlan& p = plans[k];
            const double m = p.melody;
            const auto cost = [&](double x) {
                double total = gospel_above_note_cost(limits, x, p.incoming_pitch, m, p.chord, p.may_go_below);
                if (has_prev)
                    total += gospel_above_motion_cost(prev, x, plans[k - 1].melody, m) +
                             gospel_above_leap_penalty(std::fabs(x - prev));
                if (has_next)
                    total += gospel_above_motion_cost(x, next, m, plans[k + 1].melody) +
                             gospel_above_leap_penalty(std::fabs(next - x));
                return total;
            };
            // The current pitch is the one to beat. If its own cost is infinite, the first
            // permitted pitch replaces it.
            double best = c;
            double best_cost = cost(c);
            const double hi = p.may_go_below ? cb : top;
            // Tries every semitone step in the range, not just the plan's candidates.
            for (double x = limits.lo; x <= hi; x += 1.0) {
                if (!std::isfinite(gospel_above_note_cost(limits, x, p.incoming_pitch, m, p.chord, p.may_go_below)))
                    continue;
                double total = cost(x);
                // Discourages moving to a spot within 5 semitones above the melody when going
                // below is permitted. The current pitch was scored without this charge, so staying
                // put is favoured.
                if (p.may_go_below && x > m && m <= top - 1.0 && x - m <= 5.0) total += 220.0;
                if (best_cost > total + kTie) {
                    best = x;
                    best_cost = total;
                }
            }
            if (best != c) {
                notes[k].pitch = best;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

}  // namespace cantor::engine

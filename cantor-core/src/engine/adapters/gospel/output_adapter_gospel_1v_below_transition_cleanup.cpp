/*
 * Re-pitches one voice under the melody as a whole line. A first pass over the notes builds a plan
 * for each from the untouched input: the melody pitch above it, its chord and the pitches it may
 * take. A sequence optimizer then picks one pitch per plan, weighing how well a pitch sits against
 * how far the line moves. The result is tallied beside the old line and written back in one go at
 * the end, so a refusal at any point leaves the voice as it came in.
 */
#include "engine/adapters/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool allowed_class(const std::optional<std::vector<double>>& allowed, double p) {
    return !allowed || contains_value(*allowed, pitch_class(p));
}

// Distances under the melody that the voice aims for; the candidate builder seeds the same five,
// so the two lists belong together.
double target_distance(double d) {
    static const std::vector<double> kTargets{5, 7, 9, 12, 14};
    return interval_fit(d, kTargets);
}

// A NaN ceiling means no ceiling, which leaves just the rule of staying a semitone or more under
// the melody: melody 60 with ceiling 84 gives 59.
double upper_limit(const GospelBelowLimits& limits, double m) {
    return std::isnan(limits.ceiling) ? m - 1.0 : std::min(m - 1.0, limits.ceiling);
}

}  // namespace

// The raised floors hold for a band of melody pitches; above 60 the plain lower limit returns.
// With lower = 36, melody 50 gives 37, 58 gives 39 and 64 gives 36 again.
double gospel_below_floor(const GospelBelowLimits& limits, double m) {
    if (m <= 44.0) return limits.lower;
    if (m <= 52.0) return std::max(limits.lower, 37.0);
    if (m <= 60.0) return std::max(limits.lower, 39.0);
    return limits.lower;
}

double gospel_below_note_cost(const GospelBelowLimits& limits, double x, const BelowNotePlan& plan) {
    const double m = plan.melody;
    if (x >= m || x < gospel_below_floor(limits, m) || x > upper_limit(limits, m) ||
        !allowed_class(limits.allowed, x))
        return kInf;
    const double d = m - x;
    double cost = 0.95 * std::fabs(x - plan.incoming_pitch) + 20.0 * target_distance(d);
    // Closeness charges add up: a distance of 2 pays 1700 here and then either the harsh charge or
    // the 1300 after it.
    if (d < 3.0) cost += 1700.0;
    if (harsh_interval(d)) cost += 2800.0;
    else if (d <= 8.0 && interval_remainder_in(d, {2, 10})) cost += 1300.0;
    if (d > 18.0) cost += 18.0 * (d - 18.0);
    const double pc = pitch_class(x);
    // A chord tone is 50 points better than another pitch. The root earns 16 more on beats 0 and 2
    // of a four-beat span and 8 elsewhere, so a listed root at start 6.0 totals -24 here, and at
    // start 5.0 it totals -16.
    cost += contains_value(plan.chord.pitch_classes, pc) ? -8.0 : 42.0;
    if (plan.chord.root && pc == *plan.chord.root) {
        const double beat = std::fmod(plan.start, 4.0);
        cost -= beat == 0.0 || beat == 2.0 ? 16.0 : 8.0;
    } else if (plan.chord.fifth && pc == *plan.chord.fifth) {
        cost -= 4.0;
    }
    return cost;
}

double gospel_below_motion_cost(double a, double b, double ma, double mb) {
    const double d = std::fabs(b - a);
    double cost = leap_shape_cost(2, d);
    if (d == 12.0) cost += 320.0;
    // A leap of an octave or more is measured against the melody's own move plus 7: a leap of 14
    // while the melody moves 2 has an allowance of 9 and is charged 18 * 5 = 90.
    if (d >= 12.0) {
        const double g = std::fabs(mb - ma) + 7.0;
        if (d > g) cost += 18.0 * (d - g);
    }
    if (d <= 4.0) cost -= 8.0;
    return cost;
}

// Counts what the acceptance test compares, without weights. A leap of exactly 12 raises both leap
// counts, and an interval wider than 8 semitones is left out of the harsh and second counts.
IntervalTally below_interval_tally(const std::vector<double>& pitches, const std::vector<BelowNotePlan>& plans,
                                   const std::optional<std::vector<double>>& allowed) {
    IntervalTally t;
    for (std::size_t i = 0; i < pitches.size() && i < plans.size(); ++i) {
        const double v = pitches[i];
        const double c = plans[i].melody;
        const double e = std::fabs(v - c);
        if (v >= c) ++t.at_or_above;
        if (e <= 8.0) {
            const double s = std::fmod(e, 12.0);
            if (s == 1.0 || s == 6.0 || s == 11.0) ++t.harsh;
            if (s == 2.0 || s == 10.0) ++t.second_or_seventh;
        }
        if (allowed && !contains_value(*allowed, pitch_class(v))) ++t.off_allowed;
        if (!contains_value(plans[i].chord.pitch_classes, pitch_class(v))) ++t.off_chord;
        if (i > 0) {
            const double f = std::fabs(v - pitches[i - 1]);
            if (f >= 12.0) ++t.wide_leaps;
            if (f == 12.0) ++t.octave_leaps;
        }
    }
    return t;
}

void output_adapter_gospel_1v_below_transition_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::GospelVoicings || context.side_kind != Side::Below) return;
    if (count != 1 || voices.empty()) return;
    if (!context.tones || context.tones->empty()) return;

    GospelBelowLimits limits;
    limits.lower = context.params_as<Gospel1vBelowTransitionParams>().floor;
    limits.ceiling = context.bounds ? ceiling_for_side(*context.bounds, Side::Below) : 84.0;
    // An empty scale must leave the list unset: a present but empty list would forbid every pitch.
    if (context.scale && !context.scale->empty()) limits.allowed = pitch_classes(*context.scale);
    const std::vector<Note>& melody = *context.melody;
    std::vector<Note>& notes = voices[0].notes;
    const std::size_t n = notes.size();

    std::vector<BelowNotePlan> plans;
    plans.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double pitch = notes[k].pitch;
        const double t = notes[k].start;
        const std::optional<double> prev = k > 0 ? std::optional<double>(notes[k - 1].pitch) : std::nullopt;
        const std::optional<double> next = k + 1 < n ? std::optional<double>(notes[k + 1].pitch) : std::nullopt;
        const double m = melody_reference_pitch(k, t, melody);
        NoteChordContext chord = note_chord_context(t, *context.tones, context.tonic);
        const double d = std::fabs(pitch - m);
        // A held note is offered nothing but its own pitch. The melody jump test reads the
        // previous plan, which exists because the loop adds a plan for each note, held or not.
        // Example: 53 under melody 60, a chord tone reached from 55, is held if the melody moved
        // less than 10 and the class is allowed.
        const bool held = pitch < m && contains_value(chord.pitch_classes, pitch_class(pitch)) &&
                          !(d <= 8.0 && interval_remainder_in(d, {1, 2, 6, 10, 11})) &&
                          !(prev && std::fabs(pitch - *prev) >= 12.0) &&
                          !(k > 0 && std::fabs(m - plans[k - 1].melody) >= 10.0) &&
                          allowed_class(limits.allowed, pitch);
        // The incoming pitch goes in first and skips the filter below, so staying put remains on
        // offer even outside the limits; a freed note has at most 25 candidates.
        std::vector<double> candidates{pitch};
        if (!held) {
            std::vector<double> raw{pitch};
            for (double s : kGospelCandidateSteps) {
                push_unique_value(raw, pitch + s);
                if (prev) push_unique_value(raw, *prev + s);
                if (next) push_unique_value(raw, *next + s);
            }
            if (prev) push_unique_value(raw, *prev);
            if (next) push_unique_value(raw, *next);
            for (double s : {5, 7, 9, 12, 14}) {
                push_unique_value(raw, m - s);
                push_unique_value(raw, m - s - 12.0);
            }
            std::vector<double> anchors{pitch, m - 4, m - 5, m - 7, m - 9};
            if (prev) anchors.push_back(*prev);
            if (next) anchors.push_back(*next);
            for (double a : anchors) {
                for (double q : chord.pitch_classes) append_octave_spread(raw, a, q);
                if (chord.root) append_octave_spread(raw, a, *chord.root);
                if (chord.fifth) append_octave_spread(raw, a, *chord.fifth);
            }
            const double floor = gospel_below_floor(limits, m);
            const double upper = upper_limit(limits, m);
            // Filtering comes before ordering and cutting, so none of the 24 places goes to a
            // forbidden pitch.
            std::erase_if(raw, [&](double x) {
                return !(floor <= x && x <= upper && x < m && allowed_class(limits.allowed, x));
            });
            GospelBelowInputs inputs{m, pitch, prev, next, chord.pitch_classes};
            gospel_below_candidate_order(raw, inputs);
            if (raw.size() > 24) raw.resize(24);
            for (double c : raw) push_unique_value(candidates, c);
        }
        plans.push_back({std::move(candidates), std::move(chord), m, t, pitch});
    }

    if (n < 2) return;
    std::vector<std::vector<double>> lists;
    std::vector<double> current;
    for (const BelowNotePlan& p : plans) {
        lists.push_back(p.candidates);
        current.push_back(p.incoming_pitch);
    }
    const auto node_cost = [&](double x, std::size_t i) { return gospel_below_note_cost(limits, x, plans[i]); };
    const auto transition = [&](double a, double b, std::size_t i, std::size_t k) {
        return gospel_below_motion_cost(a, b, plans[i].melody, plans[k].melody);
    };
    const SequenceOptimum result = optimize_sequence(lists, current, node_cost, transition);
    if (!result.path) return;
    const IntervalTally before = below_interval_tally(current, plans, limits.allowed);
    const IntervalTally after = below_interval_tally(*result.path, plans, limits.allowed);
    if (after.harsh > before.harsh || after.second_or_seventh > before.second_or_seventh ||
        after.at_or_above > before.at_or_above || after.off_allowed > before.off_allowed ||
        after.off_chord > before.off_chord || after.wide_leaps > before.wide_leaps)
        return;
    // Octave leaps count as a gain when they fall but are no veto when they rise: a leap of 15
    // turned into 12 leaves the wide leaps equal, so some other count has to improve.
    const bool better = after.harsh < before.harsh || after.second_or_seventh < before.second_or_seventh ||
                        after.at_or_above < before.at_or_above || after.off_allowed < before.off_allowed ||
                        after.off_chord < before.off_chord || after.wide_leaps < before.wide_leaps ||
                        after.octave_leaps < before.octave_leaps;
    // The negated comparison refuses a NaN improvement too.
    if (!better || !(result.improvement >= 10.0)) return;
    for (std::size_t i = 0; i < n; ++i) notes[i].pitch = (*result.path)[i];
}

}  // namespace cantor::engine

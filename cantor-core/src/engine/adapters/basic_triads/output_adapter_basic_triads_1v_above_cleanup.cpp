/*
 * Walks the single voice above the melody from left to right and rewrites pitches in place. A note
 * is first tested for a bad position against the melody or chord, with exceptions that hold it
 * where it is; a note that fails gets a ranked pool of pitches, each is priced, and the cheapest
 * is written if it saves enough. The floor, ceiling and scale are fixed once per run and shared by
 * the pool and the cost. Because writing is immediate, a note sees its left neighbour as already
 * changed and its right one as it came in.
 */
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_cleanup.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/basic_triads/chord_degree_clash_term.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

// Preferred distances over the melody; they shape the cost and also supply pool entries and
// anchors for chord tones.
const std::vector<double> kNear{3, 4, 5, 7, 8, 9, 12};

// A chord that is present but empty counts as none here.
bool has_chord(const std::optional<std::vector<double>>& q) { return q && !q->empty(); }
// An absent set admits every pitch, a present but empty one admits none.
bool in_optional(const std::optional<std::vector<double>>& set, double x) {
    return !set || contains_value(*set, pitch_class(x));
}
// Takes a distance to the melody reduced mod 12, not the class of a pitch.
bool dissonant_class(double m) { return m == 1.0 || m == 2.0 || m == 6.0 || m == 10.0 || m == 11.0; }

double upper_limit(const BasicTriadsAboveRun& run, double S, bool widened) {
    if (!widened) return run.ceiling;
    const double base = run.high_base + 14.0;
    if (S < 95.0) return base;
    // The reach follows the melody by 9 but stops at 108, and matters only where it exceeds the
    // base. With a high base of 84 the base limit is 98, and a melody of 97 lifts it to 106; with
    // the default of 96 the limit stays at 110.
    const double reach = S + 9.0 < 108.0 ? S + 9.0 : 108.0;
    return reach > base ? reach : base;
}

// Some candidate above the melody lies within an octave of both neighbours (and passes `extra`).
template <typename Extra>
bool reachable_above(const std::vector<double>& candidates, double S, std::optional<double> prev,
                     std::optional<double> next, Extra extra) {
    // A missing neighbour sets no limit, and an exact octave is already too far.
    for (double x : candidates) {
        if (x > S && (!prev || std::fabs(x - *prev) < 12.0) && (!next || std::fabs(x - *next) < 12.0) && extra(x))
            return true;
    }
    return false;
}

}  // namespace

// R is the note's present pitch, from which movement is charged, and S the melody. For S = 72, R =
// 73 and {0, 4, 7}, x = 76 pays 3.45 for moving and gains 36 and 10, giving -42.55 before the
// interval fit and the clash term.
double basic_triads_1v_above_cost(const BasicTriadsAboveRun& run, double x, double R, double S,
                                  const std::optional<std::vector<double>>& chord, bool widened) {
    if (x <= S || x > upper_limit(run, S, widened) || x < run.floor || !in_optional(run.scale, x))
        return std::numeric_limits<double>::infinity();
    const double D = x - S;
    const double d = std::fabs(D);
    const double m = std::fmod(d, 12.0);
    const bool chord_tone = has_chord(chord) && contains_value(*chord, pitch_class(x));
    double cost = 28.0 * interval_fit(d, kNear) + 1.15 * std::fabs(x - R);
    if (has_chord(chord)) cost += chord_tone ? -36.0 : 84.0;
    if (d <= 8.0 && (m == 1.0 || m == 6.0 || m == 11.0)) cost += 1800.0;
    if (d <= 8.0 && (m == 2.0 || m == 10.0)) cost += 540.0;
    if (D < 3.0) cost += 1400.0;
    // Reached only with the widened limit. Three over the ceiling costs a chord tone 48 and
    // another pitch 234.
    if (x > run.ceiling) cost += chord_tone ? (x - run.ceiling) * 8.0 + 24.0 : (x - run.ceiling) * 18.0 + 180.0;
    // Steep enough to discourage floating: 14 over the melody costs 140.
    if (d > 12.0) cost += (d - 12.0) * 70.0;
    if (m == 0.0 || m == 3.0 || m == 4.0 || m == 5.0 || m == 7.0 || m == 8.0 || m == 9.0) cost -= 10.0;
    const std::vector<double> none;
    const std::vector<double>& list = chord ? *chord : none;
    // The chord's order is read as root, third, fifth, so a chord of two classes passes no fifth
    // to the clash term.
    const std::optional<double> root = !list.empty() ? std::optional<double>(list[0]) : std::nullopt;
    const std::optional<double> fifth = list.size() >= 3 ? std::optional<double>(list[2]) : std::nullopt;
    return cost + stack_clash_cost_optional(root, fifth, list, x, R, S);
}

std::vector<double> basic_triads_1v_above_candidates(const BasicTriadsAboveRun& run, double R, double S,
                                                     const std::optional<std::vector<double>>& chord, bool widened) {
    const double U = upper_limit(run, S, widened);
    std::vector<double> pool;
    push_unique_value(pool, R);
    for (double k : {-17, -14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 14, 17})
        push_unique_value(pool, R + k);
    for (double k : kNear) push_unique_value(pool, S + k);
    if (has_chord(chord)) {
        std::vector<double> anchors{R};
        for (double k : kNear) anchors.push_back(S + k);
        for (double a : anchors) {
            // Five octaves are tried around each anchor: 76 lies in octave 6, so class 7 gives 55,
            // 67, 79, 91 and 103.
            const double o = std::floor(a / 12.0);
            for (double c : *chord) {
                for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(pool, pitch_class(c) + 12.0 * (o + k));
            }
        }
    }
    keep_candidates_where(pool, [&](double x) { return run.floor <= x && x <= U && x > S && in_optional(run.scale, x); });
    // This R has not passed the filter, so its cost may be infinite; the caller then finds nothing
    // better and leaves the note.
    if (pool.empty()) return {R};
    const NearestConsonantCapture order{S, R, run.ceiling, chord};
    stable_order_by_cost(pool, [&](double x) { return nearest_consonant_interval_distance(order, x); });
    // Cut after ranking, so the lowest-ranked pitches are the ones lost.
    if (pool.size() > 18) pool.resize(18);
    return pool;
}

void output_adapter_basic_triads_1v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    // The melody and the bounds are dereferenced below, so both must be present.
    if (context.style != StyleId::BasicTriads || context.side_kind != Side::Above || count != 1 || voices.empty() ||
        !context.melody || context.melody->empty() || !context.bounds)
        return;
    BasicTriadsAboveRun run;
    const auto& params = context.params_as<BasicTriads1vAboveParams>();
    run.floor = params.floor;
    run.high_base = params.high_base;
    run.ceiling = ceiling_for_side(*context.bounds, Side::Above);
    if (context.scale && !context.scale->empty()) run.scale = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<Note>& melody = *context.melody;
    std::vector<Note>& notes = voices[0].notes;
    const bool several = notes.size() >= 2;

    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double R = notes[i].pitch;
        const double S = melody_pitch_at(melody, i, notes[i].start);
        const double d = std::fabs(R - S);
        const double m = std::fmod(d, 12.0);
        // Read from the line being rewritten, so an earlier change already shows here.
        const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
        const std::optional<double> next =
            i + 1 < notes.size() ? std::optional<double>(notes[i + 1].pitch) : std::nullopt;
        std::optional<std::vector<double>> chord;
        if (context.tones) chord = numeral_or_tones_chord_at(*context.tones, notes[i].start, tonic);

        bool reconsider = false;
        if (R <= S) {
            // A note under the melody may stay if it is consonant, in scale and chord, and nothing
            // above is within reach of its neighbours. With melody 90, note 86 and previous note
            // 76, anything above 90 is at least 15 from 76, so 86 can be held. A lone note has no
            // neighbours and is not held.
            const bool held = d >= 3.0 && !dissonant_class(m) && in_optional(run.scale, R) && in_optional(chord, R) &&
                              several &&
                              !reachable_above(basic_triads_1v_above_candidates(run, R, S, chord, true), S, prev, next,
                                               [](double) { return true; });
            reconsider = !held;
        } else if ((d <= 8.0 && dissonant_class(m)) || R - S > 12.0) {
            reconsider = true;
        } else if (chord && !contains_value(*chord, pitch_class(R)) && d <= 5.0) {
            const bool octave_from_neighbour = (prev && std::fabs(R - *prev) == 12.0) ||
                                               (next && std::fabs(*next - R) == 12.0);
            // An off-chord note is held only over the ceiling and an exact octave from a
            // neighbour, when no other chord tone can be reached.
            const bool hold = d >= 3.0 && d <= 9.0 && !dissonant_class(m) && R > run.ceiling &&
                              in_optional(run.scale, R) && several && octave_from_neighbour &&
                              !reachable_above(basic_triads_1v_above_candidates(run, R, S, chord, true), S, prev, next,
                                               [&](double x) { return x != R && in_optional(chord, x); });
            reconsider = !hold;
        }
        if (!reconsider) continue;

        // Near the top the normal ceiling leaves little room: with a ceiling of 84, a note from 81
        // or a melody from 78 opens the wider limit.
        const bool widened = R <= S || R >= run.ceiling - 3.0 || S >= run.ceiling - 6.0;
        // Infinite for a note at or under the melody, so any finite candidate then clears the
        // margin.
        const double own = basic_triads_1v_above_cost(run, R, R, S, chord, widened);
        double best = R, best_cost = own;
        for (double x : basic_triads_1v_above_candidates(run, R, S, chord, widened)) {
            const double cost = basic_triads_1v_above_cost(run, x, R, S, chord, widened);
            // The small allowance keeps the earlier choice when costs are equal but for rounding.
            if (cost + 0.000001 < best_cost) {
                best = x;
                best_cost = cost;
            }
        }
        const double margin = widened && best > run.ceiling ? 10.0 : 12.0;
        // Testing for a change first also avoids subtracting infinity from infinity when nothing
        // finite was found.
        if (best != R && own - best_cost >= margin) notes[i].pitch = best;
    }
}

}  // namespace cantor::engine

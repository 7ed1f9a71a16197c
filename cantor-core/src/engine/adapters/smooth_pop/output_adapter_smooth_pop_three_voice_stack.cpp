/*
 * Replaces the pitches of two upper voices and one lower voice at slots where the stack leaves the
 * scale or holds a harsh distance. The driver tests each slot for such a trigger, builds a ranked
 * candidate list per voice and prices every ordered combination against the current stack.
 * Candidate order only decides which pitches survive the cut to 12; the stack cost makes the final
 * choice. A slot is rewritten only when the saving is large enough.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_stack.hpp"

#include <cmath>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

bool in_scale(const std::optional<std::vector<double>>& scale, double x) {
    return !scale || contains_value(*scale, pitch_class(x));
}

double positive(double x) { return x > 0.0 ? x : 0.0; }

// Penalties of a distance of exactly 1, 6 or 2 semitones.
double rub(double d, double one, double six, double two) {
    // At most one charge applies. A distance of 0 costs nothing here, so the stack cost charges
    // unisons separately.
    return d == 1.0 ? one : d == 6.0 ? six : d == 2.0 ? two : 0.0;
}

}  // namespace

double three_voice_stack_candidate_order(double v, double x, double m, const std::vector<double>& triad, bool below) {
    double key = std::fabs(v - x) + (contains_value(triad, pitch_class(v)) ? 0.0 : 10.0);
    // The side term pushes back pitches too near the melody. With the melody at 72, a lower voice
    // at 70 adds 8 x 2 = 16 and one at 68 adds nothing; an upper voice at 74 adds 10 and one at 75
    // nothing.
    key += below ? 8.0 * positive(v - m + 4.0) : 10.0 * positive(m - v + 3.0);
    return key;
}

std::vector<double> three_voice_stack_candidates(const AdapterContext& context,
                                                 const std::optional<std::vector<double>>& scale, std::size_t voice,
                                                 double x, double m, const std::vector<double>& triad, bool below) {
    const double floor = lowest_or_common_floor(context, voice, context.params_as<SmoothPopThreeVoiceStackParams>().common_floor);
    // The bounds are dereferenced without a test, so a caller must have checked them first, as the
    // pass does.
    const double ceiling = below ? context.bounds->below_ceiling : context.bounds->above_ceiling;
    std::vector<double> raw;
    push_unique_value(raw, x);
    for (double d : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) push_unique_value(raw, x + d);
    const std::vector<double> anchors = below ? std::vector<double>{x, m - 4, m - 7, m - 10}
                                              : std::vector<double>{x, m + 3, m + 6, m + 9};
    for (double a : anchors) {
        const double g = std::floor(a / 12.0);
        for (double q : triad) {
            // The tones are added to the octave as they are, so triad must hold pitch classes from
            // 0 up to 12, not full pitches. An anchor of 68 gives octave 5, and tone 7 then lands
            // on 43, 55, 67, 79 and 91.
            for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(raw, 12.0 * (g + k) + q);
        }
    }
    keep_candidates_where(raw, [&](double v) {
        return floor <= v && v <= ceiling && (below ? v < m : v > m) && in_scale(scale, v);
    });
    // The current pitch comes back even if it fails the tests above, so the pass checks the side
    // of each candidate again.
    if (raw.empty()) return {x};
    stable_order_by(raw, [&](double a, double b) {
        return three_voice_stack_candidate_order(a, x, m, triad, below) <
               three_voice_stack_candidate_order(b, x, m, triad, below);
    });
    // Three full lists give 12 x 12 x 12 = 1728 stacks, each priced from scratch, so raising the
    // cap is costly.
    if (raw.size() > 12) raw.resize(12);
    return raw;
}

double three_voice_stack_cost(const std::optional<std::vector<double>>& scale, const PitchStack& stack,
                              const PitchStack& current, double m, const std::vector<double>& triad) {
    const double a = stack[0], b = stack[1], c = stack[2];
    const std::vector<double> sounding = distinct_pitch_classes(std::vector<double>{a, b, c});
    double cost = 0.0;
    for (double t : triad) {
        if (!contains_value(sounding, pitch_class(t))) cost += 90.0;
    }
    cost += 1.2 * (std::fabs(a - current[0]) + std::fabs(b - current[1]) + std::fabs(c - current[2]));
    for (double v : stack) {
        if (!in_scale(scale, v)) cost += 1100.0;
        if (!contains_value(triad, pitch_class(v))) cost += 140.0;
    }
    if (a <= m) cost += 1600.0;
    if (b <= m) cost += 1600.0;
    if (c >= m) cost += 1600.0;
    // A lower voice at or over the melody also meets this test and pays 1600 + 500.
    if (m - c < 3.0) cost += 500.0;
    for (double v : {a, b}) {
        const double d = std::fabs(v - m);
        cost += rub(d, 980.0, 820.0, 260.0);
        if (v >= 77.0 && d <= 4.0) cost += 160.0;
    }
    cost += rub(std::fabs(c - m), 760.0, 620.0, 200.0);
    if (a == b) cost += 900.0;
    cost += rub(std::fabs(a - b), 980.0, 760.0, 260.0);
    if (a == c) cost += 900.0;
    if (b == c) cost += 900.0;
    cost += rub(std::fabs(a - c), 240.0, 170.0, 120.0) + rub(std::fabs(b - c), 240.0, 170.0, 120.0);
    // The spread is signed, so a swapped pair meets each upper limit below whatever its width.
    // With a = 76 and b = 72 it is -4, and the pair pays 1500 + 420 + 240.
    const double spread = b - a;
    if (!(b > a)) cost += 1500.0;
    if (spread <= 2.0) cost += 420.0;
    if ((a > b ? a : b) >= 74.0 && spread <= 3.0) cost += 240.0;
    // For an ordered pair only 1 and 2 can match, as the spread is at most 6. A whole tone such as
    // 67 and 69 then pays 260 for the rub, 420 and 260, or 940 in all.
    if (spread <= 6.0 && interval_remainder_in(std::fabs(spread), {1.0, 2.0, 10.0, 11.0})) cost += 260.0;
    return cost;
}

void output_adapter_smooth_pop_three_voice_stack(std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context) {
    if (count != 3 || voices.size() < 3 || !context.melody || context.melody->empty() || !context.labels ||
        context.labels->empty() || context.side_kind == Side::None || !context.bounds)
        return;
    const Side side = context.side_kind;
    if (upper_voice_count(context, 3.0) != 2.0 || (side != Side::Above && side != Side::Both)) return;

    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = *context.scale;
    const LabelChordIndex chords(*context.labels, context.tonic.value_or(0.0));
    std::size_t n = voices[0].notes.size();
    for (std::size_t k = 1; k < 3; ++k) n = voices[k].notes.size() < n ? voices[k].notes.size() : n;

    for (std::size_t i = 0; i < n; ++i) {
        const PitchStack current{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        const double t = voices[0].notes[i].start;
        const double m = melody_note_for(*context.melody, i, t)->pitch;
        const auto chord = chords.at(t);
        if (!chord) continue;
        const std::vector<double>& triad = chord->tones;
        // Only scale misses, distances of 1 or 6 from the melody and an upper pair 1, 2 or 6 apart
        // start the search. A missing chord tone affects the price but does not trigger it.
        bool trigger = false;
        for (double p : current) trigger = trigger || !in_scale(scale, p);
        for (double p : current) trigger = trigger || std::fabs(p - m) == 1.0 || std::fabs(p - m) == 6.0;
        const double upper = std::fabs(current[1] - current[0]);
        trigger = trigger || upper == 1.0 || upper == 2.0 || upper == 6.0;
        if (!trigger) continue;

        const auto c0 = three_voice_stack_candidates(context, scale, 0, current[0], m, triad, false);
        const auto c1 = three_voice_stack_candidates(context, scale, 1, current[1], m, triad, false);
        const auto c2 = three_voice_stack_candidates(context, scale, 2, current[2], m, triad, true);
        const double own = three_voice_stack_cost(scale, current, current, m, triad);
        double best = own;
        PitchStack chosen = current;
        for (double a : c0) {
            if (a <= m) continue;
            for (double b : c1) {
                // Requiring b over a keeps the upper voices in order and rules out a unison
                // between them.
                if (b <= a) continue;
                for (double c : c2) {
                    if (c >= m) continue;
                    const double cost = three_voice_stack_cost(scale, {a, b, c}, current, m, triad);
                    if (best > cost + 0.000001) {
                        best = cost;
                        chosen = {a, b, c};
                    }
                }
            }
        }
        // The saving must reach 30: from a cost of 1000, a stack at 970 is written and one at 975
        // is not.
        if (chosen != current && own - best >= 30.0) {
            for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = chosen[k];
        }
    }
}

}  // namespace cantor::engine

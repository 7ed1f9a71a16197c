// The clean-up runs its passes one after the other, each over every slot in order, each seeing
// the pitches the earlier ones wrote. A slot is note i of both voices; the melody note is the one
// at index i, or the nearest by start past the melody's end.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/basic_triads/above_cleanup_pairs.hpp"
#include "engine/adapters/basic_triads/above_cleanup_slot_passes.hpp"
#include "engine/adapters/basic_triads/slot_chord_summary.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

using namespace two_above;

namespace {

// Scores closer than this count as equal, so rounding noise cannot replace a pair.
constexpr double kTie = 0.000001;
using Cleanup = AboveCleanupSlots;

// The comparison is exact, so a pitch between two semitones matches only a chord entry with the
// same fraction. An empty chord has no chord tones.
bool is_chord_tone(const SlotChordSummary& c, double pitch) {
    return std::find(c.pitch_classes.begin(), c.pitch_classes.end(), pitch_class(pitch)) != c.pitch_classes.end();
}

bool outside_scale(const AboveCleanupEnvironment& env, double pitch) {
    // Without a scale no pitch counts as outside, which switches the scale test off in the slot
    // repair.
    if (!env.scale_pitch_classes) return false;
    const std::vector<double>& s = *env.scale_pitch_classes;
    return std::find(s.begin(), s.end(), pitch_class(pitch)) == s.end();
}

// Insertion sort for short lists, the shared stable merge above; either keeps ties in order.
template <typename Before>
void rank_indices(std::vector<std::size_t>& ranked, Before before) {
    // The comparison must be strict: before(a, b) has to be false for equal items, or the
    // insertion loop would move them past each other and lose the stable order.
    if (ranked.size() > 20) {
        stable_order_by(ranked, before);
        return;
    }
    for (std::size_t i = 1; i < ranked.size(); ++i) {
        const std::size_t item = ranked[i];
        std::size_t j = i;
        while (j > 0 && before(item, ranked[j - 1])) {
            ranked[j] = ranked[j - 1];
            --j;
        }
        ranked[j] = item;
    }
}

// Ranked pairs per slot; the sequence optimiser picks one per slot only when the voices leap an
// octave or spread too wide over a low melody somewhere, and its choice must win by 24.
void revoice_pair_sequence(Cleanup& c) {
    // A melody above this line is treated as high, because fewer than 9 semitones are left between
    // it and the ceiling. The low-melody tests below do not apply there.
    const double h = c.env.pitch_ceiling - 9.0;
    std::vector<SlotPairOptions> records;
    std::optional<PitchPair> previous;
    std::vector<PitchPair> pairs;
    std::vector<double> scores;
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < c.slots; ++i) {
        const double m = c.melody_at(i);
        const double u0 = c.lower(i), u1 = c.upper(i);
        SlotChordSummary chord = c.chord_at(i);
        // A slot without a chord is left out and does not update previous, so a leap is measured
        // from the last slot that had a chord.
        if (chord.pitch_classes.empty()) continue;
        const bool leap =
            previous && (std::fabs(u0 - previous->first) >= 12.0 || std::fabs(u1 - previous->second) >= 12.0);
        const bool low_spread = m <= h && m <= 60.0 && (u0 - m > 12.0 || u1 - m > 17.0);
        // A slot is weak when a voice is off the chord, or when the melody itself is off the chord
        // and a voice sits no more than 2 semitones above it. A voice under the melody also meets
        // that last test, as the difference is negative.
        const bool weak = !is_chord_tone(chord, u0) || !is_chord_tone(chord, u1) ||
                          (m <= h && !is_chord_tone(chord, m) && (u0 - m <= 2.0 || u1 - m <= 2.0));
        const bool crossed = u0 >= u1;

        std::vector<double> l0 = above_voice_candidates(0, u0, u1, m, chord, false, c.env);
        std::vector<double> l1 = above_voice_candidates(1, u1, u0, m, chord, false, c.env);
        // The pitches of the slot before, and their octaves, are added so that the optimiser can
        // hold a voice still or bring it back by an octave.
        if (previous) {
            l0.insert(l0.end(), {previous->first, previous->first - 12.0, previous->first + 12.0});
            l1.insert(l1.end(), {previous->second, previous->second - 12.0, previous->second + 12.0});
        }
        const PitchPair current{u0, u1};
        pairs.clear();
        scores.clear();
        push_scored_pair(current, c.env, current, m, chord, pairs, scores);
        // A slot without any of these faults is offered its current pair alone, so the optimiser
        // has no new pair to move it to.
        if (crossed || leap || low_spread || weak) {
            for (double a : l0) {
                if (!(a > m)) continue;
                for (double b : l1) {
                    if (b > a && b > m) push_scored_pair({a, b}, c.env, current, m, chord, pairs, scores);
                }
            }
        }
        ranked.resize(pairs.size());
        for (std::size_t k = 0; k < ranked.size(); ++k) ranked[k] = k;
        rank_indices(ranked, [&](std::size_t a, std::size_t b) { return pair_choice_order(a, b, scores, pairs, current); });
        const std::size_t limit = (crossed || low_spread || weak) ? 32 : 16;
        std::vector<PitchPair> kept = take_ranked_pairs(ranked, limit, pairs);
        if (!kept.empty()) records.push_back(SlotPairOptions{std::move(chord), std::move(kept), i, current, m, current});
        // This stores the incoming pitches, not a chosen pair, as nothing is written until the
        // whole sequence has been solved.
        previous = current;
    }

    double leaps = 0.0, spreads = 0.0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const SlotPairOptions& q = records[r];
        if (q.melody <= 60.0 && (q.current.first - q.melody > 12.0 || q.current.second - q.melody > 17.0)) spreads += 1.0;
        if (r == 0) continue;
        const SlotPairOptions& p = records[r - 1];
        if (std::fabs(q.current.first - p.current.first) >= 12.0) leaps += 1.0;
        if (std::fabs(q.current.second - p.current.second) >= 12.0) leaps += 1.0;
    }
    // Crossed or off-chord slots widen the choice above but do not start the search by themselves.
    // That takes an octave leap between neighbouring records or a wide spread over a melody of 60
    // or less.
    if (records.size() < 2 || (leaps <= 0.0 && spreads <= 0.0)) return;

    // The optimiser works on doubles, so each option is passed as its index in the slot's ranked
    // pairs and turned back into a pair when written.
    std::vector<std::vector<double>> choices(records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t k = 0; k < records[r].pairs.size(); ++k) choices[r].push_back(static_cast<double>(k));
    }
    const SequenceOptimum best = optimize_sequence(
        choices, unset_choice_per_slot(records),
        [&](double x, std::size_t s) { return slot_pair_score(records, c.env, x, s); },
        [&](double a, double b, std::size_t i, std::size_t j) { return slot_pair_transition_cost(records, a, b, i, j); });
    // The test is written as a negation so that a NaN improvement is refused as well.
    if (!best.path || !(best.improvement >= 24.0)) return;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const PitchPair chosen = chosen_pair(records[r], (*best.path)[r]);
        c.lower(records[r].slot) = chosen.first;
        c.upper(records[r].slot) = chosen.second;
    }
}

// The metrics key of the high-melody search: harsh before mild, voices before melody, then how
// far the pair sinks under the melody, then the weighted total with the score.
std::array<double, 8> pair_key(PitchPair p, double m, double score) {
    const StackMetrics s = pair_stack_metrics(p.first, p.second, m);
    return {s.harsh_total,
            s.voices_harsh,
            s.harsh_with_melody,
            s.mild_total,
            s.voices_mild,
            s.voices_at_or_below_melody,
            s.upper_at_or_below_melody,
            260.0 * s.upper_below_melody + 220.0 * s.voices_at_or_below_melody + score};
}

// The first entry that differs by more than the tolerance decides, and later entries matter only
// while the earlier ones are equal. A key starting {0, 0, 0, 2} therefore beats one starting {1,
// 0, 0, 0}. Equal keys give false, so the pair found first stays.
bool key_better(const std::array<double, 8>& a, const std::array<double, 8>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::fabs(a[k] - b[k]) > kTie) return a[k] < b[k];
    }
    return false;
}

bool remainder_in(double d, std::initializer_list<double> values) {
    // fmod keeps the sign of its input, so callers must pass an absolute distance: -1 would give
    // -1 and match nothing. The match is exact, which means fractional distances do not count as
    // these intervals.
    const double r = std::fmod(d, 12.0);
    for (double v : values) {
        if (r == v) return true;
    }
    return false;
}

// A slot with a fault of order, spacing, interval, chord or scale, a wide gap or an octave leap
// takes the cheapest scored pair when it wins by a margin; under a melody of 79 and up a second
// search puts fewer harsh and mild intervals first.
void repair_slot_pairs(Cleanup& c) {
    const double h = c.env.pitch_ceiling - 9.0;
    for (std::size_t i = 0; i < c.slots; ++i) {
        const double m = c.melody_at(i);
        const double u0 = c.lower(i), u1 = c.upper(i);
        const SlotChordSummary chord = c.chord_at(i);
        if (chord.pitch_classes.empty()) continue;
        // Written as a negation so that a NaN ceiling makes the slot high, where m > h would make
        // it low.
        bool high = !(m <= h);
        std::optional<PitchPair> previous;
        // The slot before may already have been rewritten by this loop, so leaps are measured from
        // its new pitches, and a change here can cause or prevent a repair in the next slot.
        if (i > 0) previous = PitchPair{c.lower(i - 1), c.upper(i - 1)};
        const double d0 = std::fabs(u0 - m), d1 = std::fabs(u1 - m), g = std::fabs(u1 - u0);
        const bool weak = !is_chord_tone(chord, u0) || !is_chord_tone(chord, u1);

        bool fault = false;
        // Under an ordinary melody the order must be melody, lower voice, upper voice, with at
        // least 5 semitones between the voices. Over a high one the lower voice may go under the
        // melody, so just the upper voice has to stay above it.
        if (!high) {
            fault = m >= u1 || u0 >= u1 || m >= u0 || g < 5.0 || (m <= 60.0 && (u0 - m > 12.0 || u1 - m > 17.0));
        } else {
            fault = u0 >= u1 || m >= u1;
        }
        for (double d : {d0, d1}) {
            fault = fault || (d <= 8.0 && remainder_in(d, {1.0, 6.0, 11.0})) ||
                    (d <= 6.0 && remainder_in(d, {1.0, 2.0, 10.0, 11.0}));
        }
        // The wide-gap test catches pairs that pass the spread limits. With melody 60 and voices
        // 64 and 77 the distances are 4 and 17, both allowed, but the voices lie 13 apart and the
        // slot is repaired.
        fault = fault || (g <= 8.0 && remainder_in(g, {1.0, 2.0, 6.0, 10.0, 11.0})) || weak ||
                outside_scale(c.env, u0) || outside_scale(c.env, u1) ||
                (!high && u0 - m >= 3.0 && u0 - m <= 9.0 && u1 - m <= 21.0 && u1 - u0 >= 12.0) ||
                (previous && (std::fabs(u0 - previous->first) >= 12.0 || std::fabs(u1 - previous->second) >= 12.0));
        if (!fault) continue;

        const PitchPair current{u0, u1};
        const PairSlot slot{c.env, chord, m, current, previous};
        PitchPair best = current;
        double best_score = pair_score(slot, current, high);
        {
            const std::vector<double> l0 = above_voice_candidates(0, u0, u1, m, chord, high, c.env);
            const std::vector<double> l1 = above_voice_candidates(1, u1, u0, m, chord, high, c.env);
            for (double a : l0) {
                // A high slot may take pitches on either side of the melody, but a unison with it
                // is refused in both cases.
                if (a == m || (!high && a <= m)) continue;
                for (double b : l1) {
                    if (b == m || a >= b || (!high && b <= m)) continue;
                    const double s = pair_score(slot, {a, b}, high);
                    if (best_score > s + kTie) {
                        best = {a, b};
                        best_score = s;
                    }
                }
            }
        }

        bool forced = false;
        // Voices held above a melody this high have little room, so a second search also admits
        // pitches below it. It runs when the best pair so far still has harsh or mild intervals,
        // the slot was weak or the score is not finite.
        if (m >= 79.0 && !high) {
            const StackMetrics first = pair_stack_metrics(best.first, best.second, m);
            if (first.harsh_total > 0.0 || first.mild_total > 0.0 || weak || !std::isfinite(best_score)) {
                const std::vector<double> l0 = above_voice_candidates(0, u0, u1, m, chord, true, c.env);
                const std::vector<double> l1 = above_voice_candidates(1, u1, u0, m, chord, true, c.env);
                const std::array<double, 8> first_key = pair_key(best, m, best_score);
                PitchPair run = best;
                double run_score = best_score;
                std::array<double, 8> run_key = first_key;
                for (double a : l0) {
                    if (a == m) continue;
                    for (double b : l1) {
                        if (b == m || a >= b) continue;
                        const double s = pair_score(slot, {a, b}, true);
                        if (!std::isfinite(s)) continue;
                        const std::array<double, 8> key = pair_key({a, b}, m, s);
                        if (key_better(key, run_key)) {
                            run = {a, b};
                            run_score = s;
                            run_key = key;
                        }
                    }
                }
                // The new pair must beat the key of the first search's result, not merely the
                // other pairs of the second search.
                if (run != best && key_better(run_key, first_key)) {
                    best = run;
                    best_score = run_score;
                    // Setting high makes the current pair below be scored by the same rule as the
                    // new one. The forced flag skips the margin, because this pair won on its
                    // intervals and may have a worse score.
                    high = true;
                    forced = true;
                }
            }
        }

        const double now = pair_score(slot, current, high);
        // Without the margin a slot would change for trifling gains. A drop in score from 40 to 27
        // is 13, enough for a high slot but not for an ordinary one.
        const double margin = high ? 12.0 : 16.0;
        if (best != current && (forced || now - best_score >= margin)) {
            c.lower(i) = best.first;
            c.upper(i) = best.second;
        }
    }
}

std::optional<std::vector<double>> scale_pitch_classes(const std::vector<double>* scale) {
    if (!scale || scale->empty()) return std::nullopt;
    return distinct_pitch_classes(*scale);
}

}  // namespace

void output_adapter_basic_triads_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::BasicTriads) return;
    if (context.side_kind != Side::Above || count != 2) return;
    if (!context.tones || context.tones->empty() || voices.size() < 2) return;

    // The slot count is that of the shorter voice, so an index below it is valid in both voices.
    Cleanup c{voices, context, *context.melody, {}, std::min(voices[0].notes.size(), voices[1].notes.size())};
    const auto& params = context.params_as<BasicTriads2vAboveParams>();
    const double upper_constant = params.ceiling;
    const double upper_bound = context.bounds ? context.bounds->above_ceiling : 84.0;
    c.env.pitch_floor = params.floor;
    // std::max gives a different answer for a NaN depending on the order of its arguments, so a
    // NaN in either bound is carried through on purpose. Every slot then counts as high in the two
    // passes above.
    c.env.pitch_ceiling = std::isnan(upper_constant) || std::isnan(upper_bound)
                              ? std::numeric_limits<double>::quiet_NaN()
                              : std::max(upper_constant, upper_bound);
    c.env.raised_ceiling = c.env.pitch_ceiling + 12.0;
    c.env.scale_pitch_classes = scale_pitch_classes(context.scale);

    // The sequence pass comes first because it weighs neighbouring slots together. The repair then
    // goes slot by slot and can still correct what the sequence left.
    revoice_pair_sequence(c);
    repair_slot_pairs(c);
    rescue_harsh_upper_voice(c);
    place_missing_upper_chord_tone(c);
    replace_non_chord_tones(c);
    rebuild_harsh_or_disordered_pairs(c);
    release_held_upper_voice(c);
    split_pair_around_high_melody(c);
    narrow_upper_voice_over_high_melody(c);
    complete_root_melody_triad(c);
    rebuild_high_melody_pairs(c);
    order_pair_per_slot(c);
}

}  // namespace cantor::engine

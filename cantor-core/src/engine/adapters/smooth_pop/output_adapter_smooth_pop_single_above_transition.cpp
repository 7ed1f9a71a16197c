/*
 * Re-pitches the single voice added above the melody, in place, leaving note starts untouched. One
 * slot is built per note, holding the chord tones, the melody pitch and a short candidate list,
 * and a sequence optimizer then picks one candidate per slot by weighing note costs against move
 * costs. Its path is written back only when a slot showed an issue and the gain is large enough.
 * Two repair passes follow whether or not the optimizer ran, moving leftover non-chord tones onto
 * the chord. Slots and notes share one index throughout, so the number of notes must not change
 * between these steps.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_single_above_costs.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// Snapshot of one note taken before anything is rewritten. The optimizer reads its costs from
// here, while the repair passes combine it with the voice's current pitches.
struct AboveTransitionSlot {
    std::vector<double> tones;
    std::vector<double> candidates;
    double melody_pitch = 0.0;
    double initial_pitch = 0.0;
    // Set when the note needs a change but no suitable pitch exists above the melody; it opens the
    // pool to pitches below.
    bool may_cross = false;
};

// An unset filter admits every pitch class.
bool allowed(const AboveCostEnvironment& env, double x) {
    return !env.allowed || contains_value(*env.allowed, pitch_class(x));
}

// Seven octave placements of pitch class c, centred on the octave holding q. With c = 0 and q =
// 64, o is 5 and the pitches run from 24 to 96 in steps of 12.
void push_placements(std::vector<double>& pool, double c, double q) {
    const double o = std::floor(q / 12.0);
    for (int j = -3; j <= 3; ++j) push_unique_value(pool, pitch_class(c) + 12.0 * (o + j));
}

// Used when no generated candidate is feasible. It scans in semitones from the voice floor for the
// feasible pitch nearest v.
double fallback_pitch(const AboveCostEnvironment& env, double v, double m, bool may_cross) {
    const double top = above_ceiling(env, m);
    const double limit = may_cross ? std::min(top, crossing_ceiling(env, m)) : top;
    std::optional<double> best;
    double best_cost = std::numeric_limits<double>::infinity();
    for (double h = env.voice_floor; h <= limit; h += 1.0) {
        if (!single_above_feasible(env, h, m, may_cross)) continue;
        // The 120 penalty makes a pitch at or below the melody lose to practically any feasible
        // pitch above it, so crossing stays a last choice.
        const double cost = std::fabs(h - v) + (h <= m ? 120.0 : 0.0);
        // A later pitch must be strictly cheaper, so on a tie the lower one stays: for v = 60,
        // with 59 and 61 both feasible and above the melody, 59 wins.
        if (best_cost > cost + 1e-6) {
            best_cost = cost;
            best = h;
        }
    }
    if (best) return *best;
    if (may_cross) return std::max(env.voice_floor, std::min(top, crossing_ceiling(env, m)));
    // Nothing feasible was found, so this is a plain clamp without a feasibility test. The floor
    // is applied last and wins if it lies above the ceiling.
    return std::max(env.voice_floor, std::min(m + 4.0, top));
}

struct SlotBuild {
    std::vector<AboveTransitionSlot> slots;
    bool any_issue = false;
};

// Needs a non-empty melody, because the looked-up melody note is dereferenced directly; the caller
// returns early otherwise.
SlotBuild build_slots(const Voice& voice, const std::vector<Note>& melody, const ChordEventIndex& chords, double tonic,
                      const AboveCostEnvironment& env) {
    SlotBuild out;
    std::optional<double> v_prev;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        const double v = voice.notes[i].pitch, t = voice.notes[i].start;
        const double m = melody_note_for(melody, i, t)->pitch;
        std::vector<double> tones = chord_symbol_quality(chords, t, i, tonic).pitch_classes;
        const double d = std::fabs(v - m);
        const bool on_chord = contains_value(tones, pitch_class(v));
        // Close dissonances and non-chord tones count here only under a melody below 90, whereas
        // the issue test further down has no such limit. A high melody can therefore trigger the
        // optimizer without opening the crossing option.
        const bool needs_change = v <= m || (m < 90.0 && d <= 8.0 && interval_remainder_in(d, {1, 2, 6, 10, 11})) ||
                                  (m < 90.0 && !tones.empty() && !on_chord);
        bool may_cross = false;
        if (needs_change) {
            may_cross = true;
            const double top = above_ceiling(env, m);
            // One usable pitch is enough to forbid crossing. For m = 60 and tones 0, 4, 7, pitch
            // 64 is a chord tone 4 semitones up, so the scan stops there if the floor, ceiling and
            // scale admit it.
            for (double h = std::max(m + 1.0, env.voice_floor); h <= top; h += 1.0) {
                if (allowed(env, h) && (tones.empty() || contains_value(tones, pitch_class(h))) &&
                    !interval_remainder_in(h - m, {1, 2, 6, 10, 11}) && h - m >= 3.0) {
                    may_cross = false;
                    break;
                }
            }
        }
        // A leap of an octave or more from the previous incoming pitch also counts, even if both
        // notes fit their chords.
        if (v <= m || (d <= 8.0 && interval_remainder_in(d, {1, 6, 11})) || (d <= 8.0 && interval_remainder_in(d, {2, 10})) ||
            (!tones.empty() && !on_chord) || (v_prev && std::fabs(v - *v_prev) >= 12.0)) {
            out.any_issue = true;
        }

        std::vector<double> pool;
        for_each_moved_pitch(v, v_prev, [&pool](double x) { push_unique_value(pool, x); });
        for (double e : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) {
            push_unique_value(pool, m + e);
            if (may_cross) push_unique_value(pool, m - e);
        }
        if (!tones.empty()) {
            std::vector<double> refs{v, m + 3.0, m + 4.0, m + 5.0, m + 7.0, m + 9.0};
            if (v_prev) refs.push_back(*v_prev);
            for (double q : refs) {
                for (double c : tones) push_placements(pool, c, q);
            }
        }
        // Generation above is deliberately broad; range and crossing rules are enforced here,
        // before ranking.
        keep_candidates_where(pool, [&](double x) { return single_above_feasible(env, x, m, may_cross); });
        if (pool.size() >= 2) {
            stable_sort_by_key(pool, [&](double x) {
                return single_above_prerank_key(env, x, m, v, v_prev, tones, may_cross);
            });
            // Cut only after sorting, so the best-ranked 24 survive. This bounds the optimizer's
            // work per slot.
            if (pool.size() > 24) pool.resize(24);
        } else if (pool.empty()) {
            pool.push_back(fallback_pitch(env, v, m, may_cross));
        }
        AboveTransitionSlot slot;
        // The incoming pitch goes first and skips the feasibility filter, so leaving a note as it
        // was remains an option and the initial sequence can be expressed in the lists.
        slot.candidates.push_back(v);
        for (double x : pool) push_unique_value(slot.candidates, x);
        slot.tones = std::move(tones);
        slot.melody_pitch = m;
        slot.initial_pitch = v;
        slot.may_cross = may_cross;
        out.slots.push_back(std::move(slot));
        // Keeps the incoming pitch, not a chosen one, since no choice exists yet.
        v_prev = v;
    }
    return out;
}

// Reads the voice's current pitch. As repairs run left to right, the previous note is already
// repaired and the next one is not.
std::optional<PitchAndMelody> neighbour(const Voice& voice, const std::vector<AboveTransitionSlot>& slots,
                                        std::size_t j, bool next) {
    if (!next && j == 0) return std::nullopt;
    if (next && j + 1 >= slots.size()) return std::nullopt;
    const std::size_t n = next ? j + 1 : j - 1;
    return PitchAndMelody{voice.notes[n].pitch, slots[n].melody_pitch};
}

// Rewrites notes above the melody that sound outside their chord with the best kept chord tone.
template <typename Keep>
void repair_pass(Voice& voice, const std::vector<AboveTransitionSlot>& slots, const AboveCostEnvironment& env,
                 bool high_melody, Keep keep) {
    for (std::size_t j = 0; j < slots.size(); ++j) {
        const AboveTransitionSlot& slot = slots[j];
        const double m = slot.melody_pitch, p = voice.notes[j].pitch;
        const std::vector<double>& tones = slot.tones;
        // Notes at or below the melody are left alone, which preserves crossings chosen earlier.
        if (p <= m || tones.empty() || contains_value(tones, pitch_class(p))) continue;
        if (high_melody && m < 90.0) continue;
        const std::optional<PitchAndMelody> previous = neighbour(voice, slots, j, false);
        const std::optional<PitchAndMelody> next = neighbour(voice, slots, j, true);
        std::vector<double> pool;
        if (high_melody) {
            // Raises the reference to at least 4 above the melody: m = 92 and p = 93 give 96.
            const double q = std::max(m + 4.0, p);
            for (double c : tones) push_placements(pool, c, q);
        } else {
            std::vector<double> refs{p, m + 4.0, m + 7.0};
            if (previous) refs.push_back(previous->pitch);
            if (next) refs.push_back(next->pitch);
            for (double q : refs) {
                for (double c : tones) push_placements(pool, c, q);
            }
        }
        keep_candidates_where(pool, [&](double x) { return keep(x, m, tones); });
        // With no acceptable chord tone the note keeps its pitch.
        if (pool.empty()) continue;
        if (pool.size() >= 2) {
            stable_sort_by_key(pool, [&](double x) { return single_above_repair_key(env, x, p, m, tones, previous, next); });
        }
        if (pool.front() != p) voice.notes[j].pitch = pool.front();
    }
}

}  // namespace

void output_adapter_smooth_pop_single_above_transition(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SmoothPopChords || context.side_kind != Side::Above) return;
    if (count != 1 || voices.empty() || !context.bounds) return;

    AboveCostEnvironment env;
    env.ceiling_above = context.bounds->above_ceiling;
    env.ceiling = context.bounds->below_ceiling;
    env.reference_top = 96.0;
    env.voice_floor = context.params_as<SmoothPopSingleAboveTransitionParams>().voice_floor;
    // An empty scale leaves the filter unset, which permits everything; an empty set would reject
    // every pitch.
    if (context.scale && !context.scale->empty()) env.allowed = distinct_pitch_classes(*context.scale);

    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex chords(events);
    Voice& voice = voices[0];
    const SlotBuild built = build_slots(voice, *context.melody, chords, context.tonic.value_or(0.0), env);
    const std::vector<AboveTransitionSlot>& slots = built.slots;

    // Move costs need two notes, so a lone note goes straight to the repair passes.
    if (slots.size() >= 2 && built.any_issue) {
        std::vector<std::vector<double>> lists;
        std::vector<double> initial;
        for (const AboveTransitionSlot& s : slots) {
            lists.push_back(s.candidates);
            initial.push_back(s.initial_pitch);
        }
        const auto node = [&](double x, std::size_t k) {
            const AboveTransitionSlot& s = slots.at(k);
            return smooth_pop_single_above_candidate_cost(env, x, s.initial_pitch, s.melody_pitch, s.tones, s.may_cross);
        };
        const auto edge = [&](double p, double q, std::size_t i, std::size_t j) {
            return single_above_move_cost(p, slots.at(i).melody_pitch, q, slots.at(j).melody_pitch);
        };
        const SequenceOptimum best = optimize_sequence(lists, initial, node, edge);
        // Gains under 14 are discarded, so small improvements do not disturb the incoming line.
        if (best.path && best.improvement >= 14.0) {
            for (std::size_t k = 0; k < slots.size(); ++k) voice.notes[k].pitch = (*best.path)[k];
        }
    }

    const auto consonant_chord_tone = [&](double x, double m, const std::vector<double>& tones) {
        const double d = std::fabs(x - m);
        // Dissonance is judged only within 8 semitones: over m = 60, pitch 62 is refused, while 74
        // passes this test at a distance of 14.
        return x > m && x <= above_ceiling(env, m) && x >= env.voice_floor && allowed(env, x) &&
               contains_value(tones, pitch_class(x)) && !(d <= 8.0 && interval_remainder_in(d, {1, 2, 6, 10, 11}));
    };
    const auto chord_tone = [&](double x, double m, const std::vector<double>& tones) {
        return x > m && x <= above_ceiling(env, m) && x >= env.voice_floor && allowed(env, x) &&
               contains_value(tones, pitch_class(x));
    };
    repair_pass(voice, slots, env, false, consonant_chord_tone);
    // Must come second: it drops the consonance rule, and only for melodies at 90 or above, so it
    // reaches just those notes the stricter pass could not place.
    repair_pass(voice, slots, env, true, chord_tone);
}

}  // namespace cantor::engine

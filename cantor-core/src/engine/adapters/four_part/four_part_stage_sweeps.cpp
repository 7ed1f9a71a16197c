/*
 * Runs the repair sweeps over a four-part setting and rewrites voice pitches in the shared state.
 * A round walks the slots or neighbouring slot pairs from left to right, looks for one kind of
 * trouble such as an overlap, a crossing, a clash or parallel perfects, and writes the first pitch
 * or whole voicing that passes its limits. Many rounds then rerun the clean-up, cost descent and
 * pair re-voicing on the slots they touched. Repeated rounds end as soon as one reports no change,
 * so the change flags must be exact. Member pitches are read live, whereas a PartVoicing is a
 * snapshot that has to be rebuilt or patched after a write.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"
#include "engine/adapters/four_part/four_part_candidate_picks.hpp"
#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_cleanups.hpp"
#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_slot_repairs.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/theory/adapter_pitch_class_functions.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// The melody pitch and chord pitch classes of one slot, as copies. It holds no voice pitch, so it
// stays right while the repairs rewrite the voices.
struct SlotView {
    double melody = 0.0;
    std::vector<double> chord;
};

// The slot index is not checked; s must be below melody_len().
SlotView view(const SatbIntegrityState& state, std::size_t s) {
    return {(*state.melody)[s].pitch, slot_chord_pitch_classes(state, s)};
}

// Calls visit(s, slot's view) for each slot from `first` on whose chord is known.
template <typename Visit>
void for_each_chord_slot(SatbIntegrityState& state, std::size_t first, Visit visit) {
    // Visits run from left to right on the live state, so what one visit writes is what the next
    // one finds.
    for (std::size_t s = first; s < state.melody_len(); ++s) {
        const SlotView v = view(state, s);
        if (v.chord.empty()) continue;
        visit(s, v);
    }
}

// Calls visit(s, earlier view, later view) for each pair of neighbouring slots s - 1 and s whose
// chords are both known.
template <typename Visit>
void for_each_chord_slot_pair(SatbIntegrityState& state, Visit visit) {
    // Pairs share slots: slot 2 is the later slot at s = 2 and the earlier one at s = 3. A slot
    // can therefore be changed twice in one walk.
    for (std::size_t s = 1; s < state.melody_len(); ++s) {
        const SlotView earlier = view(state, s - 1), later = view(state, s);
        if (earlier.chord.empty() || later.chord.empty()) continue;
        visit(s, earlier, later);
    }
}

// Null when the part has no member. The pointer refers into the list, so callers keep the list
// alive for as long as they use it.
const SlotMember* first_of_part(const std::vector<SlotMember>& members, std::uint8_t part) {
    for (const SlotMember& m : members) {
        if (m.part == part) return &m;
    }
    return nullptr;
}

// Each member takes its voice's pitch in the assignment, where it has one.
void write_assignment(SatbIntegrityState& state, const std::vector<SlotMember>& members, const Assignment& assignment) {
    for (const SlotMember& e : members) {
        // A voice that the assignment does not name keeps its pitch.
        if (const std::optional<double> p = assigned_to(assignment, e.voice)) set_note_pitch(*state.voices, e.voice, e.note, *p);
    }
}

// Writes a real change only; true when the pitch differed.
bool write_changed(SatbIntegrityState& state, const SlotMember& e, double pitch) {
    // The rounds build their change flag from this result. If landing on the old pitch counted as
    // a change, repeat_rounds would run further rounds for nothing.
    if (member_pitch(state, e) == pitch) return false;
    set_note_pitch(*state.voices, e.voice, e.note, pitch);
    return true;
}

// Needs s of at least 1. Both slots pass through one kind of step before the next kind starts, and
// the order and crossing repairs come at the end, so they judge the pitches that the clean-up, the
// cost descent and the overlap fix have left.
void pair_cleanup_chain(SatbIntegrityState& state, std::size_t s) {
    const SlotView p = view(state, s - 1), c = view(state, s);
    satb_slot_cleanup_sequence(state, s - 1, p.melody, p.chord);
    satb_slot_cleanup_sequence(state, s, c.melody, c.chord);
    satb_slot_cost_descent(state, s - 1, p.melody, p.chord);
    satb_slot_cost_descent(state, s, c.melody, c.chord);
    satb_melody_overlap_fix(state, s, p.melody, p.chord, c.melody, c.chord);
    satb_restore_side_order(state, s - 1, p.melody, p.chord);
    satb_restore_side_order(state, s, c.melody, c.chord);
    satb_adjacent_part_crossing_fix(state, s - 1, p.melody, p.chord);
    satb_adjacent_part_crossing_fix(state, s, c.melody, c.chord);
}

// The single-slot form of the chain above, for changes that concern one slot only; it has no step
// that compares neighbouring melody pitches.
void slot_cleanup_chain(SatbIntegrityState& state, std::size_t s) {
    const SlotView v = view(state, s);
    satb_slot_cleanup_sequence(state, s, v.melody, v.chord);
    satb_slot_cost_descent(state, s, v.melody, v.chord);
    satb_restore_side_order(state, s, v.melody, v.chord);
    satb_adjacent_part_crossing_fix(state, s, v.melody, v.chord);
}

// The melody's neighbour part stays on its side of the melody notes of both slots of a pair.
bool neighbour_overlap_round(SatbIntegrityState& state) {
    bool round_changed = false;
    for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& p, const SlotView& c) {
        const std::vector<SlotMember> np = slot_members(state, s - 1), ns = slot_members(state, s);
        // Both slots need every voice sounding; otherwise the pair is passed over unchanged.
        if (!slot_complete(state, np) || !slot_complete(state, ns)) return;
        bool wrote = false;
        if (state.melody_role == kSoprano && state.role_below_melody != kNoPart) {
            const std::uint8_t r = state.role_below_melody;
            // `own` is the slot the note sits in and supplies melody and chord, while `other` is
            // the neighbouring slot's melody pitch that the part must stay under. With own melody
            // 72, other 67 and the part at 69, both searches get 66 as their cap, and the window
            // search runs only if the first finds nothing.
            const auto lower_under = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
                const SlotMember* e = first_of_part(notes, r);
                if (!e || !(member_pitch(state, *e) > other)) return;
                std::optional<double> pitch =
                    satb_best_pitch_below_melody(state, *e, notes, own.melody, own.chord, other - 1.0);
                if (!pitch)
                    pitch = satb_best_window_pitch(state, *e, notes, own.melody, own.chord, other,
                                                   preferred_part_intervals(state.melody_role, r), other - 1.0,
                                                   nullptr);
                // The write stands on the left of the || so that it is carried out even when an
                // earlier note has already set the flag.
                if (pitch) wrote = write_changed(state, *e, *pitch) || wrote;
            };
            lower_under(np, p, c.melody);
            lower_under(ns, c, p.melody);
        } else if (state.melody_role == kBass && state.role_above_melody != kNoPart) {
            const std::uint8_t r = state.role_above_melody;
            // The mirror case for a bass melody: the part above must not lie under the other
            // slot's melody. The new pitch is at least a semitone above it, at most an octave from
            // its own melody, and off bare perfect intervals where possible.
            const auto upper_over = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
                const SlotMember* e = first_of_part(notes, r);
                if (!e || !(other > member_pitch(state, *e))) return;
                const auto pitch = repick_voice_pitch(state, *e, notes, own.melody, own.chord, {3, 4, 8, 9, 10}, 12.0,
                                                      true, other + 1.0, std::nullopt);
                if (pitch) wrote = write_changed(state, *e, *pitch) || wrote;
            };
            upper_over(np, p, c.melody);
            upper_over(ns, c, p.melody);
        }
        // The clean-up chain works on both slots even if one note moved, and it is skipped for
        // pairs left alone.
        if (wrote) {
            pair_cleanup_chain(state, s);
            round_changed = true;
        }
    });
    return round_changed;
}

bool order_recheck_round(SatbIntegrityState& state) {
    bool round_changed = false;
    for_each_chord_slot(state, 0, [&](std::size_t s, const SlotView& v) {
        // Both repairs run before the test. Joined in one || expression, the crossing fix would be
        // skipped whenever the side order had changed.
        const bool side = satb_restore_side_order(state, s, v.melody, v.chord);
        const bool crossing = satb_adjacent_part_crossing_fix(state, s, v.melody, v.chord);
        if (side || crossing) {
            slot_cleanup_chain(state, s);
            round_changed = true;
        }
    });
    return round_changed;
}

bool pair_recheck_round(SatbIntegrityState& state) {
    bool round_changed = false;
    for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& p, const SlotView& c) {
        // The return value of the pair re-voicing decides both whether the clean-up follows and
        // whether another round is worth running.
        if (satb_slot_pair_revoice(state, s, p.melody, p.chord, c.melody, c.chord)) {
            pair_cleanup_chain(state, s);
            round_changed = true;
        }
    });
    return round_changed;
}

bool crossing_below_soprano_round(SatbIntegrityState& state) {
    bool round_changed = false;
    for_each_chord_slot(state, 0, [&](std::size_t s, const SlotView& v) {
        const std::vector<SlotMember> n = slot_members(state, s);
        if (!slot_complete(state, n)) return;
        // Stays empty at the last slot, where no following upper part limits the move.
        std::vector<SlotMember> next;
        if (s + 1 < state.melody_len()) next = slot_members(state, s + 1);
        for (std::uint8_t u = kSoprano; u < kBass; ++u) {
            const SlotMember* upper = first_of_part(n, u);
            const SlotMember* lower = first_of_part(n, u + 1);
            // The pair is handled only when both parts lie under the melody, since the search
            // below looks for a pitch on that side.
            if (!upper || !lower || !upper->below || !lower->below) continue;
            const double pu = member_pitch(state, *upper);
            // Only a strictly lower pitch is in order; two parts on the same pitch go on to the
            // repair.
            if (member_pitch(state, *lower) < pu) continue;
            const auto w = satb_part_pitch_window(state, *lower, v.melody, members_voicing(state, n, v.melody));
            if (!w) continue;
            // The new pitch must lie under the upper part both now and in the next slot. With the
            // upper part at 64 now and 62 next, it can be at most 61.
            double high = bound_min(w->second, pu - 1.0);
            if (const SlotMember* e = first_of_part(next, u)) high = bound_min(high, member_pitch(state, *e) - 1.0);
            if (w->first > high) continue;
            CandidateRequest r = member_candidate_request(state, n, *lower, v.melody, v.chord, w->first, high);
            r.below = true;
            r.part = u + 1;
            const std::vector<Candidate> c = voice_candidates(state, r);
            // The first candidate is used only if it really lies under the upper part; otherwise
            // the crossing is left for the other repairs.
            if (c.empty() || !(pu > c.front().pitch)) continue;
            set_note_pitch(*state.voices, lower->voice, lower->note, c.front().pitch);
            satb_restore_side_order(state, s, v.melody, v.chord);
            satb_adjacent_part_crossing_fix(state, s, v.melody, v.chord);
            round_changed = true;
        }
    });
    return round_changed;
}

// Distances in semitones: the thirds 3 and 4, the sixths 8 and 9, and 10. The fifth at 7 and the
// octave at 12 are absent, so they are never aimed at.
constexpr std::initializer_list<double> kImperfectTargets = {3, 4, 8, 9, 10};

// The part under a soprano melody below the other slot's melody pitch `bound`.
std::optional<double> under_bound(SatbIntegrityState& state, const SlotMember& e, const std::vector<SlotMember>& notes,
                                  const SlotView& own, double bound) {
    std::optional<double> x = satb_best_pitch_below_melody(state, e, notes, own.melody, own.chord, bound - 1.0);
    // Second attempt with the window search, which is given `bound` as the pitch to stay under and
    // the same cap one semitone below it.
    if (!x)
        x = satb_best_window_pitch(state, e, notes, own.melody, own.chord, bound,
                                   preferred_part_intervals(state.melody_role, e.part), bound - 1.0, nullptr);
    return x;
}

// The part over a bass melody above the other slot's melody pitch `bound`.
std::optional<double> over_bound(SatbIntegrityState& state, const SlotMember& e, const std::vector<SlotMember>& notes,
                                 const SlotView& own, double bound) {
    // The two limits can exclude each other, in which case the result is empty: with the slot's
    // own melody at 50 the reach ends at 62, and a bound of 63 asks for at least 64.
    return repick_voice_pitch(state, e, notes, own.melody, own.chord, kImperfectTargets, 12.0, true, bound + 1.0,
                              std::nullopt);
}

// The outer melody's neighbour part kept on its side of the other slot's melody pitch; true when
// a pitch changed. `later_first` checks the later slot first.
bool outer_neighbour_check(SatbIntegrityState& state, const std::vector<SlotMember>& p, const std::vector<SlotMember>& q,
                           const SlotView& vp, const SlotView& vq, bool later_first) {
    // Only outer melodies are handled; for an alto or tenor melody both branches are passed over
    // and the result is false.
    bool changed = false;
    if (state.melody_role == kSoprano && state.role_below_melody != kNoPart) {
        const auto fix = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
            const SlotMember* e = first_of_part(notes, state.role_below_melody);
            if (!e || !(other < member_pitch(state, *e))) return;
            if (const auto x = under_bound(state, *e, notes, own, other)) changed = write_changed(state, *e, *x) || changed;
        };
        // Both orders run the same two fixes, and the flag only settles which slot is written
        // first. adjacent_overlap_round uses the later slot first before its part loop and the
        // earlier slot first after it.
        if (later_first) fix(q, vq, vp.melody), fix(p, vp, vq.melody);
        else fix(p, vp, vq.melody), fix(q, vq, vp.melody);
    } else if (state.melody_role == kBass && state.role_above_melody != kNoPart) {
        const auto fix = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
            const SlotMember* e = first_of_part(notes, state.role_above_melody);
            if (!e || !(other > member_pitch(state, *e))) return;
            if (const auto x = over_bound(state, *e, notes, own, other)) changed = write_changed(state, *e, *x) || changed;
        };
        if (later_first) fix(q, vq, vp.melody), fix(p, vp, vq.melody);
        else fix(p, vp, vq.melody), fix(q, vq, vp.melody);
    }
    return changed;
}

bool adjacent_overlap_round(SatbIntegrityState& state) {
    bool sweep_changed = false;
    for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& vp, const SlotView& vq) {
        // Not const, because both lists are taken again after the repairs below.
        std::vector<SlotMember> p = slot_members(state, s - 1), q = slot_members(state, s);
        if (!slot_complete(state, p) || !slot_complete(state, q)) return;
        bool marked = outer_neighbour_check(state, p, q, vp, vq, true);
        for (std::uint8_t hi = kSoprano; hi < kBass; ++hi) {
            const std::uint8_t lo = hi + 1;
            // Pairs that include the melody's part are skipped, since the melody is no voice that
            // could be moved here.
            if (hi == state.melody_role || lo == state.melody_role) continue;
            const SlotMember *hi_p = first_of_part(p, hi), *lo_p = first_of_part(p, lo);
            const SlotMember *hi_q = first_of_part(q, hi), *lo_q = first_of_part(q, lo);
            // The lower part of slot s - 1 lies above the upper part of slot s, for example 62
            // against 60. The lower part is asked to move down first, and its triples come from
            // slot s - 2, the motion into the slot where it sits.
            if (lo_p && hi_q && member_pitch(state, *lo_p) > member_pitch(state, *hi_q)) {
                std::vector<SlotMember> before;
                if (s >= 2) before = slot_members(state, s - 2);
                const std::vector<MotionTriple> t = upper_part_motion_triples(*state.voices, lo_p->part, before, p);
                const auto x = satb_best_window_pitch(state, *lo_p, p, vp.melody, vp.chord, member_pitch(state, *hi_q),
                                                      preferred_part_intervals(state.melody_role, lo), std::nullopt, &t);
                // A search that returns the pitch already there has not solved the overlap, so it
                // counts as a failure and the upper part is raised instead, to at least a semitone
                // over the lower one.
                if (x && *x != member_pitch(state, *lo_p)) {
                    marked = write_changed(state, *lo_p, *x) || marked;
                } else if (const auto y = repick_voice_pitch(state, *hi_q, q, vq.melody, vq.chord,
                                                             preferred_part_intervals(state.melody_role, hi), 24.0,
                                                             false, member_pitch(state, *lo_p) + 1.0, std::nullopt)) {
                    marked = write_changed(state, *hi_q, *y) || marked;
                }
            }
            // The same overlap in the other direction: the lower part of slot s lies above the
            // upper part of slot s - 1. This time the triples describe the motion from s - 1 into
            // s, because the note to move sits in s.
            if (hi_p && lo_q && member_pitch(state, *lo_q) > member_pitch(state, *hi_p)) {
                const std::vector<MotionTriple> t = upper_part_motion_triples(*state.voices, lo, p, q);
                const auto x = satb_best_window_pitch(state, *lo_q, q, vq.melody, vq.chord, member_pitch(state, *hi_p),
                                                      preferred_part_intervals(state.melody_role, lo), std::nullopt, &t);
                if (x && *x != member_pitch(state, *lo_q)) {
                    marked = write_changed(state, *lo_q, *x) || marked;
                } else if (const auto y = repick_voice_pitch(state, *hi_p, p, vp.melody, vp.chord,
                                                             preferred_part_intervals(state.melody_role, hi), 24.0,
                                                             false, member_pitch(state, *lo_q) + 1.0, std::nullopt)) {
                    marked = write_changed(state, *hi_p, *y) || marked;
                }
            }
        }
        // Shared by both stages below: clean up each slot, then settle the melody overlap between
        // them, then the parallels into slot s.
        const auto pair_passes = [&] {
            satb_slot_cleanup_sequence(state, s - 1, vp.melody, vp.chord);
            satb_slot_cleanup_sequence(state, s, vq.melody, vq.chord);
            satb_melody_overlap_fix(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
            satb_parallel_perfect_motion_repair(state, s, vp.melody, vq.melody, vq.chord);
        };
        if (marked) {
            pair_passes();
            satb_slot_pair_revoice(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
        }
        // The passes may have moved notes, and looking up a slot may cut notes, so the lists are
        // taken afresh before the melody's neighbour is checked again.
        p = slot_members(state, s - 1);
        q = slot_members(state, s);
        if (outer_neighbour_check(state, p, q, vp, vq, false)) {
            pair_passes();
            satb_slot_pair_revoice(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
            // The pair re-voicing may have moved parts that pair_passes had just settled, so the
            // overlap, parallel and clean-up steps run once more after it.
            satb_melody_overlap_fix(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
            satb_parallel_perfect_motion_repair(state, s, vp.melody, vq.melody, vq.chord);
            satb_slot_cleanup_sequence(state, s - 1, vp.melody, vp.chord);
            satb_slot_cleanup_sequence(state, s, vq.melody, vq.chord);
            marked = true;
        }
        sweep_changed = sweep_changed || marked;
    });
    return sweep_changed;
}

bool soprano_lower_voice_round(SatbIntegrityState& state) {
    bool sweep_changed = false;
    for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& vp, const SlotView& vq) {
        const double m = vq.melody;
        bool marked = false;
        // Only the voices under the melody in the earlier slot. The front of this list is treated
        // as the voice next to the melody, and each later entry as the one beneath it.
        std::vector<SlotMember> b = members_on_side(slot_members(state, s - 1), true);
        // Reaching the later melody pitch already counts: with m at 67, a voice on 67 is moved to
        // 66 or lower.
        if (!b.empty() && member_pitch(state, b.front()) >= m) {
            const SlotMember& u = b.front();
            std::optional<double> x = satb_best_pitch_below_melody(state, u, b, vp.melody, vp.chord, m - 1.0);
            if (!x) {
                // Fallback without interval targets: the first chord-tone candidate between the
                // voice's register floor and one semitone under the later melody.
                CandidateRequest r =
                    member_request(state, u, vp.melody, part_floor(state, u.voice, u.below, vp.melody), m - 1.0);
                r.chord_pcs = vp.chord;
                const std::vector<Candidate> c = voice_candidates(state, r);
                if (!c.empty()) x = c.front().pitch;
            }
            if (x && *x < m) marked = write_changed(state, u, *x) || marked;
        }
        b = members_on_side(slot_members(state, s - 1), true);
        // Walks down the side and reads each upper pitch anew, so a voice lowered in one step can
        // push the next one down in the following step. Equal pitches are repaired as well.
        for (std::size_t k = 0; k + 1 < b.size(); ++k) {
            const double upper = member_pitch(state, b[k]);
            if (upper > member_pitch(state, b[k + 1])) continue;
            const auto x = satb_best_window_pitch(state, b[k + 1], b, vp.melody, vp.chord, upper,
                                                  preferred_part_intervals(state.melody_role, b[k + 1].part),
                                                  upper - 1.0, nullptr);
            if (x && *x < upper) marked = write_changed(state, b[k + 1], *x) || marked;
        }
        // Without a move there is nothing to clean up, and the pair does not count towards another
        // sweep.
        if (!marked) return;
        // Only slot s - 1 was written above, but both slots are cleaned because the overlap fix
        // and the re-voicing that follow work on the two together.
        satb_slot_cleanup_sequence(state, s - 1, vp.melody, vp.chord);
        satb_slot_cleanup_sequence(state, s, vq.melody, vq.chord);
        satb_slot_cost_descent(state, s - 1, vp.melody, vp.chord);
        satb_slot_cost_descent(state, s, vq.melody, vq.chord);
        satb_melody_overlap_fix(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
        satb_slot_pair_revoice(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
        satb_restore_side_order(state, s - 1, vp.melody, vp.chord);
        satb_restore_side_order(state, s, vq.melody, vq.chord);
        sweep_changed = true;
    });
    return sweep_changed;
}

// The parts around an inner melody keep to their side of the other slot's melody pitch.
bool inner_melody_checks(SatbIntegrityState& state, const std::vector<SlotMember>& a, const std::vector<SlotMember>& b,
                         const SlotView& vp, const SlotView& vq) {
    bool changed = false;
    const double mp = vp.melody, m = vq.melody;
    const std::uint8_t up = state.role_above_melody, down = state.role_below_melody;
    // The part above may touch the other slot's melody pitch but not lie under it. The test is
    // therefore strict and the floor is `other` itself, not a semitone more as for a bass melody.
    const auto raise = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
        const SlotMember* e = up == kNoPart ? nullptr : first_of_part(notes, up);
        if (!e || !(other > member_pitch(state, *e))) return;
        const auto y = repick_voice_pitch(state, *e, notes, own.melody, own.chord,
                                          preferred_part_intervals(state.melody_role, e->part), 12.0, false, other,
                                          std::nullopt);
        if (y) changed = write_changed(state, *e, *y) || changed;
    };
    // The mirror of raise for the part below. Giving the window search other + 1 and a cap of
    // `other` lets the voice land exactly on the other melody pitch: with 57 there, 57 is still
    // allowed.
    const auto lower = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
        const SlotMember* e = down == kNoPart ? nullptr : first_of_part(notes, down);
        if (!e || !(other < member_pitch(state, *e))) return;
        const auto x = satb_best_window_pitch(state, *e, notes, own.melody, own.chord, other + 1.0,
                                              preferred_part_intervals(state.melody_role, e->part), other, nullptr);
        if (x) changed = write_changed(state, *e, *x) || changed;
    };
    raise(a, vp, m);
    raise(b, vq, mp);
    lower(a, vp, m);
    lower(b, vq, mp);
    return changed;
}

bool inner_melody_crossing_round(SatbIntegrityState& state) {
    bool sweep_changed = false;
    for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& vp, const SlotView& vq) {
        const std::vector<SlotMember> p = slot_members(state, s - 1), q = slot_members(state, s);
        if (!slot_complete(state, p) || !slot_complete(state, q)) return;
        // Slots whose outer parts are already on their side skip the whole chain, which keeps an
        // undisturbed pair from being re-voiced.
        if (!inner_melody_checks(state, p, q, vp, vq)) return;
        satb_slot_cleanup_sequence(state, s - 1, vp.melody, vp.chord);
        satb_slot_cleanup_sequence(state, s, vq.melody, vq.chord);
        satb_slot_cost_descent(state, s - 1, vp.melody, vp.chord);
        satb_slot_cost_descent(state, s, vq.melody, vq.chord);
        satb_close_wide_upper_spacing(state, s - 1, vp.melody, vp.chord);
        satb_close_wide_upper_spacing(state, s, vq.melody, vq.chord);
        satb_slot_pair_revoice(state, s, vp.melody, vp.chord, vq.melody, vq.chord);
        // The clean-up and re-voicing may carry a part back across the other melody pitch, so the
        // checks run again on fresh lists. Their result is not needed, since the sweep already
        // counts as changed.
        inner_melody_checks(state, slot_members(state, s - 1), slot_members(state, s), vp, vq);
        sweep_changed = true;
    });
    return sweep_changed;
}

// Candidates for a member in (low, high) with the slot's chord tones and no bonus or surcharge.
std::vector<Candidate> plain_candidates(const SatbIntegrityState& state, const SlotMember& e, double m,
                                        const std::vector<double>& chord, double low, double high) {
    CandidateRequest r = member_request(state, e, m, low, high);
    r.chord_pcs = chord;
    return voice_candidates(state, r);
}

// Soprano melody with two voices below: re-voice slot k so that it overlaps the previous slot less,
// from the ranked voicings or else from the pruned search over wider per-voice candidates.
bool revoice_against_overlap(SatbIntegrityState& state, std::size_t k, const SlotView& vc,
                             const PartVoicing& vp_voicing, const PartVoicing& vc_voicing) {
    const std::vector<SlotMember>& n = slot_members(state, k);
    if (!slot_complete(state, n)) return false;
    const std::optional<double> third = slot_third(state, k);
    const double mc = vc.melody;
    // The present voicing is scored with a cost of 0 because it serves only as a yardstick for
    // missing tones, harsh intervals, spacing and the perfect flag, not for cost.
    const AssignmentRecord ref = score_slot_voicing(state, mc, vc.chord, member_pitch_pairs(n, state), 0.0, third);
    const double ov = count_voice_overlaps(vp_voicing, vc_voicing);
    if (ov == 0.0) return false;
    // Copies the pitches by voice index; a member whose voice is not in the assignment keeps its
    // pitch.
    const auto apply = [&](const Assignment& a) {
        for (const SlotMember& e : n) {
            for (const auto& [voice, pitch] : a) {
                if (voice == e.voice) {
                    set_note_pitch(*state.voices, e.voice, e.note, pitch);
                    break;
                }
            }
        }
    };
    // The options come best first, so the first that lowers the overlap count without more missing
    // tones, harsh intervals or spacing breaches is taken. The perfect flag alone may rise, and by
    // at most 1.
    for (const AssignmentRecord& alt : slot_voicing_options(state, mc, vc.chord, n, third)) {
        if (count_voice_overlaps(vp_voicing, alt.voicing) < ov && alt.missing <= ref.missing && alt.harsh <= ref.harsh &&
            alt.spacing <= ref.spacing && alt.soprano_alto_perfect <= ref.soprano_alto_perfect + 1.0) {
            apply(alt.assignment);
            return true;
        }
    }
    CandidateLists lists;
    for (const SlotMember& e : n) {
        // Asked for to get the current and neighbouring pitches and to cost candidates. The range
        // that limits the pitches is lo to hi, worked out below.
        const CandidateRequest base = member_request(state, e, mc, 0.0, 0.0);
        double lo = part_floor(state, e.voice, e.below, mc);
        // The register floor gives way to where the voice already is or moves to or from: a floor
        // of 48 with the previous note at 45 becomes 45.
        lo = std::min(lo, base.current);
        if (base.previous) lo = std::min(lo, *base.previous);
        if (base.next) lo = std::min(lo, *base.next);
        const double hi = state.side_ceiling(e.voice, e.below);
        std::vector<double> anchors{base.current};
        if (base.previous) anchors.push_back(*base.previous);
        if (base.next) anchors.push_back(*base.next);
        for (double d : {4.0, 8.0, 12.0, 19.0}) anchors.push_back(mc - d);
        std::vector<Candidate> list;
        for (double t : vc.chord) {
            for (double a : anchors) {
                for (int j = -2; j <= 2; ++j) {
                    // The pitch class is tried in the anchor's octave and up to two octaves either
                    // side. Anchors a third, a sixth, an octave and a twelfth under the melody add
                    // placements the voice's own line may not reach.
                    const double x = pitch_class(t) + 12.0 * (std::floor(a / 12.0) + j);
                    if (!(x < mc) || x < lo || x > hi) continue;
                    const double cost = candidate_cost(state, base, x);
                    // Different anchors can lead to the same pitch. One entry with the lowest cost
                    // is kept, so the search below does not try the same combination twice.
                    auto it = std::find_if(list.begin(), list.end(), [&](const Candidate& c) { return c.pitch == x; });
                    if (it == list.end()) list.push_back({x, cost});
                    else it->cost = std::min(it->cost, cost);
                }
            }
        }
        // A NaN cost would break the strict ordering that the sort relies on.
        for (const Candidate& c : list) check_invariant(!std::isnan(c.cost), "four-part candidate costs are numbers");
        stable_sort_by(list, [](const Candidate& a, const Candidate& b) {
            if (a.cost != b.cost) return a.cost < b.cost;
            return a.pitch < b.pitch;
        });
        lists.emplace_back(e.voice, std::move(list));
    }
    // The search goes down the members in voice order, each later voice under the one before on
    // this side. The lists are keyed by voice index, so they need no sorting of their own.
    std::vector<SlotMember> sorted = n;
    stable_sort_by(sorted, [](const SlotMember& a, const SlotMember& b) { return a.voice < b.voice; });
    Assignment scratch;
    std::optional<AssignmentRecord> best;
    // ov is the limit to beat and ref the quality to keep. An empty result means no combination
    // has fewer overlaps without being worse.
    best_slot_voicing(state, 0, 0.0, sorted, lists, scratch, mc, vc.chord, third, vp_voicing, ov, ref, best);
    if (!best) return false;
    apply(best->assignment);
    return true;
}

bool part_overlap_round(SatbIntegrityState& state) {
    bool changed = false;
    // Sets the round's flag without comparing, so the callers below test for a different pitch
    // before they use it.
    const auto write = [&](const SlotMember& e, double pitch) {
        set_note_pitch(*state.voices, e.voice, e.note, pitch);
        changed = true;
    };
    for_each_chord_slot_pair(state, [&](std::size_t k, const SlotView& vp, const SlotView& vc) {
        const std::vector<SlotMember> np = slot_members(state, k - 1), nc = slot_members(state, k);
        if (!slot_complete(state, np) || nc.size() != np.size()) return;
        // Both voicings are taken once per pair and include the melody. The overlap tests below
        // use these snapshots, while member_pitch gives the pitch as it is now.
        const PartVoicing p = members_voicing(state, np, vp.melody), c = members_voicing(state, nc, vc.melody);
        for (std::uint8_t u = kSoprano; u < kBass; ++u) {
            const std::uint8_t l = u + 1;
            bool repaired = false;
            // First kind of overlap: the lower part now lies above where the upper part was, such
            // as an upper part going from 60 to 65 over a lower part now at 62.
            if (p.parts[u] && c.parts[u] && c.parts[l] && *c.parts[l] > *p.parts[u]) {
                const SlotMember* cl = first_of_part(nc, l);
                const SlotMember* pu = first_of_part(np, u);
                if (cl) {
                    const std::vector<MotionTriple> triples = upper_part_motion_triples(*state.voices, l, np, nc);
                    const std::vector<double> targets = preferred_part_intervals(state.melody_role, l);
                    const double current = member_pitch(state, *cl);
                    if (u == state.melody_role) {
                        // Here the upper part is the melody and cannot move, so the voice must go
                        // down to the earlier melody pitch or below. If that fails, a soprano
                        // melody over two voices tries the slot search, and what is left falls to
                        // the re-voicing of the whole pair.
                        const auto x = satb_best_window_pitch(state, *cl, nc, vc.melody, vc.chord, *c.parts[u], targets,
                                                              *p.parts[u], &triples);
                        if (x && *x <= *p.parts[u] && *x < *c.parts[u] && *x != current) {
                            write(*cl, *x);
                            repaired = true;
                        } else if (state.is_soprano_2v && revoice_against_overlap(state, k, vc, p, c)) {
                            changed = repaired = true;
                        } else if (satb_slot_pair_revoice(state, k, vp.melody, vp.chord, vc.melody, vc.chord)) {
                            changed = repaired = true;
                        }
                    } else if (pu) {
                        // The lower of the upper part's two pitches is the one to clear: 60 and
                        // then 65 gives 60, so the new pitch is at most 59 and lies under both.
                        const double r = std::min(*p.parts[u], *c.parts[u]);
                        const auto x =
                            satb_best_window_pitch(state, *cl, nc, vc.melody, vc.chord, r, targets, r - 1.0, &triples);
                        if (x && *x < *p.parts[u] && *x < *c.parts[u] && *x != current) {
                            write(*cl, *x);
                            repaired = true;
                        } else if (const auto w = satb_part_pitch_window(state, *pu, vp.melody, p)) {
                            // When the lower part cannot go down, the upper part of the earlier
                            // slot is raised instead, to at least a semitone above the present
                            // lower part and at least a semitone under the earlier melody.
                            const double lo = bound_max(w->first, *c.parts[l] + 1.0);
                            const double hi = bound_min(w->second, vp.melody - 1.0);
                            if (!(hi < lo)) {
                                for (const Candidate& cand : plain_candidates(state, *pu, vp.melody, vp.chord, lo, hi)) {
                                    // Only the first candidate above the lower part is considered.
                                    // If it is the pitch already sounding, nothing is written and
                                    // the loop ends all the same.
                                    if (!(cand.pitch > *c.parts[l])) continue;
                                    if (cand.pitch != member_pitch(state, *pu)) {
                                        write(*pu, cand.pitch);
                                        repaired = true;
                                    }
                                    break;
                                }
                            }
                        }
                    }
                }
            }
            if (repaired) continue;
            // Second kind of overlap: the lower part of the earlier slot lay above where the upper
            // part is now. It is looked at only if the first kind was not repaired for this pair
            // of parts.
            if (!(c.parts[u] && p.parts[l] && c.parts[l] && *p.parts[l] > *c.parts[u])) continue;
            const SlotMember* cu = first_of_part(nc, u);
            const SlotMember* pl = first_of_part(np, l);
            if (!cu || !pl) continue;
            bool done = false;
            if (const auto w = satb_part_pitch_window(state, *pl, vp.melody, p)) {
                // The earlier lower part may come down exactly to the present upper part's pitch,
                // since only a higher pitch counts as an overlap.
                const double hi2 = bound_min(w->second, *c.parts[u]);
                if (w->first <= hi2) {
                    for (const Candidate& cand : plain_candidates(state, *pl, vp.melody, vp.chord, w->first, hi2)) {
                        if (!(cand.pitch <= hi2)) continue;
                        if (cand.pitch != member_pitch(state, *pl)) {
                            write(*pl, cand.pitch);
                            done = true;
                        }
                        break;
                    }
                }
            }
            if (done) continue;
            const auto w = satb_part_pitch_window(state, *cu, vc.melody, c);
            if (!w) continue;
            // Last resort: the present upper part rises to at least the old lower pitch and stays
            // a semitone over the present lower part. An old pitch of 62 and a present one of 58
            // give 62.
            const double lo = bound_max(bound_max(w->first, *p.parts[l]), *c.parts[l] + 1.0);
            if (lo > w->second) continue;
            for (const Candidate& cand : plain_candidates(state, *cu, vc.melody, vc.chord, lo, w->second)) {
                if (!(cand.pitch >= lo)) continue;
                if (cand.pitch != member_pitch(state, *cu)) write(*cu, cand.pitch);
                break;
            }
        }
    });
    return changed;
}

bool lower_voice_overlap_round(SatbIntegrityState& state) {
    bool changed = false;
    // Looks ahead: a voice in slot s is lowered to suit slot s + 1, so the last slot, which has no
    // follower, is never the one moved.
    for (std::size_t s = 0; s + 1 < state.melody_len(); ++s) {
        const double p_melody = (*state.melody)[s].pitch, m_next = (*state.melody)[s + 1].pitch;
        const std::vector<double> tones = slot_chord_pitch_classes(state, s);
        if (tones.empty() || slot_chord_pitch_classes(state, s + 1).empty()) continue;
        // Sorted by voice index because the loop below pairs voices of different slots by their
        // position in these lists.
        const auto below_of = [&](std::size_t slot) {
            std::vector<SlotMember> b = members_on_side(slot_members(state, slot), true);
            stable_sort_by(b, [](const SlotMember& x, const SlotMember& y) { return x.voice < y.voice; });
            return b;
        };
        const std::vector<SlotMember> ls = below_of(s);
        const std::vector<SlotMember> lp = s >= 1 ? below_of(s - 1) : std::vector<SlotMember>{};
        const std::vector<SlotMember> ln = below_of(s + 1);
        // Positions name the same voice in both slots only when the sides are equally large.
        if (ls.empty() || ls.size() != ln.size()) continue;
        for (std::size_t x = 0; x < ls.size(); ++x) {
            const SlotMember& u = ls[x];
            const double p = member_pitch(state, u);
            // a is what sounds directly above the voice now and b what sounds there in the next
            // slot: the melody for the first voice, the voice before it for the others.
            const double a = x == 0 ? p_melody : member_pitch(state, ls[x - 1]);
            const double b = x == 0 ? m_next : member_pitch(state, ln[x - 1]);
            // The voice must lie under a but may touch b: 64 now and 62 next give a limit of 62.
            // NaN is handled apart because std::min returns its first argument when a comparison
            // with NaN fails.
            const double z = std::isnan(a - 1.0) ? b : std::min(a - 1.0, b);
            if (p <= z) continue;
            // The plainest search, used when the shaped ones find nothing: the first chord-tone
            // candidate from the register floor up to z.
            const auto fallback = [&]() -> std::optional<double> {
                CandidateRequest r = member_request(state, u, p_melody, part_floor(state, u.voice, true, p_melody), z);
                r.chord_pcs = tones;
                const std::vector<Candidate> c = voice_candidates(state, r);
                if (c.empty()) return std::nullopt;
                return c.front().pitch;
            };
            std::optional<double> h;
            // The voice next to the melody has its own search and goes straight to the write; the
            // parallel check further down is for the voices beneath it.
            if (x == 0) {
                h = satb_best_pitch_below_melody(state, u, ls, p_melody, tones, z);
                if (!h) h = fallback();
                if (h && *h <= z && *h != p) {
                    set_note_pitch(*state.voices, u.voice, u.note, *h);
                    changed = true;
                }
                continue;
            }
            std::vector<MotionTriple> triples;
            // Without a previous slot of the same size the triples stay empty, and the window
            // search is given null instead of a list.
            if (lp.size() == ls.size()) triples = upper_part_motion_triples(*state.voices, u.part, lp, ls);
            const std::vector<double> targets = preferred_part_intervals(state.melody_role, u.part);
            h = satb_best_window_pitch(state, u, ls, p_melody, tones, a, targets, z,
                                       triples.empty() ? nullptr : &triples);
            // The searches run from the most to the least particular: the window search with its
            // triples, the re-pick within two octaves, then the plain candidates.
            if (!h) h = repick_voice_pitch(state, u, ls, p_melody, tones, targets, 24.0, true, std::nullopt, z);
            if (!h) h = fallback();
            if (!h) continue;
            // Checks both sides of the slot. moves_parallel_to_melody compares the two melody
            // notes before its slot argument, so s + 1 stands for the motion from s - 1 into s;
            // the second test covers the motion from s to s + 1 against the voices above.
            const auto parallel = [&](double pitch) {
                return moves_parallel_to_melody(state, s + 1, u, pitch) ||
                       satb_parallel_perfect_with_upper_voice(state, x, pitch, ls, ln);
            };
            if (parallel(*h)) {
                CandidateRequest r = member_request(state, u, p_melody, part_floor(state, u.voice, true, p_melody), z);
                r.chord_pcs = tones;
                // The pitch found makes parallels, so all candidates up to z are taken again,
                // those with parallels dropped, and the rest put in order around the melody and
                // the present pitch. If none is left, h stays and the overlap is still removed.
                std::vector<Candidate> clear = voice_candidates(state, r);
                keep_candidates_without_parallels(clear, state, {z, a, &triples, s, x, &ls, &ln});
                std::vector<double> kept;
                for (const Candidate& c : clear) kept.push_back(c.pitch);
                for (double k : kept) check_invariant(!std::isnan(k), "four-part pitches are numbers");
                four_part_imperfect_first_order(kept, p_melody, p);
                if (!kept.empty()) h = kept.front();
            }
            if (*h <= z && *h != p) {
                set_note_pitch(*state.voices, u.voice, u.note, *h);
                changed = true;
            }
        }
    }
    return changed;
}

// Returns 1 for a unison, octave or fifth class between a soprano melody and the alto, otherwise
// 0. It is a number so that it can be compared with a limit like the other counts.
double soprano_alto_perfect(const SatbIntegrityState& state, const PartVoicing& v, double m) {
    if (state.melody_role != kSoprano || !v.parts[1]) return 0.0;
    const double c = std::fmod(std::fabs(*v.parts[1] - m), 12.0);
    return c == 0.0 || c == 7.0 ? 1.0 : 0.0;
}

}  // namespace

void keep_admissible_candidates(std::vector<Candidate>& candidates, const AdmissibleCandidateLimits& limits) {
    // A true result drops the candidate. The test on the pitch alone comes first, and a trial
    // voicing is built only for candidates that pass it.
    std::erase_if(candidates, [&](const Candidate& c) {
        if (harsh_with_melody(c.pitch, limits.melody)) return true;
        const PartVoicing v = with_part(limits.voicing, limits.part, c.pitch);
        if (has_order_breach(v) || count_wide_upper_spacings(v) > limits.spacing) return true;
        if (limits.melody_part == kSoprano && v.parts[kAlto]) {
            const double i = std::fmod(std::fabs(*v.parts[kAlto] - limits.melody), 12.0);
            if ((i == 0.0 || i == 7.0 ? 1.0 : 0.0) > limits.soprano_alto_perfect) return true;
        } else if (0.0 > limits.soprano_alto_perfect) {
            return true;
        }
        const double missing =
            count_missing_chord_tones(v, limits.chord_pcs, limits.melody, limits.third, limits.third_rule, false);
        // With a limit of one missing tone, a candidate that leaves two passes only if one more is
        // allowed. Either relax flag lets through a candidate with any number of missing tones.
        const bool chord_ok = missing <= limits.missing || limits.relax_missing || limits.relax_missing_too ||
                              (limits.allow_one_more_missing && missing <= limits.missing + 1.0);
        if (!chord_ok) return true;
        // The limits are what the caller counted before the move, so an existing overlap or
        // parallel may stay but none may be added. The previous voicing is handed over as an
        // optional, while the next one is tested first because it has to be dereferenced.
        if (count_voice_overlaps(limits.previous, v) > limits.overlaps_before) return true;
        if (limits.next && count_voice_overlaps(v, *limits.next) > limits.overlaps_after) return true;
        if (count_parallel_perfects(limits.previous, v) > limits.parallels_before) return true;
        return limits.next && count_parallel_perfects(v, *limits.next) > limits.parallels_after;
    });
}

namespace {

bool semitone_clash_round(SatbIntegrityState& state) {
    bool changed = false;
    for (std::size_t s = 0; s < state.melody_len(); ++s) {
        const double m = (*state.melody)[s].pitch;
        const std::vector<double> ct = slot_chord_pitch_classes(state, s);
        if (ct.empty()) continue;
        const std::vector<SlotMember> n = slot_members(state, s);
        if (!slot_complete(state, n)) continue;
        PartVoicing v = members_voicing(state, n, m);
        const std::optional<double> third = slot_third(state, s);
        // The limits are counted once, before any voice of the slot moves. If they followed the
        // moves, several small losses could add up over the voices.
        const double chord_base = count_missing_chord_tones(v, ct, m, third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
        const double spacing_base = count_wide_upper_spacings(v), perfect_base = soprano_alto_perfect(state, v, m);
        const std::optional<PartVoicing> previous = s > 0 ? slot_part_voicing(state, true, s - 1) : std::nullopt;
        const std::optional<PartVoicing> next = slot_part_voicing(state, true, s + 1);
        const double ov_prev = count_voice_overlaps(previous, v), par_prev = count_parallel_perfects(previous, v);
        const double ov_next = next ? count_voice_overlaps(v, *next) : 0.0;
        const double par_next = next ? count_parallel_perfects(v, *next) : 0.0;
        for (const SlotMember& e : n) {
            const double p = member_pitch(state, e);
            const double c = std::fmod(std::fabs(p - m), 12.0);
            // Classes 1 and 11 are the semitone and the major seventh with their octave compounds:
            // 73 against 60 is 13 apart and gives 1. Other harsh intervals are not this round's
            // concern.
            if (c != 1.0 && c != 11.0) continue;
            // The window comes from v, which already contains the moves made for earlier voices of
            // this slot.
            const auto window = side_of_melody_window(state, e, m, v);
            if (!window) continue;
            const auto [low, high] = *window;
            AdmissibleCandidateLimits limits;
            limits.melody = m;
            limits.voicing = v;
            limits.part = e.part;
            limits.melody_part = state.melody_role;
            limits.chord_pcs = ct;
            limits.third = third;
            limits.third_rule = state.is_3v_two_above;
            limits.spacing = spacing_base;
            limits.soprano_alto_perfect = perfect_base;
            limits.missing = chord_base;
            limits.relax_missing = state.is_tenor_2v_above;
            limits.relax_missing_too = state.is_tenor_3v;
            limits.allow_one_more_missing = state.is_soprano_3v;
            limits.previous = previous;
            limits.next = next;
            limits.overlaps_before = ov_prev;
            limits.overlaps_after = ov_next;
            limits.parallels_before = par_prev;
            limits.parallels_after = par_next;
            // Candidates are generated with the bonus for chord tones nobody sounds, then filtered
            // by the limits and ordered by interval fit and nearness to the old pitch, so their
            // cost matters only between those that tie.
            std::vector<Candidate> kept = voice_candidates(state, member_candidate_request(state, n, e, m, ct, low, high));
            keep_admissible_candidates(kept, limits);
            stable_sort_by(kept, by_preferred_interval_fit_then_nearness(m, e.part, state.melody_role, p));
            if (kept.empty() || kept.front().pitch == p) continue;
            set_note_pitch(*state.voices, e.voice, e.note, kept.front().pitch);
            // Keeps the snapshot in step with the write, so the next voice is fitted against the
            // new pitch.
            v = with_part(v, e.part, kept.front().pitch);
            changed = true;
        }
    }
    return changed;
}

bool slot_order_revoicing_round(SatbIntegrityState& state) {
    bool changed = false;
    // A neighbour slot with a chord and every voice sounding, its list looked up; then its score.
    const auto neighbour_ready = [&](std::size_t slot) {
        if (slot_chord_pitch_classes(state, slot).empty()) return false;
        return slot_complete(state, slot_members(state, slot));
    };
    const auto score_neighbour = [&](std::size_t slot) -> std::optional<AssignmentRecord> {
        const SlotView v = view(state, slot);
        const std::vector<SlotMember>& e = slot_members(state, slot);
        return score_slot_voicing(state, v.melody, v.chord, member_pitch_pairs(e, state), 0.0, slot_third(state, slot));
    };
    for_each_chord_slot(state, 0, [&](std::size_t s, const SlotView& v) {
        const std::vector<SlotMember> e = slot_members(state, s);
        if (!slot_complete(state, e)) return;
        const std::optional<double> third = slot_third(state, s);
        const AssignmentRecord current =
            score_slot_voicing(state, v.melody, v.chord, member_pitch_pairs(e, state), 0.0, third);
        // The neighbours' lists are looked up (which may cut their notes) before the order test,
        // as always; only their scoring waits until this slot needs them.
        const bool has_previous = s > 0 && neighbour_ready(s - 1);
        const bool has_next = s + 1 < state.melody_len() && neighbour_ready(s + 1);
        // A slot whose sides are already in voice order is left alone, however poor its other
        // measures are.
        if (side_voices_in_pitch_order(e, current.assignment)) return;
        const std::optional<AssignmentRecord> previous = has_previous ? score_neighbour(s - 1) : std::nullopt;
        const std::optional<AssignmentRecord> next = has_next ? score_neighbour(s + 1) : std::nullopt;
        std::optional<AssignmentRecord> best;
        double best_score = std::numeric_limits<double>::infinity();
        // Only options at least as good as the present voicing in all four measures, in voice
        // order and different from it are scored. Finding none leaves the slot unchanged.
        for (const AssignmentRecord& c : slot_voicing_options(state, v.melody, v.chord, e, third)) {
            // The cheap counts first: every test only skips the option.
            if (c.missing > current.missing || c.harsh > current.harsh || c.spacing > current.spacing ||
                c.soprano_alto_perfect > current.soprano_alto_perfect)
                continue;
            if (!side_voices_in_pitch_order(e, c.assignment) || same_assignment_key(c.assignment, current.assignment))
                continue;
            double score = 1000.0 * c.missing + 500.0 * c.harsh + 250.0 * c.spacing + 200.0 * c.soprano_alto_perfect +
                           c.cost_sum;
            // One parallel or overlap with a neighbour weighs 5000, as much as five missing chord
            // tones. A neighbour that is absent or incomplete adds nothing.
            if (previous)
                score += 5000.0 * (count_parallel_perfects(previous->voicing, c.voicing) +
                                   count_voice_overlaps(previous->voicing, c.voicing));
            if (next)
                score += 5000.0 * (count_parallel_perfects(c.voicing, next->voicing) +
                                   count_voice_overlaps(c.voicing, next->voicing));
            // The strict comparison keeps the first of equally scored options, which is the one
            // ranked better in the list.
            if (score < best_score) best = c, best_score = score;
        }
        if (!best) return;
        for (const SlotMember& m : e) {
            for (const auto& [voice, pitch] : best->assignment) {
                if (voice == m.voice) {
                    set_note_pitch(*state.voices, m.voice, m.note, pitch);
                    break;
                }
            }
        }
        satb_slot_cleanup_sequence(state, s, v.melody, v.chord);
        satb_slot_cost_descent(state, s, v.melody, v.chord);
        satb_restore_side_order(state, s, v.melody, v.chord);
        // Reworks the pair of slots later - 1 and later, reading both views anew. It is called
        // once for the pair ending at s and once for the pair starting there, since the re-voiced
        // slot changes the motion on both sides.
        const auto around = [&](std::size_t later) {
            const SlotView a = view(state, later - 1), b = view(state, later);
            satb_slot_pair_revoice(state, later, a.melody, a.chord, b.melody, b.chord);
            satb_slot_cleanup_sequence(state, later - 1, a.melody, a.chord);
            satb_slot_cleanup_sequence(state, later, b.melody, b.chord);
            satb_slot_cost_descent(state, later - 1, a.melody, a.chord);
            satb_slot_cost_descent(state, later, b.melody, b.chord);
            satb_melody_overlap_fix(state, later, a.melody, a.chord, b.melody, b.chord);
            satb_restore_side_order(state, later - 1, a.melody, a.chord);
            satb_restore_side_order(state, later, b.melody, b.chord);
        };
        // The neighbour's chord is tested here because these pairs do not come through
        // for_each_chord_slot_pair, which would have skipped unknown chords.
        if (s > 0 && !view(state, s - 1).chord.empty()) around(s);
        if (s + 1 < state.melody_len() && !view(state, s + 1).chord.empty()) around(s + 1);
        changed = true;
    });
    return changed;
}

bool bass_below_tenor_round(SatbIntegrityState& state) {
    bool changed = false;
    const std::uint8_t r = state.role_below_melody;
    for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& vp, const SlotView& vc) {
        const std::vector<SlotMember> p = slot_members(state, s - 1), q = slot_members(state, s);
        // The first slot must be complete; for the second, an equal number of members is enough.
        if (!slot_complete(state, p) || q.size() != p.size()) return;
        const auto keep_under = [&](const std::vector<SlotMember>& notes, const SlotView& own, double other) {
            const SlotMember* e = first_of_part(notes, r);
            // Touching the other slot's melody pitch already counts. With the tenor melody going
            // from 55 to 50 and the part below at 52, the earlier note is asked to go to 49 or
            // lower.
            if (!e || !(member_pitch(state, *e) >= other)) return;
            const auto x = satb_best_window_pitch(state, *e, notes, own.melody, own.chord, other,
                                                  preferred_part_intervals(state.melody_role, e->part), other - 1.0,
                                                  nullptr);
            // The result is checked against the bound once more, so a pitch that would not clear
            // the melody is never written.
            if (x && *x < other) changed = write_changed(state, *e, *x) || changed;
        };
        keep_under(p, vp, vc.melody);
        keep_under(q, vc, vp.melody);
    });
    return changed;
}

// The counts by which a trial voicing is compared with the one it would replace.
// upper_neighbour_overlap_round lets missing grow by one, but neither of the other two.
struct VoicingMeasures {
    double missing, harsh, spacing;
};

VoicingMeasures measures_of(const SatbIntegrityState& state, const PartVoicing& v, const SlotView& slot,
                            std::optional<double> third) {
    return {count_missing_chord_tones(v, slot.chord, slot.melody, third, state.is_3v_two_above,
                                      state.is_tenor_or_soprano_3v),
            count_harsh_with_melody(v, state.melody_role, slot.melody), count_wide_upper_spacings(v)};
}

bool upper_neighbour_overlap_round(SatbIntegrityState& state) {
    bool changed = false;
    const std::uint8_t h = state.role_above_melody;
    for_each_chord_slot_pair(state, [&](std::size_t k, const SlotView& ve, const SlotView& vl) {
        const std::vector<SlotMember> ne = slot_members(state, k - 1), nl = slot_members(state, k);
        if (!slot_complete(state, ne) || !slot_complete(state, nl)) return;
        PartVoicing earlier = members_voicing(state, ne, ve.melody);
        const PartVoicing later = members_voicing(state, nl, vl.melody);
        const std::optional<PartVoicing> before = k >= 2 ? slot_part_voicing(state, true, k - 2) : std::nullopt;
        if (count_voice_overlaps(earlier, later) == 0.0) return;
        const double o = ve.melody, m = vl.melody;
        const auto third_e = slot_third(state, k - 1), third_l = slot_third(state, k);
        // Lists pitches for the part above the melody, from the higher of its window's lower end
        // and the given floor upwards. Chord and scale pitch classes are joined, so a scale tone
        // outside the chord can be chosen too.
        const auto candidates = [&](const SlotMember& e, const SlotView& own, const PartVoicing& voicing,
                                    double floor) {
            std::vector<Candidate> out;
            const auto w = satb_part_pitch_window(state, e, own.melody, voicing);
            if (!w) return out;
            CandidateRequest r = member_request(state, e, own.melody, bound_max(w->first, floor), w->second);
            r.chord_pcs = distinct_pitch_classes(own.chord, state.scale_pitch_classes);
            return voice_candidates(state, r);
        };
        // First attempt: the part over the melody in the earlier slot lies under the later melody
        // pitch, so it is raised to at least that pitch.
        if (const SlotMember* u = first_of_part(ne, h); u && m > member_pitch(state, *u)) {
            const VoicingMeasures base = measures_of(state, earlier, ve, third_e);
            const double ov_before = count_voice_overlaps(before, earlier), par_before = count_parallel_perfects(before, earlier);
            const double ov_now = count_voice_overlaps(earlier, later);
            for (const Candidate& c : candidates(*u, ve, earlier, m)) {
                const PartVoicing e2 = with_part(earlier, h, c.pitch);
                const VoicingMeasures got = measures_of(state, e2, ve, third_e);
                // The overlap count must really fall. One more missing chord tone and one more
                // parallel from the slot before are accepted in exchange, but no order breach and
                // no more harsh intervals, wide spacings or overlaps on the far side.
                if (has_order_breach(e2) || !(count_voice_overlaps(e2, later) < ov_now) ||
                    count_voice_overlaps(before, e2) > ov_before || count_parallel_perfects(before, e2) > par_before + 1.0 ||
                    got.missing > base.missing + 1.0 || got.harsh > base.harsh || got.spacing > base.spacing)
                    continue;
                changed = write_changed(state, *u, c.pitch) || changed;
                break;
            }
        }
        const SlotMember* g = first_of_part(nl, h);
        if (!g || !(o > member_pitch(state, *g))) return;
        // Rebuilt because the attempt above may have moved a voice of the earlier slot; if that
        // already cleared the overlap, the later slot is left alone.
        earlier = members_voicing(state, slot_members(state, k - 1), o);
        const double ov_now = count_voice_overlaps(earlier, later);
        if (ov_now == 0.0) return;
        const std::optional<PartVoicing> after_voicing = slot_part_voicing(state, true, k + 1);
        // At the end of the piece an empty voicing stands in for the following slot, so the counts
        // need no special case.
        const PartVoicing after = after_voicing.value_or(PartVoicing{});
        const VoicingMeasures base = measures_of(state, later, vl, third_l);
        const double ov_after = count_voice_overlaps(later, after);
        const double par_earlier = count_parallel_perfects(earlier, later), par_after = count_parallel_perfects(later, after);
        for (const Candidate& c : candidates(*g, vl, later, o)) {
            const PartVoicing l2 = with_part(later, h, c.pitch);
            const VoicingMeasures got = measures_of(state, l2, vl, third_l);
            // Stricter than the attempt on the earlier slot: here no additional parallel is
            // accepted on either side, while one more missing chord tone still is.
            if (has_order_breach(l2) || !(count_voice_overlaps(earlier, l2) < ov_now) ||
                count_voice_overlaps(l2, after) > ov_after || count_parallel_perfects(earlier, l2) > par_earlier ||
                count_parallel_perfects(l2, after) > par_after || got.missing > base.missing + 1.0 ||
                got.harsh > base.harsh || got.spacing > base.spacing)
                continue;
            changed = write_changed(state, *g, c.pitch) || changed;
            break;
        }
    });
    return changed;
}

// Chord tones around the anchor octaves, first occurrences kept, inside [low, high] and under the
// melody, costed against it; cheapest first, higher pitch first among equals.
std::vector<Candidate> octave_placements_below(const SatbIntegrityState& state, const SlotMember& e, double m,
                                               const std::vector<double>& chord, const std::vector<double>& anchors,
                                               double low, double high, bool drop_harsh) {
    std::vector<double> raw;
    for (double k : chord) {
        for (double a : anchors) {
            // Anchor 50 lies in the octave that starts at 48, so pitch class 4 is tried at 28, 40,
            // 52, 64 and 76.
            for (int j = -2; j <= 2; ++j) raw.push_back((std::floor(a / 12.0) + j) * 12.0 + pitch_class(k));
        }
    }
    const CandidateRequest base = member_request(state, e, m, low, high);
    std::vector<Candidate> out;
    for (double c : distinct_values(raw)) {
        if (c < low || c > high || !(c < m)) continue;
        if (drop_harsh && harsh_with_melody(c, m)) continue;
        out.push_back({c, candidate_cost(state, base, c)});
    }
    for (const Candidate& c : out) check_invariant(!std::isnan(c.cost), "four-part candidate costs are numbers");
    // Among equal costs the higher pitch wins here, the opposite of near_chord_candidates, so the
    // two orderings cannot be swapped without changing results.
    stable_sort_by(out, [](const Candidate& a, const Candidate& b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        return a.pitch > b.pitch;
    });
    return out;
}

// After the alto moved at slot s, the next two slots are re-voiced where they now overlap the
// voicing before them.
void follow_on_revoicing(SatbIntegrityState& state, std::size_t s, PartVoicing reference) {
    for (std::size_t t = s + 1; t < state.melody_len() && t <= s + 2; ++t) {
        const SlotView v = view(state, t);
        // An unknown chord ends the chain instead of being skipped, because there is then no
        // voicing to hand on as the reference for the slot after it.
        if (v.chord.empty()) return;
        const std::vector<SlotMember>& n = slot_members(state, t);
        if (!slot_complete(state, n)) return;
        const double m = v.melody;
        const std::optional<double> third = slot_third(state, t);
        const AssignmentRecord current = score_slot_voicing(state, m, v.chord, member_pitch_pairs(n, state), 0.0, third);
        const double ov = count_voice_overlaps(reference, current.voicing);
        // A slot that does not overlap stays as it is, but its voicing becomes the reference
        // against which the next slot is judged.
        if (ov == 0.0) {
            reference = current.voicing;
            continue;
        }
        const double par = count_parallel_perfects(reference, current.voicing);
        std::vector<SlotMember> sorted = n;
        stable_sort_by(sorted, [](const SlotMember& a, const SlotMember& b) { return a.voice < b.voice; });
        CandidateLists lists;
        for (const SlotMember& e : sorted) {
            const double floor = part_floor(state, e.voice, e.below, m);
            const double ceiling = state.side_ceiling(e.voice, e.below);
            // The voice stays at least a semitone under the melody and inside its register. A NaN
            // ceiling means no limit from the register, and is tested first because a comparison
            // with NaN is always false.
            const double cap = std::isnan(ceiling) ? m - 1.0 : std::min(m - 1.0, ceiling);
            std::vector<double> anchors{member_pitch(state, e)};
            // The part number is checked before it is used as an index into the four parts.
            if (e.part < 4 && reference.parts[e.part]) anchors.push_back(*reference.parts[e.part]);
            anchors.push_back(m - 12.0);
            std::vector<Candidate> list = octave_placements_below(state, e, m, v.chord, anchors, floor, cap, true);
            // Limits the work of the full enumeration below: ten candidates for each of three
            // voices give at most 1000 combinations.
            if (list.size() > 10) list.resize(10);
            lists.emplace_back(e.voice, std::move(list));
        }
        std::vector<AssignmentRecord> all;
        Assignment scratch;
        enumerate_slot_voicings(state, 0, 0.0, sorted, lists, scratch, m, v.chord, third, all);
        std::vector<AssignmentRecord> kept = retain_follow_on_assignments(std::move(all), current, reference, ov, par);
        // If no combination passes, the chain stops here and the slot keeps its pitches.
        if (kept.empty()) return;
        // Overlaps with the reference come first in this ranking, before the usual order of
        // missing tones, harsh intervals, spacing, perfect flag and cost, since removing the
        // overlap is why the slot is revisited.
        stable_sort_by(kept, [&](const AssignmentRecord& a, const AssignmentRecord& b) {
            const double oa = count_voice_overlaps(reference, a.voicing), ob = count_voice_overlaps(reference, b.voicing);
            if (oa != ob) return oa < ob;
            if (a.missing != b.missing) return a.missing < b.missing;
            if (a.harsh != b.harsh) return a.harsh < b.harsh;
            if (a.spacing != b.spacing) return a.spacing < b.spacing;
            if (a.soprano_alto_perfect != b.soprano_alto_perfect) return a.soprano_alto_perfect < b.soprano_alto_perfect;
            return a.cost_sum < b.cost_sum;
        });
        for (const SlotMember& e : n) {
            for (const auto& [voice, pitch] : kept.front().assignment) {
                if (voice == e.voice) {
                    set_note_pitch(*state.voices, e.voice, e.note, pitch);
                    break;
                }
            }
        }
        // The next slot is compared with the voicing just written, not with the one it replaced.
        reference = kept.front().voicing;
    }
}

bool soprano_alto_overlap_round(SatbIntegrityState& state) {
    bool changed = false;
    const std::uint8_t r = state.role_below_melody;
    for_each_chord_slot(state, 1, [&](std::size_t s, const SlotView& vc) {
        const std::vector<SlotMember> np = slot_members(state, s - 1), nc = slot_members(state, s);
        if (!slot_complete(state, np) || !slot_complete(state, nc)) return;
        const double h = (*state.melody)[s - 1].pitch, u = vc.melody;
        const SlotMember* alto = first_of_part(nc, r);
        // Acts only where the part under the melody lies above the previous melody pitch; touching
        // that pitch is accepted.
        if (!alto || !alto->below || !(member_pitch(state, *alto) > h)) return;
        const PartVoicing previous = members_voicing(state, np, h), current = members_voicing(state, nc, u);
        const std::optional<double> third = slot_third(state, s);
        const AssignmentRecord e = score_slot_voicing(state, u, vc.chord, member_pitch_pairs(nc, state), 0.0, third);
        const double ov = count_voice_overlaps(previous, current);
        if (ov == 0.0) return;
        const std::optional<PartVoicing> next = slot_part_voicing(state, true, s + 1);
        const double par = count_parallel_perfects(previous, current);
        const double par_next = next ? count_parallel_perfects(current, *next) : 0.0;
        // The next part beneath the alto: the tenor, or the bass when no tenor sounds. The alto
        // has to stay at least a semitone above it.
        const std::optional<double> under = current.parts[2] ? current.parts[2] : current.parts[3];
        const double floor = part_floor(state, alto->voice, alto->below, u);
        const double low = under ? std::max(floor, *under + 1.0) : floor;
        // With the melody going from 67 to 72, the alto may reach 67, the lower of 71 and 67. A
        // NaN previous pitch leaves only the limit under the present melody.
        const double high = std::isnan(h) ? u - 1.0 : std::min(u - 1.0, h);
        if (low > high) return;
        const std::vector<double> anchors{h, member_pitch(state, *alto), u - 12.0};
        // The limits repeat what the present voicing has: its missing tones, its overlaps with the
        // previous slot and its parallels on both sides.
        const PlacementLimits limits{.melody = u,
                                     .voicing = current,
                                     .part = alto->part,
                                     .chord_pcs = vc.chord,
                                     .third = third,
                                     .third_rule = state.is_3v_two_above,
                                     .semitone_rule = state.is_tenor_or_soprano_3v,
                                     .missing = e.missing,
                                     .previous = previous,
                                     .next = next,
                                     .base = {.overlaps_before = ov, .parallels_before = par, .parallels_after = par_next}};
        const std::optional<Candidate> c = first_admissible_after_previous(
            octave_placements_below(state, *alto, u, vc.chord, anchors, low, high, false), limits);
        if (c && c->pitch != member_pitch(state, *alto)) {
            set_note_pitch(*state.voices, alto->voice, alto->note, c->pitch);
            changed = true;
            // The snapshot `current` still has the old alto, so the new pitch is patched in before
            // it serves as the reference for the following slots.
            follow_on_revoicing(state, s, with_part(current, alto->part, c->pitch));
        }
    });
    return changed;
}

}  // namespace

void keep_no_worse_motion_candidates(std::vector<Candidate>& candidates, double reference, const PartVoicing& voicing,
                                     std::uint8_t part, bool weigh_motion, const std::optional<PartVoicing>& previous,
                                     const std::optional<PartVoicing>& next) {
    // The sum for the present voicing is worked out once, and only when motion counts; otherwise
    // the neighbours play no part in the filter.
    const double base = weigh_motion ? motion_sum(previous, voicing, next) : 0.0;
    std::erase_if(candidates, [&](const Candidate& c) {
        // A candidate must be more than a whole tone from the reference: against 60, a 62 is
        // dropped and a 63 may stay. The negated form also drops a NaN pitch.
        if (!(std::fabs(c.pitch - reference) > 2.0) || harsh_with_melody(c.pitch, reference)) return true;
        const PartVoicing trial = with_part(voicing, part, c.pitch);
        return (weigh_motion && motion_sum(previous, trial, next) > base) || has_order_breach(trial);
    });
}

namespace {

void near_melody_rescue_slot(SatbIntegrityState& state, std::size_t s, bool bass) {
    const SlotView v = view(state, s);
    if (v.chord.empty()) return;
    const std::vector<SlotMember> n = slot_members(state, s);
    if (!slot_complete(state, n)) return;
    const double y = v.melody;
    // Within a whole tone either side, the unison included.
    const auto near = [&](double p) { return std::fabs(p - y) <= 2.0; };
    // Empty when the slot has no known chord or not every voice sounds; such a neighbour is then
    // left out of the motion sums.
    const auto neighbour = [&](std::size_t slot) -> std::optional<PartVoicing> {
        const SlotView nv = view(state, slot);
        if (nv.chord.empty()) return std::nullopt;
        const std::vector<SlotMember>& e = slot_members(state, slot);
        if (!slot_complete(state, e)) return std::nullopt;
        return score_slot_voicing(state, nv.melody, nv.chord, member_pitch_pairs(e, state), 0.0, slot_third(state, slot))
            .voicing;
    };
    std::optional<PartVoicing> previous, next;
    // Only a bass melody weighs the motion to the neighbours; for the other layouts both stay
    // empty.
    if (bass) {
        if (s >= 1) previous = neighbour(s - 1);
        if (s + 1 < state.melody_len()) next = neighbour(s + 1);
    }
    bool any_near = false;
    for (const SlotMember& e : n) any_near = any_near || near(member_pitch(state, e));
    // Leaves before the costly search when no voice is near the melody.
    if (!any_near) return;
    const std::optional<double> third = slot_third(state, s);
    if (state.is_soprano_2v || bass) {
        const AssignmentRecord current = score_slot_voicing(state, y, v.chord, member_pitch_pairs(n, state), 0.0, third);
        // No motion limit for a soprano melody over two voices. For a bass melody the present
        // motion sum is the limit, so the rescue may not add parallels or overlaps.
        const std::optional<double> motion_limit =
            state.is_soprano_2v ? std::nullopt : std::optional<double>(motion_sum(previous, current.voicing, next));
        // Tries to re-voice the whole slot first, with the present number of missing tones as a
        // limit. The voice-by-voice repair below runs only when no option qualifies or the layout
        // has no such search.
        if (const auto pick = first_assignment_clear_of_melody(slot_voicing_options(state, y, v.chord, n, third),
                                                               current.missing, n, y, previous, next, motion_limit)) {
            write_assignment(state, n, pick->assignment);
            return;
        }
    }
    for (const SlotMember& e : n) {
        if (!near(member_pitch(state, e))) continue;
        // Built anew for each voice, because a voice moved in an earlier pass of this loop changes
        // the window of the next.
        const PartVoicing voicing = members_voicing(state, n, y);
        const auto w = satb_part_pitch_window(state, e, y, voicing);
        if (!w) continue;
        double low = w->first, high = w->second;
        // Cuts the window so that it ends three semitones from the melody: with the melody at 60,
        // a voice below can go up to 57 and a voice above starts at 63.
        if (e.below) high = std::min(high, y - 3.0);
        else low = std::max(low, y + 3.0);
        if (low > high) continue;
        CandidateRequest r = member_request(state, e, y, low, high);
        r.chord_pcs = distinct_pitch_classes(state.scale_pitch_classes ? *state.scale_pitch_classes : std::vector<double>{},
                                             &v.chord);
        std::vector<Candidate> kept = voice_candidates(state, r);
        keep_no_worse_motion_candidates(kept, y, voicing, e.part, bass, previous, next);
        stable_sort_by(kept, by_preferred_interval_fit(y, e.part, state.melody_role));
        // A voice without a candidate stays near the melody, and the loop goes on to the next one.
        if (!kept.empty()) set_note_pitch(*state.voices, e.voice, e.note, kept.front().pitch);
    }
}

template <typename Round>
void repeat_rounds(SatbIntegrityState& state, int limit, Round round) {
    // Ends after the first round that reports no change. The limit guards against rounds that keep
    // undoing each other's moves.
    for (int i = 0; i < limit; ++i) {
        if (!round(state)) return;
    }
}

}  // namespace

void satb_integrity_sweep(SatbIntegrityState& state) {
    if (state.voice_count() == 0) return;
    // The melody's neighbour is settled first, then the order within each slot, then whole pairs,
    // and crossings under a soprano last. Each kind of round repeats until it is quiet or its
    // limit is reached before the next kind starts.
    repeat_rounds(state, 3, neighbour_overlap_round);
    repeat_rounds(state, 3, order_recheck_round);
    // These two rounds deal with pairs of voices or parts, so they need at least two voices.
    if ((state.melody_role == kSoprano || state.melody_role == kBass) && state.voice_count() >= 2)
        repeat_rounds(state, 2, pair_recheck_round);
    if (state.melody_role == kSoprano && state.voice_count() >= 2) repeat_rounds(state, 2, crossing_below_soprano_round);
}

void satb_adjacent_part_overlap_sweep(SatbIntegrityState& state) {
    if (state.voice_count() == 0) return;
    repeat_rounds(state, 3, adjacent_overlap_round);
}

void satb_soprano_melody_lower_voice_sweep(SatbIntegrityState& state) {
    // Only a soprano melody has all other parts beneath it, and the round looks only at the voices
    // below the melody.
    if (state.melody_role != kSoprano || state.voice_count() == 0) return;
    repeat_rounds(state, 3, soprano_lower_voice_round);
}

void satb_inner_melody_crossing_sweep(SatbIntegrityState& state) {
    // Only an alto or tenor melody has parts on both sides to keep apart, which is what the round
    // checks.
    if (state.voice_count() == 0 || (state.melody_role != kAlto && state.melody_role != kTenor)) return;
    repeat_rounds(state, 3, inner_melody_crossing_round);
}

void satb_part_overlap_repair(SatbIntegrityState& state) { repeat_rounds(state, 3, part_overlap_round); }

bool satb_parallel_perfect_with_upper_voice(const SatbIntegrityState& state, std::size_t k, double x,
                                            const std::vector<SlotMember>& earlier,
                                            const std::vector<SlotMember>& later) {
    // The first position has no voice above it, and a position past the end has no later pitch to
    // compare.
    if (k >= later.size() || k == 0) return false;
    const double y = member_pitch(state, later[k]);
    // Compares voice k, moving from the proposed x to its later pitch, with each voice listed
    // before it. The second bound keeps lists of different lengths in range.
    for (std::size_t i = 0; i < k && i < earlier.size(); ++i) {
        if (parallel_perfect_motion(member_pitch(state, earlier[i]), x, member_pitch(state, later[i]), y)) return true;
    }
    return false;
}

void satb_lower_voice_overlap_repair(SatbIntegrityState& state) {
    if (state.melody_role != kSoprano || state.voice_count() == 0) return;
    repeat_rounds(state, 3, lower_voice_overlap_round);
}

void resolve_melody_semitone_clashes(SatbIntegrityState& state) {
    if (state.voice_count() == 0) return;
    repeat_rounds(state, 2, semitone_clash_round);
}

bool moves_parallel_to_melody(const SatbIntegrityState& state, std::size_t s, const SlotMember& e, double x) {
    // The slot argument is one past the slot being placed: with s = 5 the melody notes of slots 3
    // and 4 are compared with the voice's motion into x. It therefore needs two melody notes
    // before s.
    if (s < 2 || s - 1 >= state.melody_len()) return false;
    const std::vector<Note>& notes = (*state.voices)[e.voice].notes;
    // A voice's first note has no note before it, so no motion and no parallel.
    if (e.note == 0 || e.note - 1 >= notes.size()) return false;
    const double m0 = (*state.melody)[s - 2].pitch, m1 = (*state.melody)[s - 1].pitch;
    const double t = notes[e.note - 1].pitch;
    const double u = std::fmod(std::fabs(m0 - t), 12.0), v = std::fmod(std::fabs(m1 - x), 12.0);
    // Both intervals must be the same perfect class and both lines must move. A melody going from
    // 67 to 69 over a voice going from 60 to 62 keeps class 7 while both rise, so the result is
    // true.
    if ((u != 0.0 && u != 7.0) || v != u || m1 == m0 || x == t) return false;
    return (m1 - m0 > 0.0) == (x - t > 0.0);
}

bool side_voices_in_pitch_order(const std::vector<SlotMember>& entries, const Assignment& assignment) {
    const auto pitch_of = [&](const SlotMember& e) -> std::optional<double> {
        for (const auto& [voice, pitch] : assignment) {
            if (voice == e.voice) return pitch;
        }
        return std::nullopt;
    };
    // Called for every option of a slot: the side is sorted by voice with an insertion sort
    // (stable, as the side's order asks), on the stack unless it is longer than any layout's.
    constexpr std::size_t kMaxSide = 8;
    std::array<const SlotMember*, kMaxSide> in_place;
    std::vector<const SlotMember*> longer;
    // The two sides are checked apart, because voice order runs upwards above the melody and
    // downwards below it.
    for (const bool below : {false, true}) {
        const auto count = static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [&](const SlotMember& e) { return e.below == below; }));
        if (count > kMaxSide) longer.resize(count);
        // The view covers the stack array or, for a longer side, the vector. Both are declared
        // outside the loop and so outlive it.
        const std::span<const SlotMember*> side(count > kMaxSide ? longer.data() : in_place.data(), count);
        std::size_t placed = 0;
        for (const SlotMember& e : entries) {
            if (e.below != below) continue;
            std::size_t j = placed++;
            // Moves entries back only past a strictly larger voice index, so members of the same
            // voice keep the order of the list.
            for (; j > 0 && e.voice < side[j - 1]->voice; --j) side[j] = side[j - 1];
            side[j] = &e;
        }
        for (std::size_t i = 1; i < side.size(); ++i) {
            const auto before = pitch_of(*side[i - 1]), now = pitch_of(*side[i]);
            // A member without a pitch in the assignment cannot be placed, so the whole assignment
            // counts as out of order.
            if (!before || !now) return false;
            // Neighbours must differ strictly: equal pitches fail on either side, and the negated
            // comparisons make a NaN fail too.
            if (below ? !(*now < *before) : !(*now > *before)) return false;
        }
    }
    return true;
}

void satb_slot_order_revoicing_search(SatbIntegrityState& state) {
    if (state.voice_count() < 2) return;
    repeat_rounds(state, 3, slot_order_revoicing_round);
}

void repair_soprano_melody_part_overlaps(SatbIntegrityState& state) {
    if (state.melody_role != kSoprano || state.voices_above != 0) return;
    // Each slot is put in voice order before the pairs are compared, so that overlaps between
    // slots are not mixed up with crossings inside one slot.
    for (std::size_t s = 0; s < state.melody_len(); ++s) order_voices_within_sides(state, s);
    for_each_chord_slot(state, 1, [&](std::size_t s, const SlotView& v) {
        const std::vector<SlotMember> p = slot_members(state, s - 1), q = slot_members(state, s);
        if (!slot_complete(state, p) || q.size() != p.size()) return;
        bool changed = false;
        for (std::uint8_t u = kSoprano; u < kBass; ++u) {
            const SlotMember *up = first_of_part(p, u), *uq = first_of_part(q, u), *lq = first_of_part(q, u + 1);
            if (!up || !uq || !lq || !lq->below) continue;
            const double u0 = member_pitch(state, *up), u1 = member_pitch(state, *uq);
            if (!(member_pitch(state, *lq) > u0)) continue;
            // The new pitch must clear the upper part in both slots: 60 before and 64 now give 60,
            // so the search is capped at 59.
            const double cap = std::min(u0, u1);
            const auto x = satb_best_window_pitch(state, *lq, q, v.melody, v.chord, cap,
                                                  preferred_part_intervals(state.melody_role, u + 1), cap - 1.0,
                                                  nullptr);
            if (x && *x < u0 && *x < u1) {
                set_note_pitch(*state.voices, lq->voice, lq->note, *x);
                changed = true;
            }
        }
        // Lowering one part may take it past the part beneath, so the order is restored once all
        // parts of the slot have been handled.
        if (changed) order_voices_within_sides(state, s);
    });
}

void guard_bass_below_tenor_melody(SatbIntegrityState& state) {
    // Limited to the tenor layouts named here and to a part that really exists below the melody;
    // the round uses that part number without checking it.
    if (!(state.is_tenor_3v || state.is_tenor_2v_split) || state.role_below_melody == kNoPart) return;
    repeat_rounds(state, 2, bass_below_tenor_round);
}

void satb_upper_neighbour_overlap_repair(SatbIntegrityState& state) {
    // An outer melody is left to other repairs; this round raises the part above an inner melody,
    // so such a part must exist.
    if (state.voice_count() == 0 || state.melody_role == kSoprano || state.melody_role == kBass ||
        state.role_above_melody == kNoPart)
        return;
    repeat_rounds(state, 3, upper_neighbour_overlap_round);
}

void satb_soprano_alto_overlap_repair(SatbIntegrityState& state) {
    if (!state.is_soprano_3v || state.role_below_melody == kNoPart) return;
    repeat_rounds(state, 2, soprano_alto_overlap_round);
}

void satb_near_melody_voice_rescue(SatbIntegrityState& state) {
    if (!(state.is_soprano_2v || state.is_soprano_3v || state.is_bass_2v || state.is_bass_3v || state.is_alto_2v ||
          state.is_alto_3v))
        return;
    const bool bass = state.is_bass_2v || state.is_bass_3v;
    // A single pass from left to right, not repeated rounds. The flag makes motion to the
    // neighbours count, which for the other layouts it does not.
    for (std::size_t s = 0; s < state.melody_len(); ++s) near_melody_rescue_slot(state, s, bass);
}

void satb_tenor_melody_bass_parallel_repair(SatbIntegrityState& state) {
    if (!(state.is_tenor_3v || state.is_tenor_1v_below) || state.role_below_melody == kNoPart) return;
    const std::uint8_t r = state.role_below_melody;
    for_each_chord_slot(state, 1, [&](std::size_t s, const SlotView& vc) {
        const std::vector<SlotMember>& np = slot_members(state, s - 1), &nc = slot_members(state, s);
        if (!slot_complete(state, np) || !slot_complete(state, nc)) return;
        const SlotMember* before = first_of_part(np, r);
        const SlotMember* u = first_of_part(nc, r);
        if (!before || !u) return;
        const double e = (*state.melody)[s - 1].pitch, g = vc.melody;
        // Compares the melody and the part below it across the two slots; only parallel perfect
        // motion between these two is handled here.
        if (!parallel_perfect_motion(e, member_pitch(state, *before), g, member_pitch(state, *u))) return;
        const PartVoicing previous = members_voicing(state, np, e), current = members_voicing(state, nc, g);
        const auto w = satb_part_pitch_window(state, *u, g, current);
        if (!w) return;
        // The part below stays at least a semitone under the melody, even where its window would
        // reach higher.
        const double high = bound_min(w->second, g - 1.0);
        if (w->first > high) return;
        CandidateRequest req = member_request(state, *u, g, w->first, high);
        req.chord_pcs = vc.chord;
        req.part = r;
        // Without an acceptable candidate the parallel stays and nothing is written.
        if (const auto c = satb_first_acceptable_candidate(voice_candidates(state, req), {g, current, r, previous}))
            set_note_pitch(*state.voices, u->voice, u->note, c->pitch);
    });
}

void satb_tenor_melody_parallel_reduction(SatbIntegrityState& state) {
    if (!(state.is_tenor_2v_split || state.is_tenor_2v_above || state.is_tenor_3v)) return;
    for_each_chord_slot(state, 1, [&](std::size_t s, const SlotView& vc) {
        const std::vector<SlotMember>& np = slot_members(state, s - 1), &nc = slot_members(state, s);
        if (!slot_complete(state, np) || !slot_complete(state, nc)) return;
        const double e = (*state.melody)[s - 1].pitch, g = vc.melody;
        const PartVoicing previous = members_voicing(state, np, e), current = members_voicing(state, nc, g);
        if (count_parallel_perfects(previous, current) == 0.0) return;
        // Parallels and overlaps are added up, so a move cannot trade one for the other: from one
        // parallel and no overlap, only a voicing with neither passes.
        const auto motion = [&](const PartVoicing& v) {
            return count_parallel_perfects(previous, v) + count_voice_overlaps(previous, v);
        };
        const double k = motion(current);
        std::vector<SlotMember> order = nc;
        // Higher part numbers lie lower, so the bass is tried first and the part nearest the top
        // last.
        stable_sort_by(order, [](const SlotMember& a, const SlotMember& b) { return a.part > b.part; });
        const std::vector<double> allowed = distinct_pitch_classes(
            state.scale_pitch_classes ? *state.scale_pitch_classes : std::vector<double>{}, &vc.chord);
        bool done = false;
        for (const SlotMember& entry : order) {
            const auto w = satb_part_pitch_window(state, entry, g, current);
            if (!w) continue;
            CandidateRequest req = member_request(state, entry, g, w->first, w->second);
            req.chord_pcs = allowed;
            for (const Candidate& c : voice_candidates(state, req)) {
                const PartVoicing trial = with_part(current, entry.part, c.pitch);
                // Takes the first candidate that lowers the sum, keeps the parts in order and is
                // not harsh with the melody. The later voices are then not tried, so at most one
                // note moves per slot.
                if (has_order_breach(trial) || !(motion(trial) < k) || harsh_with_melody(c.pitch, g)) continue;
                set_note_pitch(*state.voices, entry.voice, entry.note, c.pitch);
                done = true;
                break;
            }
            if (done) break;
        }
    });
}

void alto_melody_parallel_descent_sweep(SatbIntegrityState& state) {
    if (!state.is_alto_3v || state.melody_len() < 2) return;
    const auto sweep = [&] {
        bool changed = false;
        for (std::size_t s = 1; s < state.melody_len(); ++s) {
            const SlotView v = view(state, s);
            // The descent stands on the left of the || so that it runs at each slot, even after an
            // earlier slot has changed.
            if (!v.chord.empty())
                changed = satb_slot_pair_parallel_descent(state, s, (*state.melody)[s - 1].pitch, v.melody, v.chord) ||
                          changed;
        }
        return changed;
    };
    // A second sweep follows only if the first changed something; its own result is not needed.
    if (sweep()) sweep();
}

namespace {

// Asks for the side as well as the part, so a soprano member that lies under the melody is not
// returned.
const SlotMember* soprano_above(const std::vector<SlotMember>& notes) {
    for (const SlotMember& e : notes) {
        if (!e.below && e.part == kSoprano) return &e;
    }
    return nullptr;
}

// Clear of the melody: no unison, octave, fifth, semitone class or near tritone.
bool clear_of_melody(double pitch, double m) {
    const double c = std::fmod(std::fabs(pitch - m), 12.0);
    return c != 0.0 && c != 7.0 && !harsh_with_melody(pitch, m);
}

}  // namespace

void guard_soprano_over_alto_melody(SatbIntegrityState& state) {
    if (!state.is_alto_2v && !state.is_alto_3v) return;
    const std::vector<double> scale = state.scale_pitch_classes ? *state.scale_pitch_classes : std::vector<double>{};
    for_each_chord_slot(state, 1, [&](std::size_t s, const SlotView& vc) {
        const std::vector<SlotMember>& p = slot_members(state, s - 1), &q = slot_members(state, s);
        if (!slot_complete(state, p) || !slot_complete(state, q)) return;
        const SlotMember* e = soprano_above(q);
        const SlotMember* f = first_of_part(p, kSoprano);
        if (!e || !f) return;
        const double mp = (*state.melody)[s - 1].pitch, mc = vc.melody;
        if (!parallel_perfect_motion(mp, member_pitch(state, *f), mc, member_pitch(state, *e))) return;
        const PartVoicing v = members_voicing(state, q, mc);
        const auto w = satb_part_pitch_window(state, *e, mc, v);
        if (!w) return;
        // The soprano must stay above the melody before, now and after: melody pitches 62, 64 and
        // 67 give a lower end of at least 68.
        double low = std::max({w->first, mc + 1.0, mp + 1.0});
        if (s + 1 < state.melody_len()) low = std::max(low, (*state.melody)[s + 1].pitch + 1.0);
        if (low > w->second) return;
        CandidateRequest r = member_request(state, *e, mc, low, w->second);
        r.chord_pcs = distinct_pitch_classes(scale, &vc.chord);
        std::vector<Candidate> kept;
        for (const Candidate& c : voice_candidates(state, r)) {
            // The candidates are filtered for clear intervals with the melody and for order, and
            // then sorted by interval fit, so the preferred distances decide before the
            // candidates' cost.
            if (clear_of_melody(c.pitch, mc) && !has_order_breach(with_part(v, kSoprano, c.pitch))) kept.push_back(c);
        }
        stable_sort_by(kept, by_preferred_interval_fit(mc, kSoprano, state.melody_role));
        if (!kept.empty()) set_note_pitch(*state.voices, e->voice, e->note, kept.front().pitch);
    });
    if (!state.is_alto_3v) return;
    // Stops one slot early, because this part compares the soprano with the melody note of the
    // following slot.
    for (std::size_t s = 1; s + 1 < state.melody_len(); ++s) {
        const SlotView vp = view(state, s - 1), vc = view(state, s);
        if (vp.chord.empty() || vc.chord.empty()) continue;
        const std::vector<SlotMember>& p = slot_members(state, s - 1), &q = slot_members(state, s);
        if (!slot_complete(state, p) || !slot_complete(state, q)) continue;
        const double mp = vp.melody, mc = vc.melody, mn = (*state.melody)[s + 1].pitch;
        const SlotMember* e1 = soprano_above(q);
        // Acts when the next melody note reaches or passes the present soprano; here equal pitches
        // already count.
        if (!e1 || !(mn >= member_pitch(state, *e1))) continue;
        const SlotMember* e0 = first_of_part(p, kSoprano);
        if (!e0) continue;
        const PartVoicing pv = members_voicing(state, p, mp), cv = members_voicing(state, q, mc);
        const auto w1 = satb_part_pitch_window(state, *e1, mc, cv);
        if (!w1) continue;
        const double low1 = std::max({w1->first, mc + 1.0, mn + 1.0});
        if (low1 > w1->second) continue;
        CandidateRequest r1 = member_request(state, *e1, mc, low1, w1->second);
        r1.chord_pcs = vc.chord;
        r1.below = false;
        const std::vector<Candidate> k1 = voice_candidates(state, r1);
        // Preferred way: move the soprano in this slot and the one before together, which can
        // avoid a leap that changing one note alone would make.
        if (const auto w0 = satb_part_pitch_window(state, *e0, mp, pv)) {
            CandidateRequest r0 = member_request(state, *e0, mp, std::max(w0->first, mp + 1.0), w0->second);
            r0.chord_pcs = vp.chord;
            const double c0 = member_pitch(state, *e0), c1 = member_pitch(state, *e1);
            std::vector<TwoSlotMove> clean;
            for (const Candidate& a : voice_candidates(state, r0)) {
                for (const Candidate& b : k1) {
                    if (!(b.pitch > mn)) continue;
                    // Holds the earlier pitch, the later pitch and the total cost. Going from 69
                    // to 70 and from 71 to 74 adds 1 + 3 to the costs of the two candidates.
                    clean.push_back({a.pitch, b.pitch, std::fabs(a.pitch - c0) + std::fabs(b.pitch - c1) + a.cost + b.cost});
                }
            }
            retain_admissible_two_slot_moves(clean, pv, kSoprano, cv, kSoprano, mc, mp);
            stable_sort_by(clean, [](const auto& x, const auto& y) { return x[2] < y[2]; });
            if (!clean.empty()) {
                set_note_pitch(*state.voices, e0->voice, e0->note, clean.front()[0]);
                set_note_pitch(*state.voices, e1->voice, e1->note, clean.front()[1]);
                // The single-slot repair below is only for the case where no two-slot move was
                // admissible.
                continue;
            }
        }
        // Fallback: only the present soprano moves, to a pitch clear of the melody, chosen by
        // interval fit.
        std::vector<Candidate> kept;
        for (const Candidate& c : k1) {
            if (clear_of_melody(c.pitch, mc)) kept.push_back(c);
        }
        stable_sort_by(kept, by_preferred_interval_fit(mc, kSoprano, state.melody_role));
        if (!kept.empty()) set_note_pitch(*state.voices, e1->voice, e1->note, kept.front().pitch);
    }
}

void satb_octave_pull_sweep(SatbIntegrityState& state) {
    repeat_rounds(state, 3, [](SatbIntegrityState& st) {
        bool sweep_changed = false;
        for_each_chord_slot(st, 0, [&](std::size_t s, const SlotView& v) {
            // Whether the pull changed anything is found by comparing the pitches before and after
            // it.
            const std::vector<double> before = member_pitches(slot_members(st, s), st);
            satb_pull_adjacent_parts_within_octave(st, s, v.melody, v.chord);
            const std::vector<double> after = member_pitches(slot_members(st, s), st);
            bool changed = false;
            // Lists of different lengths cannot be compared position by position and count as
            // unchanged.
            if (before.size() == after.size()) {
                for (std::size_t i = 0; i < before.size(); ++i) changed = changed || !(before[i] == after[i]);
            }
            if (!changed) return;
            satb_slot_cleanup_sequence(st, s, v.melody, v.chord);
            satb_slot_cost_descent(st, s, v.melody, v.chord);
            satb_restore_side_order(st, s, v.melody, v.chord);
            if (s > 0) {
                const SlotView p = view(st, s - 1);
                if (!p.chord.empty()) {
                    // Only the pair with the previous slot is reworked here, and only if that
                    // slot's chord is known.
                    satb_slot_pair_revoice(st, s, p.melody, p.chord, v.melody, v.chord);
                    satb_melody_overlap_fix(st, s, p.melody, p.chord, v.melody, v.chord);
                }
            }
            sweep_changed = true;
        });
        return sweep_changed;
    });
}

void inner_melody_slot_pair_sweep(SatbIntegrityState& state) {
    if (!(state.is_alto_3v || state.is_tenor_2v_split || state.is_tenor_2v_above || state.is_tenor_3v)) return;
    if (state.voice_count() < 2) return;
    const auto pitches = [&](std::size_t s) { return member_pitches(slot_members(state, s), state); };
    // A list whose length changed (a slot split) does not count as a move by itself.
    const auto moved = [](const std::vector<double>& before, const std::vector<double>& after) {
        return before.size() == after.size() && before != after;
    };
    const auto sweep = [&] {
        bool changed = false;
        for_each_chord_slot_pair(state, [&](std::size_t s, const SlotView& p, const SlotView& c) {
            // Pitches of both slots are noted before the chain runs, because its steps are not
            // asked whether they changed anything.
            const std::vector<double> before_p = pitches(s - 1), before_c = pitches(s);
            // The later slot is re-voiced alone first, then the pair together. Overlaps and
            // parallels follow, and the clean-up and spacing steps run on the result.
            satb_slot_greedy_revoice(state, s, p.melody, c.melody, c.chord);
            satb_slot_pair_revoice(state, s, p.melody, p.chord, c.melody, c.chord);
            satb_melody_overlap_fix(state, s, p.melody, p.chord, c.melody, c.chord);
            satb_parallel_perfect_motion_repair(state, s, p.melody, c.melody, c.chord);
            satb_slot_pair_parallel_descent(state, s, p.melody, c.melody, c.chord);
            satb_slot_cleanup_sequence(state, s - 1, p.melody, p.chord);
            satb_slot_cleanup_sequence(state, s, c.melody, c.chord);
            satb_close_wide_upper_spacing(state, s - 1, p.melody, p.chord);
            satb_close_wide_upper_spacing(state, s, c.melody, c.chord);
            // Run a second time because the clean-up and spacing steps after the first descent may
            // have brought parallels back.
            satb_slot_pair_parallel_descent(state, s, p.melody, c.melody, c.chord);
            const std::vector<double> after_p = pitches(s - 1), after_c = pitches(s);
            // Both comparisons look at the pitches after the whole chain, so a note that moved and
            // came back does not ask for another sweep.
            changed = moved(before_p, after_p) || moved(before_c, after_c) || changed;
        });
        return changed;
    };
    if (sweep()) sweep();
}

void repair_upper_part_parallels_over_inner_melody(SatbIntegrityState& state) {
    if (state.voice_count() < 1 || (state.melody_role != kAlto && state.melody_role != kTenor)) return;
    if (state.role_above_melody == kNoPart) return;
    const std::uint8_t up = state.role_above_melody;
    const auto sweep = [&] {
        bool changed = false;
        for (std::size_t s = 1; s < state.melody_len(); ++s) {
            const double mp = (*state.melody)[s - 1].pitch, mc = (*state.melody)[s].pitch;
            // The chord of the earlier slot, because that is where the note is moved; the later
            // slot's chord is not needed.
            const std::vector<double> chord = slot_chord_pitch_classes(state, s - 1);
            if (chord.empty()) continue;
            const std::vector<SlotMember> np = slot_members(state, s - 1), nc = slot_members(state, s);
            if (!slot_complete(state, np) || !slot_complete(state, nc)) continue;
            const SlotMember* u0 = first_of_part(np, up);
            const SlotMember* u1 = first_of_part(nc, up);
            if (!u0 || !u1) continue;
            const double a0 = member_pitch(state, *u0), a1 = member_pitch(state, *u1);
            const double d0 = std::fmod(std::fabs(a0 - mp), 12.0), d1 = std::fmod(std::fabs(a1 - mc), 12.0);
            // Goes on only when both intervals are the same perfect class and both lines move; the
            // next test adds that they move in the same direction. For example, melody 60 to 62
            // under 67 to 69 qualifies.
            if ((d0 != 0.0 && d0 != 7.0) || d1 != d0 || mc == mp || a1 == a0) continue;
            if ((mc - mp > 0.0) != (a1 - a0 > 0.0)) continue;

            const PartVoicing vp = members_voicing(state, np, mp), vc = members_voicing(state, nc, mc);
            const std::optional<PartVoicing> vpp = s >= 2 ? slot_part_voicing(state, true, s - 2) : std::nullopt;
            const auto w = satb_part_pitch_window(state, *u0, mp, vp);
            if (!w) continue;
            // The earlier note must not lie under the later melody pitch, or curing the parallel
            // would create an overlap.
            const double low = std::max(w->first, mc);
            if (low > w->second) continue;

            // Counts are taken for the motion into the moved slot and out of it, so the new pitch
            // can be held to both.
            const double overlaps = count_voice_overlaps(vp, vc), parallels = count_parallel_perfects(vp, vc);
            const double overlaps_in = count_voice_overlaps(vpp, vp), parallels_in = count_parallel_perfects(vpp, vp);
            const std::optional<double> third = slot_third(state, s - 1);
            const double missing = count_missing_chord_tones(vp, chord, mp, third, state.is_3v_two_above, false);

            CandidateRequest req = member_request(state, *u0, mp, low, w->second);
            req.chord_pcs = distinct_pitch_classes(
                state.scale_pitch_classes ? *state.scale_pitch_classes : std::vector<double>{}, &chord);
            // Filled by position: the four counts are overlaps before and after, then parallels
            // before and after, and they must stay in that order.
            const PlacementLimits limits{mp,      vp,  up,  chord, third, state.is_3v_two_above, false, missing, vpp,
                                         vc,      {overlaps_in, overlaps, parallels_in, parallels}};
            if (const auto c = first_non_perfect_admissible(voice_candidates(state, req), limits))
                changed = write_changed(state, *u0, c->pitch) || changed;
        }
        return changed;
    };
    // The work is done in the condition: up to three sweeps, ending after the first that changes
    // nothing.
    for (int round = 0; round < 3 && sweep(); ++round) {
    }
}

namespace {


void final_slot_soprano_check(SatbIntegrityState& state) {
    if (state.melody_len() == 0) return;
    const std::size_t s = state.melody_len() - 1;
    const SlotView slot = view(state, s);
    if (slot.chord.empty()) return;
    const std::vector<SlotMember>& members = slot_members(state, s);
    if (!slot_complete(state, members)) return;
    const PartVoicing v = members_voicing(state, members, slot.melody);
    const SlotMember* soprano = first_of_part(members, kSoprano);
    if (!soprano || !v.parts[kAlto]) return;
    const double p = member_pitch(state, *soprano), alto = *v.parts[kAlto];
    // The same harshness test serves for soprano against melody and soprano against alto; the slot
    // is left alone when both intervals pass.
    if (!harsh_with_melody(p, slot.melody) && !harsh_with_melody(p, alto)) return;
    const auto w = satb_part_pitch_window(state, *soprano, slot.melody, v);
    if (!w) return;
    // The soprano keeps at least a semitone above the alto, even where its window begins lower.
    CandidateRequest req = member_request(state, *soprano, slot.melody, std::max(w->first, alto + 1.0), w->second);
    req.chord_pcs = slot.chord;
    if (const auto c = first_clear_of_two(voice_candidates(state, req), slot.melody, alto))
        set_note_pitch(*state.voices, soprano->voice, soprano->note, c->pitch);
}

void bass_clash_repair(SatbIntegrityState& state) {
    const std::uint8_t bass = state.role_below_melody;
    for_each_chord_slot(state, 0, [&](std::size_t s, const SlotView& slot) {
        const double m = slot.melody;
        const std::vector<SlotMember> members = slot_members(state, s);
        if (!slot_complete(state, members)) return;
        const SlotMember* e = first_of_part(members, bass);
        if (!e) return;
        const double b = member_pitch(state, *e);
        if (!harsh_with_melody(b, m)) return;
        const std::optional<double> third = slot_third(state, s);
        // A harsh interval alone is not enough: the pair of melody and bass must also count as
        // clashing for this chord and its third.
        if (!is_clashing_pitch_pair(third, slot.chord, m, pitch_class(b))) return;
        const PartVoicing v = members_voicing(state, members, m);
        const auto w = satb_part_pitch_window(state, *e, m, v);
        if (!w) return;
        // At s = 0 the index s - 1 wraps round, so the flag tells the lookup that there is no slot
        // before.
        const std::optional<PartVoicing> previous = slot_part_voicing(state, s > 0, s - 1);
        const std::optional<PartVoicing> next = slot_part_voicing(state, true, s + 1);
        PlacementLimits limits{m,           v,    bass, slot.chord, third, state.is_3v_two_above,
                               state.is_tenor_or_soprano_3v, 0.0, previous, next, neighbour_counts(previous, v, next)};
        // Fills in the limit that was set to 0 above: the new bass may be held to the number of
        // chord tones missing now.
        limits.missing =
            count_missing_chord_tones(v, slot.chord, m, third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
        const std::vector<double> sounding = covered_pitch_classes(*state.voices, members, m, slot.chord, true, e->voice);
        ChordTonePreferences pref = chord_tone_preferences(m, slot.chord, sounding, third, state.is_3v_two_above,
                                                           state.is_tenor_or_soprano_3v);
        CandidateRequest req = member_request(state, *e, m, w->first, std::min(w->second, m - 1.0));
        req.chord_pcs = slot.chord;
        // The preferences are moved out of pref, which is not used again after these two lines.
        req.wanted = std::move(pref.wanted);
        req.avoided = std::move(pref.avoided);
        if (const auto c = first_admissible_candidate(voice_candidates(state, req), limits))
            write_changed(state, *e, c->pitch);
    });
}

}  // namespace

void repair_tenor_melody_clashes(SatbIntegrityState& state) {
    if (!state.is_tenor_3v && !state.is_tenor_2v_above) return;
    // The last slot is checked for both layouts; the bass repair needs the three-voice tenor
    // layout and a part under the melody.
    final_slot_soprano_check(state);
    if (state.is_tenor_3v && state.role_below_melody != kNoPart) bass_clash_repair(state);
}

void revoice_two_voice_non_chord_tones(SatbIntegrityState& state, TwoVoiceMelody melody) {
    const bool alto = melody == TwoVoiceMelody::kAlto;
    // The argument names the layout the caller means; if the state has another one, the call does
    // nothing.
    if (alto ? !state.is_alto_2v : !state.is_soprano_2v) return;
    for_each_chord_slot(state, 0, [&](std::size_t s, const SlotView& slot) {
        const double m = slot.melody;
        const std::vector<SlotMember> members = slot_members(state, s);
        if (members.empty() || !slot_complete(state, members)) return;
        bool foreign = false;
        // One voice on a pitch class outside the chord is enough to consider the slot; a slot made
        // only of chord tones is left as it is.
        for (const SlotMember& e : members) foreign = foreign || !contains_value(slot.chord, pitch_class(member_pitch(state, e)));
        if (!foreign) return;
        const std::optional<double> third = slot_third(state, s);
        const AssignmentRecord current =
            score_slot_voicing(state, m, slot.chord, member_pitch_pairs(members, state), 0.0, third);
        const std::optional<PartVoicing> previous = slot_part_voicing(state, s > 0, s - 1);
        const std::optional<PartVoicing> next = slot_part_voicing(state, true, s + 1);
        // Keeps a pointer to the present record, which therefore has to outlive the limits.
        const AssignmentLimits limits{&current, previous, next, neighbour_counts(previous, current.voicing, next)};
        const std::vector<AssignmentRecord> options = slot_voicing_options(state, m, slot.chord, members, third);
        // The two layouts share the options and the limits and differ only in the rule that picks
        // among them. Without a pick the foreign tone stays.
        const std::optional<AssignmentRecord> pick = alto ? first_chord_tone_assignment(options, limits, members, slot.chord)
                                                          : first_low_overlap_assignment(options, limits, members, slot.chord);
        if (pick) write_assignment(state, members, pick->assignment);
    });
}

namespace {

// Up to ten chord-tone pitches within two octaves of the voice's pitch, inside its register,
// under the melody by more than a whole tone and clear of it, cheapest first.
std::vector<Candidate> near_chord_candidates(const SatbIntegrityState& state, const SlotMember& e, double m,
                                             const std::vector<double>& chord) {
    const double low = part_floor(state, e.voice, e.below, m);
    const double high = state.side_ceiling(e.voice, e.below);
    const auto [previous, next] = neighbour_note_pitches(*state.voices, e.voice, e.note);
    const double c = member_pitch(state, e);
    const double k = std::floor(c / 12.0);
    std::vector<double> raw;
    for (double value : chord) {
        const double q = pitch_class(value);
        // Covers the voice's own octave and two either side: a voice at 59 lies in octave 4, so
        // class 0 is tried at 24, 36, 48, 60 and 72.
        for (double octave = k - 2.0; octave <= k + 2.0; octave += 1.0) {
            const double b = q + 12.0 * octave;
            if (!contains_value(raw, b)) raw.push_back(b);
        }
    }
    // The melody pitch serves as ceiling and as the reference for both interval and distance,
    // while the anchor is the voice's present pitch.
    DistanceScoring how;
    how.low = low;
    how.high = high;
    how.ceiling = m;
    how.reference = m;
    how.distance_reference = m;
    how.anchor = c;
    how.previous = previous;
    how.next = next;
    how.melody_part = state.melody_role;
    how.part = e.part;
    std::vector<Candidate> out = score_candidates_by_distance(raw, how);
    if (out.size() > 1) {
        stable_sort_by(out, [](const Candidate& a, const Candidate& b) {
            if (a.cost != b.cost) return a.cost < b.cost;
            return a.pitch < b.pitch;
        });
        // Cutting after the sort keeps the ten cheapest, which holds the enumeration for three
        // voices to at most 1000 combinations.
        if (out.size() > 10) out.resize(10);
    }
    return out;
}

}  // namespace

void complete_soprano_three_voice_chords(SatbIntegrityState& state) {
    if (!state.is_soprano_3v) return;
    for_each_chord_slot(state, 0, [&](std::size_t s, const SlotView& slot) {
        const double m = slot.melody;
        const std::vector<SlotMember> members = slot_members(state, s);
        if (!slot_complete(state, members)) return;
        const std::optional<double> third = slot_third(state, s);
        const AssignmentRecord current =
            score_slot_voicing(state, m, slot.chord, member_pitch_pairs(members, state), 0.0, third);
        // A slot that already sounds the whole chord is not touched, so this step never changes a
        // complete voicing for a cheaper one.
        if (current.missing == 0.0) return;
        const std::optional<PartVoicing> previous = slot_part_voicing(state, s > 0, s - 1);
        const std::optional<PartVoicing> next = slot_part_voicing(state, true, s + 1);
        const AssignmentLimits limits{&current, previous, next, neighbour_counts(previous, current.voicing, next)};

        std::vector<SlotMember> sorted = members;
        // The enumeration expects members in voice order, since it keeps each later voice on the
        // outer side of the one before.
        stable_sort_by(sorted, [](const SlotMember& a, const SlotMember& b) { return a.voice < b.voice; });
        CandidateLists lists;
        for (const SlotMember& e : sorted) lists.emplace_back(e.voice, near_chord_candidates(state, e, m, slot.chord));
        std::vector<AssignmentRecord> options;
        Assignment scratch;
        enumerate_slot_voicings(state, 0, 0.0, sorted, lists, scratch, m, slot.chord, third, options);
        // The combinations arrive in search order and have to be ranked first, because the pick
        // below takes the first one that fits.
        sort_assignment_records(options);

        // Written only when an option passes the limits taken from the present voicing; otherwise
        // the chord stays incomplete.
        if (const auto pick = first_clear_chord_tone_assignment(options, limits, members, slot.chord, m))
            write_assignment(state, members, pick->assignment);
    });
}

}  // namespace cantor::engine

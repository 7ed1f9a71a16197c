/*
 * Repairs the voices under a soprano melody by writing new pitches straight into the shared
 * voices. repair_soprano_melody_voice_leading drives the work: it first settles the part under the
 * melody slot by slot, then sweeps twice over neighbouring slots for overlaps and parallels,
 * searches directly for parallels that remain, and finally places chord tones nobody sounds. Note
 * index and slot index are the same here, so the driver returns at once if a voice's note count
 * differs from the melody's. Member lists only name notes, and pitches are read from the state at
 * each use, so a repair sees what the one before it wrote. A search that finds nothing returns an
 * empty optional, and the note then keeps its pitch.
 */
#include "engine/adapters/four_part/four_part_soprano_voice_leading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// Folds a distance into one octave: 72 and 53 are 19 apart and give 7, a fifth plus an octave. The
// order of the arguments does not matter, so 7 means a fifth whichever pitch is higher.
double interval_class(double x, double y) { return std::fmod(std::fabs(x - y), 12.0); }
// The exact comparison relies on pitches being whole semitones; a distance of 7.5 does not count
// as perfect.
bool is_perfect_class(double c) { return c == 0.0 || c == 7.0; }

// The pointer refers into the list passed in, so it is good only while that list lives unchanged.
// Null means the part has no member at the slot, and callers test for it.
const SlotMember* member_of_part(const std::vector<SlotMember>& members, std::uint8_t part) {
    for (const SlotMember& e : members) {
        if (e.part == part) return &e;
    }
    return nullptr;
}

// The index is not checked here; s must be below melody_len().
double melody_at(const SatbIntegrityState& state, std::size_t s) { return (*state.melody)[s].pitch; }

// The index-based list holds at most one member per voice, so equal sizes mean that each voice has
// a note at the slot.
bool full(const SatbIntegrityState& state, const std::vector<SlotMember>& members) {
    return members.size() == state.voice_count();
}

// Takes a search result as it comes: an empty one leaves the note as it is, so callers need no
// test of their own.
void write(SatbIntegrityState& state, const SlotMember& e, std::optional<double> pitch) {
    if (pitch) set_note_pitch(*state.voices, e.voice, e.note, *pitch);
}

// How far the distance to the melody is from the nearest target: 60 under a melody at 69 is 9
// away, so targets 4 and 8 give 1. An empty target list gives infinity, and a cost built from that
// can no longer tell candidates apart.
double best_fit(double pitch, double melody_pitch, const std::vector<double>& targets) {
    double fit = std::numeric_limits<double>::infinity();
    for (double t : targets) fit = std::min(fit, std::fabs(std::fabs(pitch - melody_pitch) - t));
    return fit;
}

// Soprano to alto and alto to tenor may be an octave apart but no more. The gap from tenor to bass
// is not tested, and a pair with an absent part passes.
bool wide_upper_spacing(const PartVoicing& v) {
    const auto& p = v.parts;
    return (p[kSoprano] && p[kAlto] && *p[kSoprano] - *p[kAlto] > 12.0) ||
           (p[kAlto] && p[kTenor] && *p[kAlto] - *p[kTenor] > 12.0);
}

bool harsh_part_against_melody(const PartVoicing& v, std::uint8_t melody_part, double m) {
    for (std::uint8_t r = 0; r < 4; ++r) {
        if (r != melody_part && v.parts[r] && harsh_with_melody(*v.parts[r], m)) return true;
    }
    return false;
}

// The part under the melody leaves the slot's later melody pitch (or the earlier one) uncrossed.
void keep_below_neighbour_melody(SatbIntegrityState& state, std::size_t o, std::size_t t,
                                 const std::vector<SlotMember>& ro, const std::vector<SlotMember>& rt,
                                 const std::vector<double>& cto, const std::vector<double>& ctt) {
    const std::uint8_t n = state.role_below_melody;
    if (n == kNoPart) return;
    const SlotMember* eo = member_of_part(ro, n);
    const SlotMember* et = member_of_part(rt, n);
    const double mo = melody_at(state, o), mt = melody_at(state, t);
    // The note is chosen for its own slot's melody and chord but limited by the other slot's
    // melody. With the melody going from 72 to 67 and the part at 69 in slot o, the search gets 66
    // as its limit.
    if (eo && member_pitch(state, *eo) > mt)
        write(state, *eo, satb_best_pitch_below_melody(state, *eo, ro, mo, cto, mt - 1.0));
    if (et && member_pitch(state, *et) > mo)
        write(state, *et, satb_best_pitch_below_melody(state, *et, rt, mt, ctt, mo - 1.0));
}

// Neighbouring parts may not overlap from slot o to slot t: a lower part above the upper part's
// other pitch moves under it (at o, the upper part of t rising as the fallback).
void repair_adjacent_overlaps(SatbIntegrityState& state, std::size_t o, std::size_t t,
                              const std::vector<SlotMember>& ro, const std::vector<SlotMember>& rt,
                              const std::vector<double>& cto, const std::vector<double>& ctt) {
    const double mo = melody_at(state, o), mt = melody_at(state, t);
    // Slot t - 2 supplies the motion into slot o, against which a new pitch at o is checked for
    // parallels. For the first pair there is no such slot and the list stays empty.
    const std::vector<SlotMember> q = t >= 2 ? satb_slot_voice_notes_by_index(state, t - 2) : std::vector<SlotMember>{};
    for (std::uint8_t u = kSoprano; u < kBass; ++u) {
        const std::uint8_t l = static_cast<std::uint8_t>(u + 1);
        const SlotMember* el = member_of_part(ro, l);
        const SlotMember* eu = member_of_part(rt, u);
        // The test is strict: a lower part at 62 in slot o overlaps an upper part at 60 in slot t,
        // while equal pitches pass.
        if (el && eu && member_pitch(state, *el) > member_pitch(state, *eu)) {
            const std::vector<MotionTriple> triples = upper_part_motion_triples(*state.voices, el->part, q, ro);
            const auto pitch =
                satb_best_window_pitch(state, *el, ro, mo, cto, member_pitch(state, *eu),
                                       preferred_part_intervals(state.melody_role, l), std::nullopt, &triples);
            if (pitch) {
                write(state, *el, pitch);
            } else if (u != state.melody_role) {
                // Reached only when the lower part found no pitch. The upper part then rises to at
                // least a semitone over it, up to two octaves from the melody. When u is the
                // melody's own part there is no voice to raise, so this is skipped.
                write(state, *eu,
                      repick_voice_pitch(state, *eu, rt, mt, ctt, preferred_part_intervals(state.melody_role, u),
                                         24.0, false, member_pitch(state, *el) + 1.0, std::nullopt));
            }
        }
        const SlotMember* upper = member_of_part(ro, u);
        const SlotMember* lower = member_of_part(rt, l);
        // The same check the other way round in time, reading pitches the branch above may just
        // have changed. There is no fallback here: without a fitting window pitch the lower part
        // stays where it is.
        if (upper && lower && member_pitch(state, *lower) > member_pitch(state, *upper)) {
            const std::vector<MotionTriple> triples = upper_part_motion_triples(*state.voices, l, ro, rt);
            write(state, *lower,
                  satb_best_window_pitch(state, *lower, rt, mt, ctt, member_pitch(state, *upper),
                                         preferred_part_intervals(state.melody_role, l), std::nullopt, &triples));
        }
    }
}

// The pair of members (a, b) of slot t, a first, runs in parallel perfects from slot o.
bool pair_moves_in_parallel(const SatbIntegrityState& state, const std::vector<SlotMember>& ro, const SlotMember& a,
                            const SlotMember& b) {
    // Members are matched by part and not by list position. A part that does not sound in slot o
    // has no motion to compare, so the pair counts as not parallel.
    const SlotMember* ao = member_of_part(ro, a.part);
    const SlotMember* bo = member_of_part(ro, b.part);
    if (!ao || !bo) return false;
    return parallel_perfect_motion(member_pitch(state, *ao), member_pitch(state, *bo), member_pitch(state, a),
                                   member_pitch(state, b));
}

// Parallels between two voices: the lower of the pair moves to its best window pitch under the other.
void repair_voice_pair_parallels(SatbIntegrityState& state, std::size_t t, const std::vector<SlotMember>& ro,
                                 const std::vector<SlotMember>& rt, const std::vector<double>& ctt) {
    const double mt = melody_at(state, t);
    // Pitches are read anew for each pair, so a voice moved for one pair is judged at its new
    // pitch in the pairs that follow. Pairs already passed are not taken up again within this
    // call.
    for (std::size_t i = 0; i < rt.size(); ++i) {
        for (std::size_t j = i + 1; j < rt.size(); ++j) {
            const SlotMember &a = rt[i], &b = rt[j];
            if (!pair_moves_in_parallel(state, ro, a, b)) continue;
            const std::vector<MotionTriple> triples = upper_part_motion_triples(*state.voices, b.part, ro, rt);
            write(state, b,
                  satb_best_window_pitch(state, b, rt, mt, ctt, member_pitch(state, a),
                                         preferred_part_intervals(state.melody_role, b.part), std::nullopt,
                                         &triples));
        }
    }
}

// The same parallels searched directly: the cheapest chord tone for b inside its window under a,
// off perfect intervals with a and with the parts above, near its line and the preferred distances.
void search_voice_pair_parallels(SatbIntegrityState& state, std::size_t t, const std::vector<SlotMember>& ro,
                                 const std::vector<SlotMember>& rt, const std::vector<double>& ctt) {
    const double m = melody_at(state, t);
    for (std::size_t i = 0; i < rt.size(); ++i) {
        for (std::size_t j = i + 1; j < rt.size(); ++j) {
            const SlotMember &a = rt[i], &b = rt[j];
            if (!pair_moves_in_parallel(state, ro, a, b)) continue;
            const auto window = satb_part_pitch_window(state, b, m, members_voicing(state, rt, m));
            if (!window) continue;
            const double at = member_pitch(state, a);
            // The upper end also stays a semitone under a: a window of 48 to 64 with a at 60
            // leaves 48 to 59. An empty range skips the pair.
            const double lo = window->first, hi = std::min(window->second, at - 1.0);
            if (lo > hi) continue;
            const auto [previous, next] = neighbour_note_pitches(*state.voices, b.voice, b.note);
            const std::vector<MotionTriple> triples = upper_part_motion_triples(*state.voices, b.part, ro, rt);
            const std::vector<double> targets = preferred_part_intervals(state.melody_role, b.part);
            const double own = member_pitch(state, b);
            // The dereference is covered by pair_moves_in_parallel, which returns true only when
            // slot o has a member of this part.
            std::vector<double> anchors{own, member_pitch(state, *member_of_part(ro, b.part))};
            if (previous) anchors.push_back(*previous);
            if (next) anchors.push_back(*next);
            for (double d : {4.0, 8.0, 12.0, 19.0}) anchors.push_back(m - d);

            std::optional<double> best;
            double best_cost = 0.0;
            for (double c : ctt) {
                for (double w : anchors) {
                    for (int k = -2; k <= 2; ++k) {
                        // Puts the pitch class into the anchor's octave and up to two octaves
                        // either side: anchor 62 lies in the octave from 60, so class 7 is tried
                        // at 43, 55, 67, 79 and 91. Anchors may repeat a pitch, which does no harm
                        // because an equal cost never replaces the best.
                        const double x = (std::floor(w / 12.0) + k) * 12.0 + pitch_class(c);
                        if (x < lo || x > hi || is_perfect_class(interval_class(at, x))) continue;
                        // parallel_perfect_motion takes the two earlier pitches and then the two
                        // later ones, so tr[0] and tr[1] are the other part before and now, and
                        // tr[2] is the earlier pitch of b's part.
                        const bool parallel = std::any_of(triples.begin(), triples.end(), [x](const MotionTriple& tr) {
                            return parallel_perfect_motion(tr[0], tr[2], tr[1], x);
                        });
                        if (parallel) continue;
                        double cost = 0.0;
                        if (previous) cost += 0.35 * std::fabs(x - *previous);
                        if (next) cost += 0.2 * std::fabs(x - *next);
                        // The fit to the preferred distances dominates: one semitone off costs 20,
                        // as much as moving 40 semitones away from the present pitch.
                        cost += 20.0 * best_fit(x, m, targets) + 0.5 * std::fabs(x - own);
                        if (!best || cost < best_cost) best = x, best_cost = cost;
                    }
                }
            }
            write(state, b, best);
        }
    }
}

// One pair of neighbouring slots: ro and cto belong to the earlier slot, rt and ctt to the later.
// The members name notes rather than hold pitches, so the lists stay usable while the pair is
// being repaired.
struct PairSlots {
    std::vector<SlotMember> ro, rt;
    std::vector<double> cto, ctt;
};

}  // namespace

std::vector<SlotMember> satb_slot_voice_notes_by_index(const SatbIntegrityState& state, std::size_t s) {
    std::vector<SlotMember> members;
    if (s >= state.melody_len()) return members;
    for (std::size_t i = 0; i < state.voice_count(); ++i) {
        // Members come out in voice order. A voice with no note at s is left out, which callers
        // notice through full().
        if ((*state.voices)[i].notes.size() > s) members.push_back(slot_member_of(state, i, s));
    }
    return members;
}

std::vector<double> lower_other_part_pitches(const SatbIntegrityState& state, const std::vector<SlotMember>& members,
                                             const SlotMember& e, double reference) {
    std::vector<double> out;
    for (const SlotMember& other : members) {
        const double p = member_pitch(state, other);
        if (other.part != e.part && p < reference) out.push_back(p);
    }
    // Highest first, because satb_consonant_pitch_below takes the front as the part directly
    // beneath and keeps the new pitch above it.
    stable_sort_by(out, [](double a, double b) { return a > b; });
    return out;
}

std::optional<double> satb_consonant_pitch_below(const SatbIntegrityState& state, const SlotMember& e,
                                                 const std::vector<SlotMember>& members, double g,
                                                 const std::vector<double>& chord_pcs, std::optional<double> cap) {
    const std::vector<double> others = lower_other_part_pitches(state, members, e, g);
    // Example: with g at 72, a register floor under 60 and the next lower part at 55, the range
    // starts as 60 to 71. The lower part asks for at least 56 and at most 67, which leaves 60 to
    // 67.
    double lower = std::max(g - 12.0, part_floor(state, e.voice, e.below, g));
    double upper = g - 1.0;
    if (!others.empty()) {
        lower = std::max(lower, others.front() + 1.0);
        upper = std::min(upper, others.front() + 12.0);
    }
    if (cap) upper = std::min(upper, *cap);
    if (upper < lower || chord_pcs.empty()) return std::nullopt;
    const std::vector<double> wanted =
        chord_pcs_not_covered(chord_pcs, covered_pitch_classes(*state.voices, members, g, chord_pcs, true, e.voice));
    const double own = member_pitch(state, e);
    const auto [previous, next] = neighbour_note_pitches(*state.voices, e.voice, e.note);
    std::vector<double> anchors{own};
    if (previous) anchors.push_back(*previous);
    if (next) anchors.push_back(*next);
    anchors.push_back(g - 4.0);
    anchors.push_back(g - 8.0);

    std::optional<double> best;
    double best_cost = 0.0;
    for (double c : chord_pcs) {
        for (double w : anchors) {
            for (int k = -2; k <= 2; ++k) {
                const double x = (std::floor(w / 12.0) + k) * 12.0 + pitch_class(c);
                if (x < lower || x > upper || x >= g) continue;
                const double d = std::fabs(x - g), ic = std::fmod(d, 12.0);
                // The range spans at most an octave, so these tests refuse the distances 1, 11 and
                // 6.
                if (ic == 1.0 || ic == 11.0 || (d <= 8.0 && ic == 6.0)) continue;
                // Thirds and sixths cost nothing here. A distance of 5 is one off and costs 20; an
                // octave is three off and costs 60, before the surcharge for perfect intervals.
                double cost = 20.0 * std::min({std::fabs(d - 3.0), std::fabs(d - 4.0), std::fabs(d - 8.0),
                                               std::fabs(d - 9.0)});
                // A fifth or an octave is made a last resort, not forbidden, so the voice can
                // still be placed when the range holds nothing else.
                if (is_perfect_class(ic)) cost += 1000.0;
                if (previous) cost += 0.35 * std::fabs(x - *previous);
                if (next) cost += 0.2 * std::fabs(x - *next);
                // The bonus of 25 makes up for being one semitone off a preferred distance, which
                // costs 20, but not for two, which cost 40.
                if (contains_value(wanted, pitch_class(x))) cost -= 25.0;
                cost += 0.5 * std::fabs(x - own);
                if (!best || cost < best_cost) best = x, best_cost = cost;
            }
        }
    }
    return best;
}

void complete_missing_chord_tones(SatbIntegrityState& state, std::size_t s) {
    const std::vector<double> chord = slot_chord_pitch_classes(state, s);
    const std::vector<SlotMember> members = satb_slot_voice_notes_by_index(state, s);
    if (chord.empty() || !full(state, members)) return;
    const double m = melody_at(state, s);
    const std::vector<double> missing =
        chord_pcs_not_covered(chord, covered_pitch_classes(*state.voices, members, m, chord, false, 0));
    if (missing.empty()) return;
    // cur follows the moves made below, so each further missing tone is judged against the voicing
    // as it then stands. The neighbours' voicings are taken once, since this call writes only to
    // slot s.
    PartVoicing cur = members_voicing(state, members, m);
    std::optional<PartVoicing> prev, next;
    if (s > 0) prev = members_voicing(state, satb_slot_voice_notes_by_index(state, s - 1), melody_at(state, s - 1));
    if (s + 1 < state.melody_len())
        next = members_voicing(state, satb_slot_voice_notes_by_index(state, s + 1), melody_at(state, s + 1));

    // The part under the melody first, then the one over it, the bass last.
    std::vector<SlotMember> order = members;
    const auto precedence = [&](const SlotMember& e) {
        return e.part == state.role_below_melody ? 0 : e.part == state.role_above_melody ? 1 : e.part == kBass ? 3 : 2;
    };
    // A candidate replaces the best only when it is strictly cheaper, so this order settles ties
    // between voices. The voice index decides within equal precedence.
    stable_sort_by(order, [&](const SlotMember& x, const SlotMember& y) {
        return std::make_tuple(precedence(x), x.voice) < std::make_tuple(precedence(y), y.voice);
    });

    for (double q : missing) {
        // Holds a pointer into order, which is not changed after the sort.
        std::optional<std::pair<const SlotMember*, double>> best;
        double best_cost = 0.0;
        for (const SlotMember& e : order) {
            const auto window = side_of_melody_window(state, e, m, cur);
            if (!window) continue;
            const auto [lo, hi] = *window;
            const double own = member_pitch(state, e);
            const auto [before, after] = neighbour_note_pitches(*state.voices, e.voice, e.note);
            std::vector<double> anchors{own};
            if (before) anchors.push_back(*before);
            if (after) anchors.push_back(*after);
            for (double d : {4.0, 8.0, 12.0, 19.0}) anchors.push_back(e.below ? m - d : m + d);
            const std::vector<double> targets = preferred_part_intervals(state.melody_role, e.part);
            for (double w : anchors) {
                for (int k = -2; k <= 2; ++k) {
                    const double x = (std::floor(w / 12.0) + k) * 12.0 + pitch_class(q);
                    if (x < lo || x > hi || (e.below ? x >= m : x <= m)) continue;
                    const PartVoicing cand = with_part(cur, e.part, x);
                    if (has_order_breach(cand) || wide_upper_spacing(cand) ||
                        harsh_part_against_melody(cand, state.melody_role, m))
                        continue;
                    // The neighbour tests are absolute: a candidate with a single parallel or
                    // overlap is refused even if the present voicing already has one.
                    if (prev && (count_parallel_perfects(prev, cand) > 0.0 || count_voice_overlaps(prev, cand) > 0.0))
                        continue;
                    if (next && (count_parallel_perfects(cand, *next) > 0.0 || count_voice_overlaps(cand, *next) > 0.0))
                        continue;
                    // The discount of 10 for the part under the melody is worth half a semitone of
                    // misfit to its preferred distance.
                    const double cost = 20.0 * best_fit(x, m, targets) + 0.5 * std::fabs(x - own) -
                                        (e.part == state.role_below_melody ? 10.0 : 0.0);
                    if (!best || cost < best_cost) best = std::make_pair(&e, x), best_cost = cost;
                }
            }
        }
        if (!best) continue;
        set_note_pitch(*state.voices, best->first->voice, best->first->note, best->second);
        cur = with_part(cur, best->first->part, best->second);
    }
}

void repair_soprano_melody_voice_leading(SatbIntegrityState& state) {
    // One voice of another length stops the whole repair, because its note s would not belong to
    // slot s and would be paired with the wrong melody pitch and chord.
    for (const Voice& v : *state.voices) {
        if (v.notes.size() != state.melody_len()) return;
    }
    if (state.melody_role != kSoprano) return;

    for (std::size_t s = 0; s < state.melody_len(); ++s) {
        const std::vector<double> chord = slot_chord_pitch_classes(state, s);
        const std::vector<SlotMember> members = satb_slot_voice_notes_by_index(state, s);
        if (chord.empty() || !full(state, members) || state.role_below_melody == kNoPart) continue;
        const SlotMember* e = member_of_part(members, state.role_below_melody);
        if (!e) continue;
        const double m = melody_at(state, s);
        const double x = std::fabs(member_pitch(state, *e) - m);
        // A part within an octave and off perfect intervals is left alone. Under a melody at 72, a
        // 69 is 3 away and stays, while 65 (a fifth) and 57 (15 away) are picked anew.
        if (x <= 12.0 && !is_perfect_class(std::fmod(x, 12.0))) continue;
        write(state, *e, satb_consonant_pitch_below(state, *e, members, m, chord, std::nullopt));
    }
    if (state.voice_count() < 2) return;

    const auto pair_slots = [&](std::size_t k) {
        return PairSlots{satb_slot_voice_notes_by_index(state, k - 1), satb_slot_voice_notes_by_index(state, k),
                         slot_chord_pitch_classes(state, k - 1), slot_chord_pitch_classes(state, k)};
    };
    // A move at slot t also changes the motion into t + 1, and a move at the earlier slot changes
    // the motion into it. The second sweep looks at those pairs again.
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (std::size_t t = 1; t < state.melody_len(); ++t) {
            const std::size_t o = t - 1;
            const PairSlots p = pair_slots(t);
            if (p.cto.empty() || p.ctt.empty() || !full(state, p.ro) || !full(state, p.rt)) continue;
            keep_below_neighbour_melody(state, o, t, p.ro, p.rt, p.cto, p.ctt);
            const std::uint8_t n = state.role_below_melody;
            const SlotMember* eo = n == kNoPart ? nullptr : member_of_part(p.ro, n);
            const SlotMember* et = n == kNoPart ? nullptr : member_of_part(p.rt, n);
            if (eo && et &&
                parallel_perfect_motion(melody_at(state, o), member_pitch(state, *eo), melody_at(state, t),
                                        member_pitch(state, *et))) {
                // The later slot is tried first. Only when it offers no pitch does the earlier
                // note move, and then its cap of one semitone under the later melody pitch keeps
                // it from overlapping the melody.
                const auto pitch =
                    satb_consonant_pitch_below(state, *et, p.rt, melody_at(state, t), p.ctt, std::nullopt);
                if (pitch) write(state, *et, pitch);
                else
                    write(state, *eo,
                          satb_consonant_pitch_below(state, *eo, p.ro, melody_at(state, o), p.cto,
                                                     melody_at(state, t) - 1.0));
            }
            repair_adjacent_overlaps(state, o, t, p.ro, p.rt, p.cto, p.ctt);
            repair_voice_pair_parallels(state, t, p.ro, p.rt, p.ctt);
            // Run again because the overlap and parallel repairs may have moved the part under the
            // melody since the first call.
            keep_below_neighbour_melody(state, o, t, p.ro, p.rt, p.cto, p.ctt);
        }
    }
    for (std::size_t t = 1; t < state.melody_len(); ++t) {
        const PairSlots p = pair_slots(t);
        if (p.ctt.empty() || !full(state, p.ro) || !full(state, p.rt)) continue;
        // The direct search looks at slot t's own order and at parallels but not at overlaps with
        // slot t - 1, so the overlap repair follows it.
        search_voice_pair_parallels(state, t, p.ro, p.rt, p.ctt);
        repair_adjacent_overlaps(state, t - 1, t, p.ro, p.rt, p.cto, p.ctt);
    }
    // Comes last because it accepts a move only if the motion to both neighbours is free of
    // parallels and overlaps, which needs those slots to have had their other repairs.
    for (std::size_t s = 0; s < state.melody_len(); ++s) complete_missing_chord_tones(state, s);
}

}  // namespace cantor::engine

/*
 * Repairs the voicing of one slot, or of two neighbouring slots, by moving single notes or
 * rewriting a slot's whole assignment so that gaps, crossings, clashes, parallels and overlaps
 * become fewer. Each pass takes the slot's member list from slot_members, asks for candidate
 * pitches or enumerated voicings, and writes its choice into the state's voices with
 * set_note_pitch. Members name a voice and a note, so member_pitch sees a write at once, whereas a
 * PartVoicing is a snapshot that has to be rebuilt or patched after one. Passes that find an
 * incomplete slot leave it alone. satb_slot_cleanup_sequence chains the single-slot repairs, while
 * the cost functions steer the descents.
 */
#include "engine/adapters/four_part/four_part_slot_cleanups.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>

#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"
#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_repairs.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {


bool perfect_with(double a, double b) {
    const double c = std::fmod(std::fabs(a - b), 12.0);
    return c == 0.0 || c == 7.0;
}

// Several members can carry the same part; this picks the latest in list order and first_with_part
// the earliest. The pointer goes into the given list, so it lasts as long as that list is left
// unaltered, and it is null when no member has the part.
const SlotMember* last_with_part(const std::vector<SlotMember>& members, std::uint8_t part) {
    const SlotMember* found = nullptr;
    for (const SlotMember& m : members) {
        if (m.part == part) found = &m;
    }
    return found;
}

const SlotMember* first_with_part(const std::vector<SlotMember>& members, std::uint8_t part) {
    for (const SlotMember& m : members) {
        if (m.part == part) return &m;
    }
    return nullptr;
}

// Writes the first candidate in (low, high); true when there was one.
bool take_first_candidate(SatbIntegrityState& state, const std::vector<SlotMember>& members, const SlotMember& m,
                          double melody, std::span<const double> chord, double low, double high) {
    const std::vector<Candidate> c =
        voice_candidates(state, member_candidate_request(state, members, m, melody, chord, low, high));
    // The front candidate is taken with no further test, so the choice rests on the order in which
    // voice_candidates lists them. On an empty list nothing is written, and the caller can try
    // another move.
    if (c.empty()) return false;
    set_note_pitch(*state.voices, m.voice, m.note, c.front().pitch);
    return true;
}

// Whether each side's voices already run in pitch order (above rising with the voice index, below
// falling), so that satb_restore_side_order has nothing to move. Only members listed in voice
// order are judged, as slot_members lists them; any other list counts as out of order.
bool sides_in_voice_order(const SatbIntegrityState& state, const std::vector<SlotMember>& members) {
    // One slot per side, above first and below second, holding the member of that side seen last.
    // The two sides are judged apart even when their members alternate in the list.
    const SlotMember* last[2] = {nullptr, nullptr};
    for (std::size_t i = 0; i < members.size(); ++i) {
        const SlotMember& e = members[i];
        if (i > 0 && !(members[i - 1].voice < e.voice)) return false;
        const SlotMember*& before = last[e.below ? 1 : 0];
        if (before) {
            const double pn = member_pitch(state, *before), pf = member_pitch(state, e);
            // Equal pitches count as out of order, matching the strict test by which
            // satb_restore_side_order decides whether a pair needs a move.
            if (!(e.below ? pf < pn : pf > pn)) return false;
        }
        before = &e;
    }
    return true;
}

}  // namespace

// Looks at soprano over alto, then alto over tenor, and acts on a gap of more than 12. With the
// upper part at 79 and the lower at 62, the lower is first sought in 67 to 78; if that fails, the
// upper is sought in 63 to 74. Both ranges are narrowed further by the voice's floor and ceiling.
// A gap that neither move can close stays as it is.
void satb_close_wide_upper_spacing(SatbIntegrityState& state, std::size_t slot, double m,
                                   std::span<const double> chord) {
    if (chord.empty()) return;
    const std::vector<SlotMember>& members = slot_members(state, slot);
    if (!slot_complete(state, members)) return;
    PartVoicing v = members_voicing(state, members, m);
    for (std::uint8_t upper_part = kSoprano; upper_part <= kAlto; ++upper_part) {
        const std::uint8_t lower_part = upper_part + 1;
        if (!v.parts[upper_part] || !v.parts[lower_part]) continue;
        const double upper = *v.parts[upper_part], lower = *v.parts[lower_part];
        if (!(upper - lower > 12.0)) continue;
        if (const SlotMember* e = last_with_part(members, lower_part)) {
            const double low = bound_max(upper - 12.0, part_floor(state, e->voice, e->below, m));
            const double high = bound_min(upper - 1.0, state.side_ceiling(e->voice, e->below));
            if (low <= high && take_first_candidate(state, members, *e, m, chord, low, high)) {
                // The snapshot is patched after the write because the next pair shares this part:
                // a raised alto must be the one measured against the tenor.
                v.parts[lower_part] = member_pitch(state, *e);
                continue;
            }
        }
        const SlotMember* e = last_with_part(members, upper_part);
        if (!e) continue;
        const double low = bound_max(lower + 1.0, part_floor(state, e->voice, e->below, m));
        double high = bound_min(lower + 12.0, state.side_ceiling(e->voice, e->below));
        // When the alto is the upper part of the pair, it also has to stay a semitone under the
        // soprano, or closing one gap would cross the pair above.
        if (upper_part > kSoprano && v.parts[upper_part - 1]) high = bound_min(high, *v.parts[upper_part - 1] - 1.0);
        if (low > high) continue;
        if (take_first_candidate(state, members, *e, m, chord, low, high)) v.parts[upper_part] = member_pitch(state, *e);
    }
}

// Brings the part next to the melody on either side back to within 12 of it. With the melody at 60
// and the lower neighbour at 45, the distance is 15 and the new pitch is sought in 48 to 59,
// inside the part's own window. The voicing is rebuilt for each of the two parts, so the second
// one sees where the first has gone.
void satb_pull_adjacent_parts_within_octave(SatbIntegrityState& state, std::size_t slot, double m,
                                            std::span<const double> chord) {
    if (chord.empty()) return;
    const std::vector<SlotMember>& members = slot_members(state, slot);
    if (!slot_complete(state, members)) return;
    for (const std::uint8_t part : {state.role_above_melody, state.role_below_melody}) {
        if (part == kNoPart) continue;
        const SlotMember* e = first_with_part(members, part);
        if (!e || std::fabs(member_pitch(state, *e) - m) <= 12.0) continue;
        const auto window = satb_part_pitch_window(state, *e, m, members_voicing(state, members, m));
        if (!window) continue;
        double low = window->first, high = window->second;
        // The extra semitone keeps the part strictly on its own side of the melody, so a unison
        // with it is ruled out here.
        if (e->below) low = bound_max(low, m - 12.0), high = bound_min(high, m - 1.0);
        else low = bound_max(low, m + 1.0), high = bound_min(high, m + 12.0);
        if (low > high) continue;
        const bool keep_clear = state.is_alto_3v || state.is_soprano_3v;
        for (const Candidate& c :
             voice_candidates(state, member_candidate_request(state, members, *e, m, chord, low, high))) {
            // With either flag set, a candidate within 2 semitones of the melody is passed over:
            // for a melody of 60, 58 is refused and 57 accepted. If all of them are refused, the
            // note keeps its pitch.
            if (keep_clear && !(std::fabs(c.pitch - m) > 2.0)) continue;
            set_note_pitch(*state.voices, e->voice, e->note, c.pitch);
            break;
        }
    }
}

// Walks each side outward from the melody, in rising voice index, and moves the farther voice of a
// pair that is level or reversed. Above the melody the farther voice must be the higher one, below
// it the lower one. The result is true when at least one written pitch differs from the one it
// replaced; false can also mean that a pair stayed out of order because nothing suitable was
// found.
bool satb_restore_side_order(SatbIntegrityState& state, std::size_t slot, double m, std::span<const double> chord) {
    if (chord.empty()) return false;
    // The slot's list stays as it is while the previous slot's is looked up: that call only
    // rewrites its own entry of the index.
    const std::vector<SlotMember>& current = slot_members(state, slot);
    if (!slot_complete(state, current)) return false;
    const std::vector<SlotMember>* previous_members = slot > 0 ? &slot_members(state, slot - 1) : nullptr;
    if (sides_in_voice_order(state, current)) return false;
    // The lists are copied once a pair is known to need a move, so a slot already in order costs
    // no copy.
    const std::vector<SlotMember> members = current;
    std::vector<SlotMember> previous;
    std::optional<double> previous_melody;
    if (previous_members) {
        previous = *previous_members;
        previous_melody = (*state.melody)[slot - 1].pitch;
    }
    bool changed = false;
    const auto write = [&](const SlotMember& e, double pitch) {
        if (member_pitch(state, e) != pitch) changed = true;
        set_note_pitch(*state.voices, e.voice, e.note, pitch);
    };
    for (const bool below : {false, true}) {
        std::vector<SlotMember> side = members_on_side(members, below);
        stable_sort_by(side, [](const SlotMember& a, const SlotMember& b) { return a.voice < b.voice; });
        for (std::size_t i = 0; i + 1 < side.size(); ++i) {
            const SlotMember &nearer = side[i], &farther = side[i + 1];
            const double pn = member_pitch(state, nearer), pf = member_pitch(state, farther);
            if (below ? pf < pn : pf > pn) continue;
            // The next voice outward bounds the move as well, so putting one pair right does not
            // push the moved voice through its other neighbour. Above the melody, with the nearer
            // voice at 67, the farther at 65 and the outer at 76, the range is 68 to 75.
            const SlotMember* outer = i + 2 < side.size() ? &side[i + 2] : nullptr;
            if (!below) {
                const double low = bound_max(state.voice_floor, pn + 1.0);
                double high = state.side_ceiling(farther.voice, false);
                if (outer) high = bound_min(high, member_pitch(state, *outer) - 1.0);
                if (high < low) continue;
                const std::vector<Candidate> c =
                    voice_candidates(state, member_candidate_request(state, members, farther, m, chord, low, high));
                if (!c.empty()) write(farther, c.front().pitch);
                continue;
            }
            // These bounds decide whether there is any room at all. The search further down is not
            // given them; it works from its own window, with the nearer voice's pitch as ceiling
            // and a semitone less as cap.
            double low = part_floor(state, farther.voice, true, m);
            if (outer) low = bound_max(low, member_pitch(state, *outer) + 1.0);
            const double high = bound_min(state.side_ceiling(farther.voice, true), pn - 1.0);
            if (high < low) continue;
            std::vector<MotionTriple> triples;
            const bool with_previous = previous_melody && slot_complete(state, previous);
            if (with_previous) {
                triples = upper_part_motion_triples(*state.voices, farther.part, previous, members);
                // The melody is added as one more part to compare with, its pitches before and
                // after next to this part's earlier pitch, so that parallels with the melody count
                // like those with the other parts above.
                if (const SlotMember* own = first_with_part(previous, farther.part))
                    triples.push_back({*previous_melody, m, member_pitch(state, *own)});
            }
            const std::vector<double> targets = preferred_part_intervals(state.melody_role, farther.part);
            const std::vector<double> tones(chord.begin(), chord.end());
            const auto pitch = satb_best_window_pitch(state, farther, members, m, tones, pn, targets, pn - 1.0,
                                                      triples.empty() ? nullptr : &triples);
            if (!pitch) continue;
            bool parallel = false;
            // A triple holds the upper part before, the upper part after and the own part before,
            // while the test takes both earlier pitches first; hence the index order 0, 2, 1. The
            // chosen pitch is dropped if any triple gives a parallel, which leaves the pair
            // unordered rather than trading one fault for another.
            for (const MotionTriple& t : triples) parallel = parallel || parallel_perfect_motion(t[0], t[2], t[1], *pitch);
            if (!parallel) write(farther, *pitch);
        }
    }
    return changed;
}

// Reports a part that moves in the same direction as the melody from one perfect interval to
// another of the same class. With the melody going from 72 to 74 and the part from 65 to 67, both
// intervals are 7 and both lines rise, so it is a hazard. A part that holds its pitch, or goes
// from a fifth to an octave, is not. The motion must not be zero, because zero would read as
// falling.
std::optional<SatbParallelHazard> satb_parallel_perfect_hazard(const std::vector<SlotMember>& earlier,
                                                               const SatbIntegrityState& state, double me, double ml,
                                                               double motion, const SlotMember& n) {
    const SlotMember* before = first_with_part(earlier, n.part);
    if (!before) return std::nullopt;
    const double pe = member_pitch(state, *before), pl = member_pitch(state, n);
    const double ce = std::fmod(std::fabs(pe - me), 12.0), cl = std::fmod(std::fabs(pl - ml), 12.0);
    if (!(ce == 0.0 || ce == 7.0) || pl == pe || cl != ce) return std::nullopt;
    if ((pl - pe > 0.0) != (motion > 0.0)) return std::nullopt;
    // The last field of the record is true for parts that are not next to the melody; the repair
    // uses it to put them behind the adjacent ones.
    const bool adjacent = n.part == state.role_above_melody || n.part == state.role_below_melody;
    return SatbParallelHazard{n, before->voice, before->note, !adjacent};
}

std::vector<SatbParallelHazard> slot_voice_note_records(const std::vector<SlotMember>& later,
                                                        const std::vector<SlotMember>& earlier,
                                                        const SatbIntegrityState& state, double me, double ml) {
    std::vector<SatbParallelHazard> out;
    for (const SlotMember& n : later) {
        if (auto h = satb_parallel_perfect_hazard(earlier, state, me, ml, ml - me, n)) out.push_back(*h);
    }
    return out;
}

// Collects the parts that run in parallel with the melody from the previous slot into this one,
// orders them, and moves each to the first candidate that is not perfect with the present melody.
// Since a hazard needs a perfect interval at the later slot, such a pitch ends it. The previous
// slot is read but not changed.
void satb_parallel_perfect_motion_repair(SatbIntegrityState& state, std::size_t slot, double previous_melody,
                                         double m, std::span<const double> chord) {
    if (slot == 0) return;
    const std::vector<SlotMember>& members = slot_members(state, slot);
    const std::vector<SlotMember>& previous = slot_members(state, slot - 1);
    if (!slot_complete(state, members) || !slot_complete(state, previous)) return;
    // A melody that stays on its pitch cannot move in parallel, and the direction test in
    // satb_parallel_perfect_hazard relies on a motion other than zero.
    if (m == previous_melody) return;
    const std::vector<SatbParallelHazard> found = slot_voice_note_records(members, previous, state, previous_melody, m);
    // Parts next to the melody first, then the smaller step; a hazard's pitches are finite (its
    // motion is perfect) and each voice has at most one.
    std::vector<FourPartPairMove> moves;
    moves.reserve(found.size());
    for (const SatbParallelHazard& h : found)
        moves.push_back({h.note.voice, h.note.note, h.previous_voice, h.previous_note, h.not_adjacent ? 1 : 0});
    four_part_pair_move_order(moves, *state.voices);
    std::vector<SatbParallelHazard> hazards;
    hazards.reserve(found.size());
    // The ordering works on plain moves, so the sorted sequence is carried back to the full
    // records by matching voice and note.
    for (const FourPartPairMove& move : moves) {
        for (const SatbParallelHazard& h : found) {
            if (h.note.voice == move.first_voice && h.note.note == move.first_note) hazards.push_back(h);
        }
    }
    for (const SatbParallelHazard& h : hazards) {
        // The voicing is rebuilt for every hazard, because an earlier pass of this loop may have
        // moved a neighbour that bounds the window.
        const auto window = satb_part_pitch_window(state, h.note, m, members_voicing(state, members, m));
        if (!window) continue;
        CandidateRequest r = member_candidate_request(state, members, h.note, m, chord, window->first, window->second);
        // Both lists are emptied, so this request carries neither wanted nor avoided entries and
        // the one test added here is the perfect interval with the melody.
        r.wanted.clear();
        r.avoided.clear();
        for (const Candidate& c : voice_candidates(state, r)) {
            if (perfect_with(c.pitch, m)) continue;
            set_note_pitch(*state.voices, h.note.voice, h.note.note, c.pitch);
            break;
        }
    }
}

}  // namespace cantor::engine

namespace cantor::engine {

// Acts when the melody is the soprano or the bass and its neighbouring part stands at a unison,
// fifth or octave from it, compounds included. Of the candidates inside the part's window that are
// not perfect, it takes the one nearest to a third or a sixth. With no such candidate the perfect
// interval stays.
void satb_break_perfect_interval_with_melody(SatbIntegrityState& state, std::size_t slot, double m,
                                             std::span<const double> chord) {
    if (chord.empty() || (state.melody_role != kSoprano && state.melody_role != kBass)) return;
    const std::uint8_t part = state.melody_role == kSoprano ? state.role_below_melody : state.role_above_melody;
    if (part == kNoPart) return;
    const std::vector<SlotMember>& members = slot_members(state, slot);
    if (!slot_complete(state, members)) return;
    const SlotMember* e = first_with_part(members, part);
    if (!e) return;
    const double p = member_pitch(state, *e);
    if (!perfect_with(p, m)) return;
    const auto window = satb_part_pitch_window(state, *e, m, members_voicing(state, members, m));
    if (!window) return;
    double low = window->first, high = window->second;
    if (e->below) high = bound_min(high, m - 1.0);
    else low = bound_max(low, m + 1.0);
    if (low > high) return;
    struct Measured {
        Candidate c;
        double miss;
    };
    std::vector<Measured> kept;
    for (const Candidate& c : voice_candidates(state, member_candidate_request(state, members, *e, m, chord, low, high))) {
        if (perfect_with(c.pitch, m)) continue;
        const double d = std::fabs(c.pitch - m);
        // The miss is the distance to the nearest of 3, 4, 8 and 9 semitones. The interval is not
        // folded into an octave: 10 misses by 1, but 15 misses by 6, so close thirds and sixths
        // beat wide ones.
        kept.push_back({c, std::min({std::fabs(d - 3.0), std::fabs(d - 4.0), std::fabs(d - 8.0), std::fabs(d - 9.0)})});
    }
    // The interval decides first, then the candidate's cost, then the smaller step from the
    // present pitch; a full tie keeps the order in which the candidates came.
    stable_sort_by(kept, [p](const Measured& a, const Measured& b) {
        if (a.miss != b.miss) return a.miss < b.miss;
        if (a.c.cost != b.c.cost) return a.c.cost < b.c.cost;
        return std::fabs(a.c.pitch - p) < std::fabs(b.c.pitch - p);
    });
    if (!kept.empty()) set_note_pitch(*state.voices, e->voice, e->note, kept.front().c.pitch);
}

// Repicks the part next to the melody when its distance is poor. An outer melody counts anything
// under 3, over 12 or perfect as poor; an alto melody with one voice on each side objects to more
// than 12 alone. A distance of 7 is therefore repicked under a soprano and left under that alto.
void satb_adjacent_part_interval_fix(SatbIntegrityState& state, std::size_t slot, double m,
                                     std::span<const double> chord) {
    if (chord.empty()) return;
    const std::vector<SlotMember> members = slot_members(state, slot);
    if (!slot_complete(state, members)) return;
    const std::uint8_t role = state.melody_role;
    const bool alto_split = role == kAlto && state.voices_above == 1 && state.voices_below == 1;
    if (role != kBass && role != kSoprano && !alto_split) return;
    const std::uint8_t part = role == kBass ? state.role_above_melody : state.role_below_melody;
    if (part == kNoPart) return;
    const SlotMember* e = first_with_part(members, part);
    if (!e) return;
    const double d = std::fabs(member_pitch(state, *e) - m);
    // The distance is already taken, so comparing it with 0 folds it alone: 7 and 12 both come out
    // as perfect.
    const bool poor = d < 3.0 || d > 12.0 || perfect_with(d, 0.0);
    if (alto_split ? !(d > 12.0) : !poor) return;
    std::optional<double> pitch;
    if (role == kSoprano) {
        const std::vector<double> tones(chord.begin(), chord.end());
        pitch = satb_best_pitch_below_melody(state, *e, members, m, tones, std::nullopt);
    } else if (role == kBass) {
        // The distances asked for agree with the trigger: the list for a bass melody leaves out 5
        // and 7, while the one for the alto case has both.
        pitch = repick_voice_pitch(state, *e, members, m, chord, {3, 4, 8, 9, 10}, 12.0, true, std::nullopt,
                                   std::nullopt);
    } else {
        pitch = repick_voice_pitch(state, *e, members, m, chord, {3, 4, 5, 7, 8, 9}, 12.0, false, std::nullopt,
                                   std::nullopt);
    }
    if (!pitch) return;
    set_note_pitch(*state.voices, e->voice, e->note, *pitch);
    if (!alto_split) return;
    // In the alto case the repicked note is followed by a descent over the whole slot, which may
    // move the other voices too; the side order is settled after that, on the final pitches.
    satb_slot_cost_descent(state, slot, m, chord);
    satb_restore_side_order(state, slot, m, chord);
}

// Weighs the faults of one voicing, without looking at neighbouring slots. One wide gap and one
// missing chord tone cost 400 + 600 = 1000, and one of each fault other than order comes to 1950,
// still well under the 4500 of a single order breach. Zero means that no term found a fault, and
// descend_slot stops on it.
double satb_voicing_cost(const SatbIntegrityState& state, double x, std::span<const double> chord,
                         std::optional<double> third, const PartVoicing& v) {
    const auto& p = v.parts;
    const double order = count_order_breaches(v), spacing = count_wide_upper_spacings(v);
    const double harsh = count_harsh_with_melody(v, state.melody_role, x);
    const double missing =
        count_missing_chord_tones(v, chord, x, third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
    // Under a soprano melody, a perfect interval between the melody and the part at index 1 adds a
    // flat 450.
    const double perfect = state.melody_role == kSoprano && p[1] && perfect_with(*p[1], x) ? 450.0 : 0.0;
    return 4500.0 * order + 400.0 * spacing + 500.0 * harsh + 600.0 * missing + perfect;
}

namespace {

// Steepest descent on a voicing cost over single-note moves inside each member's window; a move
// never crosses adjacent parts. With `write_last_of_part` the move goes to the last member singing
// the moved part.
template <typename CostFn>
void descend_slot(SatbIntegrityState& state, const std::vector<SlotMember>& members, double m,
                  std::span<const double> chord, CostFn cost_of, bool write_last_of_part) {
    // The voicing and its cost go together: both are replaced after each write, and every trial in
    // a round is measured against the same starting pair.
    PartVoicing v = members_voicing(state, members, m);
    double cost = cost_of(v);
    if (cost == 0.0) return;
    // Each accepted move lowers the cost strictly, so the descent cannot circle back to a voicing;
    // the round limit bounds the work when many small gains are on offer.
    for (std::size_t round = 0; round < 2 * state.voice_count(); ++round) {
        struct Move {
            const SlotMember* target;
            double pitch, cost, change;
        };
        std::optional<Move> best;
        for (const SlotMember& e : members) {
            const auto window = satb_part_pitch_window(state, e, m, v);
            if (!window) continue;
            const CandidateRequest r =
                member_candidate_request(state, members, e, m, chord, window->first, window->second);
            // At most six candidates and the current pitch, distinct in order of first mention, on
            // the stack: the descent tries them for every member every round.
            std::array<double, 7> trial;
            std::size_t tried = 0;
            const auto add_trial = [&](double g) {
                if (!contains_value(std::span<const double>(trial.data(), tried), g)) trial[tried++] = g;
            };
            for (const Candidate& c : voice_candidates(state, r)) add_trial(c.pitch);
            add_trial(r.current);
            const SlotMember* target = write_last_of_part ? last_with_part(members, e.part) : &e;
            for (double g : std::span<const double>(trial.data(), tried)) {
                // The present pitch is on the trial list as well and may lie outside the window
                // that its neighbours now leave, so the window is tested again here.
                if (g < window->first || g > window->second) continue;
                const PartVoicing moved = with_part(v, e.part, g);
                // Order is a hard rule here and not just a cost: a move whose result still has a
                // breach is refused, even if it would be cheaper than the present voicing.
                if (has_order_breach(moved) || !target) continue;
                const double c = cost_of(moved);
                const double change = std::fabs(g - r.current);
                if (!(c < cost)) continue;
                // The best move of the whole round is kept, not the first improvement, and a tie
                // in cost goes to the smaller step.
                if (!best || c < best->cost || (c == best->cost && change < best->change))
                    best = Move{target, g, c, std::fabs(g - member_pitch(state, *target))};
            }
        }
        if (!best) return;
        set_note_pitch(*state.voices, best->target->voice, best->target->note, best->pitch);
        v = members_voicing(state, members, m);
        cost = best->cost;
        if (cost == 0.0) return;
    }
}

}  // namespace

// Improves the slot on its own merits, without regard to parallels from the slot before. The third
// is looked up once, since it does not depend on the pitches being moved, and each member's own
// note is the one written.
void satb_slot_cost_descent(SatbIntegrityState& state, std::size_t slot, double m, std::span<const double> chord) {
    const std::vector<SlotMember>& members = slot_members(state, slot);
    if (!slot_complete(state, members)) return;
    const std::optional<double> third = slot_third(state, slot);
    descend_slot(
        state, members, m, chord, [&](const PartVoicing& v) { return satb_voicing_cost(state, m, chord, third, v); },
        false);
}

// Adds 5000 for each parallel and each overlap against the previous voicing to the cost of the
// slot itself. One parallel plus one missing chord tone costs 5600, so removing the parallel pays
// even if it opens a wide gap for 400.
double satb_voicing_transition_cost(const SatbIntegrityState& state, double m, std::span<const double> chord,
                                    std::optional<double> third, const std::optional<PartVoicing>& previous,
                                    const PartVoicing& v) {
    return 5000.0 * (count_parallel_perfects(previous, v) + count_voice_overlaps(previous, v)) +
           satb_voicing_cost(state, m, chord, third, v);
}

// Descends the cost of slot k with the previous slot held fixed as the reference for motion. The
// previous slot has to be complete; this one has to list the same number of members. Where members
// share a part, the move is written to the last of them.
void satb_slot_greedy_revoice(SatbIntegrityState& state, std::size_t k, double mp, double mc,
                              std::span<const double> tc) {
    if (k == 0) return;
    const std::vector<SlotMember> np = slot_members(state, k - 1);
    const std::vector<SlotMember> nc = slot_members(state, k);
    if (!slot_complete(state, np) || nc.size() != np.size()) return;
    const std::optional<PartVoicing> vp = members_voicing(state, np, mp);
    const std::optional<double> third = slot_third(state, k);
    descend_slot(
        state, nc, mc, tc,
        [&](const PartVoicing& v) { return satb_voicing_transition_cost(state, mc, tc, third, vp, v); }, true);
}

// Chooses new voicings for slots k - 1 and k together, for parallels or overlaps between them that
// one slot alone may not be able to clear. The step from slot k - 2 is counted as well, so the
// trouble is not simply moved one slot back. It returns at once when the step between the two
// slots has no such fault.
bool satb_slot_pair_revoice(SatbIntegrityState& state, std::size_t k, double mp, std::span<const double> tp,
                            double mc, std::span<const double> tc) {
    if (k == 0) return false;
    const std::vector<SlotMember> np = slot_members(state, k - 1);
    const std::vector<SlotMember> nc = slot_members(state, k);
    if (!slot_complete(state, np) || !slot_complete(state, nc)) return false;
    // Both present voicings are scored in the same form as the enumerated ones, so the faults and
    // costs of either kind can be compared directly. The fault counts of these two records then
    // serve as limits for the replacements.
    const AssignmentRecord p0 = score_slot_voicing(state, mp, tp, member_pitch_pairs(np, state), 0.0, std::nullopt);
    const AssignmentRecord c0 = score_slot_voicing(state, mc, tc, member_pitch_pairs(nc, state), 0.0, std::nullopt);
    std::optional<PartVoicing> vpp;
    // At k = 1 no slot lies before the pair, and the earlier voicing stays absent in the motion
    // count.
    if (k >= 2) vpp = members_voicing(state, slot_members(state, k - 2), (*state.melody)[k - 2].pitch);
    const auto motion = [](const std::optional<PartVoicing>& a, const PartVoicing& b) {
        return count_parallel_perfects(a, b) + count_voice_overlaps(a, b);
    };
    const double q0 = motion(vpp, p0.voicing), t0 = motion(p0.voicing, c0.voicing);
    if (t0 == 0.0) return false;
    const auto counts = [](const AssignmentRecord& r) { return r.missing + r.harsh + r.spacing + r.soprano_alto_perfect; };
    const auto score = [](const AssignmentRecord& p, const AssignmentRecord& c, double q, double t) {
        return p.cost_sum + c.cost_sum + 600.0 * (p.missing + c.missing) + 500.0 * (p.harsh + c.harsh) +
               400.0 * (p.spacing + c.spacing) + 450.0 * (p.soprano_alto_perfect + c.soprano_alto_perfect) +
               5000.0 * q + 4500.0 * t;
    };
    // Each slot's current voicing, then its other enumerated ones, read in place from the memo's
    // lists (held here while they are read).
    const auto options = [&](const AssignmentRecord& current, double m, std::span<const double> tones,
                             const std::vector<SlotMember>& notes,
                             std::shared_ptr<const std::vector<AssignmentRecord>>& held) {
        held = remembered_slot_voicing_options(state, m, tones, notes, std::nullopt);
        // The present voicing goes in at index 0, which the code further down relies on: a best
        // pair of 0 and 0 means that nothing is to be written. Its twin in the enumerated list is
        // skipped so that it does not appear twice.
        std::vector<const AssignmentRecord*> list{&current};
        list.reserve(held->size() + 1);
        for (const AssignmentRecord& r : *held) {
            if (!same_assignment_key(r.assignment, current.assignment)) list.push_back(&r);
        }
        return list;
    };
    std::shared_ptr<const std::vector<AssignmentRecord>> held_p, held_c;
    const std::vector<const AssignmentRecord*> lp = options(p0, mp, tp, np, held_p),
                                               lc = options(c0, mc, tc, nc, held_c);
    // The search starts from the present pair as the best so far, so another pair has to beat it
    // strictly.
    std::size_t best_p = 0, best_c = 0;
    double best_t = t0, best_d = q0 + t0 + counts(p0) + counts(c0), best_w = score(p0, c0, q0, t0);
    const bool few_voices =
        state.voice_count() < 3 || state.is_alto_3v || state.is_tenor_2v_above || state.is_tenor_3v;
    // Every earlier voicing is set against every later one: the later slot's own limits are judged
    // once, and the motion counts read each voicing's intervals worked out once.
    struct Later {
        std::size_t index;
        PartVoicingMotion motion;
        bool needs_fewer_faults;  // one chord tone more missing, allowed only when the motion improves
    };
    std::vector<Later> later;
    later.reserve(lc.size());
    for (std::size_t j = 0; j < lc.size(); ++j) {
        const AssignmentRecord& c = *lc[j];
        if (c.harsh > c0.harsh || c.spacing > c0.spacing || c.soprano_alto_perfect > c0.soprano_alto_perfect) continue;
        const bool plain = !(c.missing > c0.missing + 0.0);
        // If the present voicing lacks no chord tone, one that lacks 1 is let through only with
        // few voices, and one that lacks 2 is refused in any case. The exception is marked,
        // because it has to be paid for by better motion later on.
        if (!plain && !(few_voices && !(c.missing > c0.missing + 1.0))) continue;
        later.push_back({j, part_voicing_motion(c.voicing), !plain});
    }
    for (std::size_t i = 0; i < lp.size(); ++i) {
        const AssignmentRecord& p = *lp[i];
        // The earlier slot gets no such leeway: not one of its four fault counts may rise.
        if (p.missing > p0.missing || p.harsh > p0.harsh || p.spacing > p0.spacing ||
            p.soprano_alto_perfect > p0.soprano_alto_perfect)
            continue;
        const double q = motion(vpp, p.voicing);
        // A replacement that worsens the step from slot k - 2 is dropped before the inner loop,
        // whatever it would gain at the step into slot k.
        if (q > q0) continue;
        const PartVoicingMotion pm = part_voicing_motion(p.voicing);
        for (const Later& l : later) {
            const std::size_t j = l.index;
            const AssignmentRecord& c = *lc[j];
            const double t = count_parallel_perfects(pm, l.motion) + count_voice_overlaps(pm, l.motion);
            if (l.needs_fewer_faults && !(t < t0)) continue;
            const double d = q + t + counts(p) + counts(c), w = score(p, c, q, t);
            // Motion faults between the two slots decide first, then the sum of all faults, then
            // the weighted score. A pair can therefore win with the motion unchanged, if its other
            // faults are fewer, and on a full tie the pair found earlier stays.
            if (t < best_t || (t == best_t && (d < best_d || (d == best_d && w < best_w)))) {
                best_p = i, best_c = j, best_t = t, best_d = d, best_w = w;
            }
        }
    }
    if (best_p == 0 && best_c == 0) return false;
    // An assignment pairs voices with pitches, so each member looks up its own voice; one that the
    // assignment does not name keeps its pitch.
    const auto write = [&](const std::vector<SlotMember>& notes, const Assignment& a) {
        for (const SlotMember& e : notes) {
            for (const auto& [voice, pitch] : a) {
                if (voice == e.voice) {
                    set_note_pitch(*state.voices, e.voice, e.note, pitch);
                    break;
                }
            }
        }
    };
    write(np, lp[best_p]->assignment);
    write(nc, lc[best_c]->assignment);
    return true;
}

// Clears overlaps between a part next to the melody and the melody of the neighbouring slot. If
// the melody goes from 72 to 67 while the part below stands at 69 in the earlier slot, that part
// is above the coming melody and is brought down to 67 or lower. The same is checked from the
// later slot back to the earlier melody, and in mirror image for the part above.
void satb_melody_overlap_fix(SatbIntegrityState& state, std::size_t s, double mp, std::span<const double> tp,
                             double ms, std::span<const double> ts) {
    if (s == 0) return;
    const std::vector<SlotMember>& np = slot_members(state, s - 1);
    const std::vector<SlotMember>& ns = slot_members(state, s);
    if (!slot_complete(state, np) || !slot_complete(state, ns)) return;
    const PartVoicing vp = members_voicing(state, np, mp), vs = members_voicing(state, ns, ms);
    const auto bare_request = [&](const std::vector<SlotMember>& notes, const SlotMember& e, double melody,
                                  std::vector<double> classes, double low, double high) {
        CandidateRequest r = member_candidate_request(state, notes, e, melody, classes, low, high);
        r.wanted.clear();
        r.avoided.clear();
        return r;
    };
    if (const std::uint8_t r = state.role_below_melody; r != kNoPart) {
        if (const SlotMember* e = first_with_part(np, r); e && member_pitch(state, *e) > ms) {
            if (const auto w = satb_part_pitch_window(state, *e, mp, vp)) {
                // The window is cut off at the coming melody; if that falls under the window's
                // floor there is no room, and the note stays.
                const double high = bound_min(w->second, ms);
                if (!(high < w->first)) {
                    for (const Candidate& c : voice_candidates(
                             state, bare_request(np, *e, mp, std::vector<double>(tp.begin(), tp.end()), w->first, high))) {
                        if (c.pitch <= ms) {
                            set_note_pitch(*state.voices, e->voice, e->note, c.pitch);
                            break;
                        }
                    }
                }
            }
        }
        if (const SlotMember* e = first_with_part(ns, r); e && member_pitch(state, *e) > mp) {
            const std::vector<double> tones(ts.begin(), ts.end());
            // In the later slot the cap lies a semitone under the earlier melody, so meeting it is
            // not accepted here, while the earlier slot may share the coming melody's pitch. If
            // the first search finds nothing, the window search runs with the same cap and with no
            // motion triples.
            std::optional<double> pitch = satb_best_pitch_below_melody(state, *e, ns, ms, tones, mp - 1.0);
            if (!pitch)
                pitch = satb_best_window_pitch(state, *e, ns, ms, tones, mp,
                                               preferred_part_intervals(state.melody_role, e->part), mp - 1.0, nullptr);
            if (pitch) set_note_pitch(*state.voices, e->voice, e->note, *pitch);
        }
    }
    if (const std::uint8_t r = state.role_above_melody; r != kNoPart) {
        // Serves both slots, with the roles of own and other melody exchanged between the two
        // calls. The part is raised to the other slot's melody or higher, and equality is enough.
        const auto raise = [&](const std::vector<SlotMember>& notes, const PartVoicing& voicing, double own_melody,
                               std::span<const double> tones, double other_melody) {
            const SlotMember* e = first_with_part(notes, r);
            if (!e || !(other_melody > member_pitch(state, *e))) return;
            const auto w = satb_part_pitch_window(state, *e, own_melody, voicing);
            if (!w) return;
            const double low = bound_max(w->first, other_melody);
            if (w->second < low) return;
            // Scale tones are admitted beside the chord tones on this side, which gives the raised
            // part more pitches to choose from.
            const std::vector<double> allowed = distinct_pitch_classes(tones, state.scale_pitch_classes);
            for (const Candidate& c : voice_candidates(state, bare_request(notes, *e, own_melody, allowed, low, w->second))) {
                if (c.pitch >= other_melody) {
                    set_note_pitch(*state.voices, e->voice, e->note, c.pitch);
                    break;
                }
            }
        };
        raise(np, vp, mp, tp, ms);
        raise(ns, vs, ms, ts, mp);
    }
}

// Separates neighbouring parts that are level or crossed, from the soprano downwards, so each pair
// sees what was done to the one above it. For a lower part that lies below the melody it tries the
// window search, then a plain candidate search; if neither gives a pitch, or the lower part lies
// above the melody, it moves the upper part up. True means that at least one pitch has changed.
bool satb_adjacent_part_crossing_fix(SatbIntegrityState& state, std::size_t s, double m,
                                     std::span<const double> chord) {
    // As in satb_restore_side_order: the neighbours' look-ups leave this slot's list as it is, and
    // a slot with no crossed pair returns before any list is copied.
    const std::vector<SlotMember>& current = slot_members(state, s);
    if (!slot_complete(state, current)) return false;
    const std::vector<SlotMember>* before = s > 0 ? &slot_members(state, s - 1) : nullptr;
    const std::vector<SlotMember>* after = s + 1 < state.melody_len() ? &slot_members(state, s + 1) : nullptr;
    const auto crossed_pair = [&](std::uint8_t u) {
        const SlotMember* upper = first_with_part(current, u);
        const SlotMember* lower = first_with_part(current, u + 1);
        // Equal pitches count as crossed. A pair in which either part has no member is left out.
        return upper && lower && !(member_pitch(state, *lower) < member_pitch(state, *upper));
    };
    if (!crossed_pair(kSoprano) && !crossed_pair(kAlto) && !crossed_pair(kTenor)) return false;
    const std::vector<SlotMember> n = current;
    std::vector<SlotMember> p, q;
    std::optional<double> mp;
    if (before) p = *before, mp = (*state.melody)[s - 1].pitch;
    std::optional<double> mn;
    if (after) q = *after, mn = (*state.melody)[s + 1].pitch;
    double cap = m - 1.0;
    // The cap for an upper part below the melody also respects a falling melody: with 67 now and
    // 64 next it is 63, and with 69 next it stays at 66. This keeps the raised part from
    // overlapping the next slot's melody.
    if (mn && *mn < m) cap = std::min(m - 1.0, *mn - 1.0);
    const std::vector<double> tones(chord.begin(), chord.end());
    bool changed = false;
    const auto write = [&](const SlotMember& e, double pitch) {
        if (member_pitch(state, e) != pitch) changed = true;
        set_note_pitch(*state.voices, e.voice, e.note, pitch);
    };
    for (std::uint8_t u = kSoprano; u < kBass; ++u) {
        const std::uint8_t l = u + 1;
        const SlotMember* upper = first_with_part(n, u);
        const SlotMember* lower = first_with_part(n, l);
        if (!upper || !lower || member_pitch(state, *lower) < member_pitch(state, *upper)) continue;
        const double pu = member_pitch(state, *upper);
        std::vector<MotionTriple> triples;
        if (mp && slot_complete(state, p)) {
            triples = upper_part_motion_triples(*state.voices, l, p, n);
            if (const SlotMember* own = first_with_part(p, l)) triples.push_back({*mp, m, member_pitch(state, *own)});
        }
        // True when moving the lower part to x makes no parallel with any part above it or with
        // the melody. With no complete previous slot the list of triples is empty and every pitch
        // passes.
        const auto clear = [&](double x) {
            for (const MotionTriple& t : triples) {
                if (parallel_perfect_motion(t[0], t[2], t[1], x)) return false;
            }
            return true;
        };
        std::optional<double> next_upper;
        // The lower part is also held a semitone under the pitch that the upper part takes in the
        // next slot, so clearing the crossing here does not set up an overlap there. At the last
        // slot the list is empty and there is no such limit.
        if (const SlotMember* e = first_with_part(q, u)) next_upper = member_pitch(state, *e) - 1.0;
        if (lower->below) {
            const auto r = satb_best_window_pitch(state, *lower, n, m, tones, pu,
                                                  preferred_part_intervals(state.melody_role, l), next_upper,
                                                  triples.empty() ? nullptr : &triples);
            // The result is tested again for order and for parallels; if it fails either test, the
            // second search gets its turn.
            if (r && pu > *r && clear(*r)) {
                write(*lower, *r);
                continue;
            }
            if (const auto w = satb_part_pitch_window(state, *lower, m, members_voicing(state, n, m))) {
                double high = bound_min(w->second, pu - 1.0);
                if (next_upper) high = bound_min(high, *next_upper);
                CandidateRequest req = member_candidate_request(state, n, *lower, m, chord, w->first, high);
                // The second attempt drops the wanted and avoided entries and goes through the
                // candidates in order until one makes no parallel.
                req.wanted.clear();
                req.avoided.clear();
                req.below = true;
                req.part = l;
                std::optional<double> g;
                for (const Candidate& c : voice_candidates(state, req)) {
                    if (clear(c.pitch)) {
                        g = c.pitch;
                        break;
                    }
                }
                if (g && pu > *g) {
                    write(*lower, *g);
                    continue;
                }
            }
        }
        const double pl = member_pitch(state, *lower);
        // The last resort raises the upper part to at least a semitone above the lower one. The
        // cap applies when the upper part lies below the melody, where it must not reach the
        // melody from underneath.
        const auto x = repick_voice_pitch(state, *upper, n, m, chord, preferred_part_intervals(state.melody_role, u),
                                          upper->below ? 12.0 : 24.0, true, pl + 1.0,
                                          upper->below ? std::optional<double>(cap) : std::nullopt);
        // If even this pitch fails the order test, nothing is written and the pair stays crossed.
        if (x && !(upper->below && *x >= m) && *x > pl) write(*upper, *x);
    }
    return changed;
}

// Weighs a voicing against the one before it, for the search that removes parallels. It differs
// from satb_voicing_transition_cost in that a missing chord tone costs 250 in place of 600, a wide
// gap 500 in place of 400, and the perfect interval under a soprano is not charged. Giving up a
// chord tone to be rid of a parallel is thus cheaper here.
double satb_pair_voicing_cost(const SatbIntegrityState& state, double x, std::span<const double> chord,
                              std::optional<double> third, const PartVoicing& previous, const PartVoicing& v) {
    const double order = count_order_breaches(v), spacing = count_wide_upper_spacings(v);
    const double harsh = count_harsh_with_melody(v, state.melody_role, x);
    const double missing =
        count_missing_chord_tones(v, chord, x, third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
    return 5000.0 * count_parallel_perfects(previous, v) + 5000.0 * count_voice_overlaps(previous, v) +
           4500.0 * order + 500.0 * spacing + 500.0 * harsh + 250.0 * missing;
}

// Moves one note of slot s per round to reduce the parallels with slot s - 1, and runs only for
// the voice layouts tested below. The earlier slot is not written, so its voicing is taken once
// and holds for all rounds. Every accepted move lowers the number of parallels, and the loop ends
// at zero or when no move helps.
bool satb_slot_pair_parallel_descent(SatbIntegrityState& state, std::size_t s, double mp, double ms,
                                     std::span<const double> chord) {
    if (chord.empty() || s == 0) return false;
    if (!(state.is_alto_3v || state.is_tenor_2v_split || state.is_tenor_2v_above || state.is_tenor_1v_below ||
          state.is_tenor_3v))
        return false;
    const std::vector<SlotMember>& np = slot_members(state, s - 1), &ns = slot_members(state, s);
    if (!slot_complete(state, np) || !slot_complete(state, ns)) return false;
    const PartVoicing vp = members_voicing(state, np, mp);
    const std::optional<double> third = slot_third(state, s);
    bool changed = false;
    for (std::size_t round = 0; round < state.voice_count(); ++round) {
        const PartVoicing v = members_voicing(state, ns, ms);
        const double c = satb_pair_voicing_cost(state, ms, chord, third, vp, v);
        const double l = count_parallel_perfects(vp, v);
        if (l == 0.0) break;
        struct Move {
            const SlotMember* entry;
            double pitch, cost;
        };
        std::optional<Move> best;
        for (std::uint8_t a = 0; a < 4; ++a) {
            for (std::uint8_t b = a + 1; b < 4; ++b) {
                if (!vp.parts[a] || !vp.parts[b] || !v.parts[a] || !v.parts[b]) continue;
                // Only parts that take part in a parallel are tried, which keeps the search small;
                // the other parts stay where they are.
                if (!parallel_perfect_motion(*vp.parts[a], *vp.parts[b], *v.parts[a], *v.parts[b])) continue;
                // The lower part of the pair comes first. As a later move must be strictly cheaper
                // to replace the best one, a tie goes to the lower part.
                for (const std::uint8_t q : {b, a}) {
                    const SlotMember* e = last_with_part(ns, q);
                    if (!e) continue;
                    const auto w = satb_part_pitch_window(state, *e, ms, v);
                    if (!w) continue;
                    const double current = member_pitch(state, *e);
                    for (const Candidate& cand :
                         voice_candidates(state, member_candidate_request(state, ns, *e, ms, chord, w->first, w->second))) {
                        const double g = cand.pitch;
                        if (g == current) continue;
                        const PartVoicing moved = with_part(v, q, g);
                        if (has_order_breach(moved)) continue;
                        const double l2 = count_parallel_perfects(vp, moved);
                        if (!(l2 < l)) continue;
                        const double c2 = satb_pair_voicing_cost(state, ms, chord, third, vp, moved) + 0.25 * std::fabs(g - current);
                        // A move that clears the last parallel is accepted whatever its cost. One
                        // that leaves some behind must also lower the total, in which each
                        // semitone of movement adds 0.25: a step of 4 adds 1.0, enough to settle
                        // near ties.
                        if (l2 > 0.0 && !(c2 < c)) continue;
                        if (!best || c2 < best->cost) best = Move{e, g, c2};
                    }
                }
            }
        }
        if (!best) break;
        set_note_pitch(*state.voices, best->entry->voice, best->entry->note, best->pitch);
        changed = true;
    }
    return changed;
}

// First swaps the whole slot for the best enumerated voicing if that is better, then runs the
// local repairs in a fixed order. An incomplete slot skips the swap; the repairs that follow are
// still called and make their own checks.
void satb_slot_cleanup_sequence(SatbIntegrityState& state, std::size_t slot, double m,
                                std::span<const double> chord) {
    if (chord.empty()) return;
    const std::vector<SlotMember>& members = slot_members(state, slot);
    if (slot_complete(state, members)) {
        const std::optional<double> third = slot_third(state, slot);
        const AssignmentRecord current =
            score_slot_voicing(state, m, chord, member_pitch_pairs(members, state), 0.0, third);
        if (const std::optional<AssignmentRecord> option = remembered_best_slot_voicing_option(state, slot, m, chord, members, third)) {
            const AssignmentRecord& best = *option;
            const auto total = [](const AssignmentRecord& r) { return r.missing + r.harsh + r.spacing + r.soprano_alto_perfect; };
            // The number of faults decides, and the cost sum only breaks a tie. When both are
            // equal the present voicing stays, so a slot already as good is not rewritten.
            if (total(best) < total(current) || (total(best) == total(current) && best.cost_sum < current.cost_sum)) {
                for (const SlotMember& e : members) {
                    for (const auto& [voice, pitch] : best.assignment) {
                        if (voice == e.voice) {
                            set_note_pitch(*state.voices, e.voice, e.note, pitch);
                            break;
                        }
                    }
                }
            }
        }
    }
    // Spacing and side order run three times, because the steps in between move single notes and
    // may open a gap or disturb the order again. The last run comes after all the other steps, so
    // nothing in this sequence can undo it.
    satb_close_wide_upper_spacing(state, slot, m, chord);
    satb_restore_side_order(state, slot, m, chord);
    fill_missing_chord_tones(state, slot, m, chord);
    repair_melody_clashes(state, slot, m, chord);
    satb_pull_adjacent_parts_within_octave(state, slot, m, chord);
    satb_break_perfect_interval_with_melody(state, slot, m, chord);
    satb_close_wide_upper_spacing(state, slot, m, chord);
    satb_restore_side_order(state, slot, m, chord);
    fill_missing_chord_tones(state, slot, m, chord);
    satb_adjacent_part_interval_fix(state, slot, m, chord);
    satb_close_wide_upper_spacing(state, slot, m, chord);
    satb_restore_side_order(state, slot, m, chord);
}

// Goes through the slots from first to last, so when satb_restore_side_order compares a slot with
// the one before it, that one has already been through the sweep.
void satb_spacing_order_sweep(SatbIntegrityState& state) {
    for (std::size_t s = 0; s < state.melody_len(); ++s) {
        const double m = (*state.melody)[s].pitch;
        const std::vector<double> chord = slot_chord_pitch_classes(state, s);
        if (chord.empty()) continue;
        satb_close_wide_upper_spacing(state, s, m, chord);
        satb_restore_side_order(state, s, m, chord);
        // Restoring the order can pull two upper parts more than an octave apart, so the spacing
        // is closed once more before the next slot.
        satb_close_wide_upper_spacing(state, s, m, chord);
    }
}

}  // namespace cantor::engine

/*
 * Changes the pitches of the added voices at one melody note, in place, through set_note_pitch.
 * Each repair leaves the slot alone unless every voice sounds there, and reads pitches from the
 * state afresh, so a voice moved earlier is seen at its new pitch by later steps. New pitches for
 * clashes and missing chord tones come from voice_candidates, asked within the bounds the
 * neighbouring parts leave. The ordering step brings in no new pitch and only deals the existing
 * ones out again.
 */
#include "engine/adapters/four_part/four_part_slot_repairs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

std::optional<std::pair<double, double>> neighbour_narrowed_bounds(const SatbIntegrityState& state,
                                                                   const SlotMember& member, double x,
                                                                   const PartVoicing& voicing) {
    return part_window(state, member, x, voicing, false);
}

namespace {

// Whether the first round of fill_missing_chord_tones would find no needed chord tone missing, the
// classes sounding (the melody's when it is a chord tone, then each member's) held on the stack:
// the clean-ups ask this of nearly every slot they touch, and nearly every slot is whole.
bool nothing_missing(const SatbIntegrityState& state, const std::vector<SlotMember>& members, double x,
                     std::span<const double> chord_pcs, std::optional<double> third) {
    // Room for the melody's class and seven members. A larger slot answers false, which costs only
    // time: the caller then goes on to its full search for missing tones.
    std::array<double, 8> classes;
    if (members.size() + 1 > classes.size()) return false;
    std::size_t count = 0;
    if (contains_value(chord_pcs, pitch_class(x))) classes[count++] = pitch_class(x);
    for (const SlotMember& m : members) {
        const double pc = pitch_class(member_pitch(state, m));
        // The test looks only at the filled part of the array, since the rest is uninitialised.
        if (!contains_value(std::span<const double>(classes.data(), count), pc)) classes[count++] = pc;
    }
    const std::span<const double> sounding(classes.data(), count);
    for (double pc : chord_pcs) {
        if (is_needed_chord_tone(pc, chord_pcs, sounding, x, third, state.is_3v_two_above,
                                 state.is_tenor_or_soprano_3v))
            return false;
    }
    return true;
}

}  // namespace

void repair_melody_clashes(SatbIntegrityState& state, std::size_t k, double x, std::span<const double> chord_pcs) {
    if (chord_pcs.empty()) return;
    const std::vector<SlotMember>& members = slot_members(state, k);
    if (!slot_complete(state, members)) return;
    const std::optional<double> third = slot_third(state, k);
    for (const SlotMember& m : members) {
        const double p = member_pitch(state, m);
        // With the rule on, a melody at 60 makes a voice at 58 or 62 close (distance 2) but not
        // one at 57 (distance 3). Being close is enough to move a voice even when it is not harsh.
        const bool close = state.close_melody_rule() && std::fabs(p - x) <= 2.0;
        if (!harsh_with_melody(p, x) && !close) continue;
        // The voicing is rebuilt for each member so that the bounds follow the moves already made
        // for earlier ones.
        const auto bounds = neighbour_narrowed_bounds(state, m, x, members_voicing(state, members, x));
        if (!bounds) continue;
        const std::vector<double> covered = covered_pitch_classes(*state.voices, members, x, chord_pcs, true, m.voice);
        ChordTonePreferences pref = chord_tone_preferences(x, chord_pcs, covered, third, state.is_3v_two_above,
                                                           state.is_tenor_or_soprano_3v);
        CandidateRequest r = member_request(state, m, x, bounds->first, bounds->second);
        r.chord_pcs.assign(chord_pcs.begin(), chord_pcs.end());
        r.wanted = std::move(pref.wanted);
        r.avoided = std::move(pref.avoided);
        for (const Candidate& c : voice_candidates(state, r)) {
            // Candidates are tried in the order given and the first that passes wins. A voice that
            // was close must also end more than 2 semitones from the melody. When none passes, the
            // old pitch stays.
            if (harsh_with_melody(c.pitch, x)) continue;
            if (close && !(std::fabs(c.pitch - x) > 2.0)) continue;
            set_note_pitch(*state.voices, m.voice, m.note, c.pitch);
            break;
        }
    }
}

void fill_missing_chord_tones(SatbIntegrityState& state, std::size_t k, double x, std::span<const double> chord_pcs) {
    if (chord_pcs.empty() || state.voice_count() < 2) return;
    const std::vector<SlotMember>& members = slot_members(state, k);
    if (!slot_complete(state, members)) return;
    const std::optional<double> third = slot_third(state, k);
    if (nothing_missing(state, members, x, chord_pcs, third)) return;
    const double melody_pc = pitch_class(x);
    const bool melody_sounds_chord = contains_value(chord_pcs, melody_pc);
    // Each pass supplies the first missing class by moving one voice, then counts again. The cap
    // on passes matters because a third_swap may give up a class that nobody else sounds, which
    // the next pass can find missing in turn.
    for (std::size_t pass = 0; pass < chord_pcs.size(); ++pass) {
        const std::vector<double> covered = covered_pitch_classes(*state.voices, members, x, chord_pcs, false, 0);
        const std::vector<double> missing = missing_chord_pitch_classes(
            chord_pcs, covered, x, third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
        if (missing.empty()) return;
        const double g = pitch_class(missing.front());
        const PartVoicing voicing = members_voicing(state, members, x);
        std::optional<std::size_t> winner;
        double winner_pitch = 0.0, winner_move = 0.0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const SlotMember& m = members[i];
            const double p = member_pitch(state, m), pc = pitch_class(p);
            // A member may move only if the chord loses nothing by it. With chord classes 0, 4, 7,
            // melody 60 and members at 55 and 48, the one at 48 doubles the melody's class 0 and
            // may go to 4, while 55 is the only 7 and stays unless third_swap holds.
            bool doubled = melody_sounds_chord && pc == melody_pc;
            for (const SlotMember& o : members) {
                if (o.voice != m.voice && pitch_class(member_pitch(state, o)) == pc) doubled = true;
            }
            const bool third_swap = state.voice_count() == 2 && third && g == pitch_class(*third);
            if (contains_value(chord_pcs, pc) && !doubled && !third_swap) continue;
            const auto bounds = neighbour_narrowed_bounds(state, m, x, voicing);
            if (!bounds) continue;
            CandidateRequest r = member_request(state, m, x, bounds->first, bounds->second);
            r.chord_pcs = {g};
            r.wanted = {g};
            for (const Candidate& c : voice_candidates(state, r)) {
                if (harsh_with_melody(c.pitch, x)) continue;
                const double move = std::fabs(c.pitch - p);
                // Each member offers just its first candidate that is not harsh, and the member
                // with the smallest move wins. On equal moves the earlier member stays the winner.
                if (!winner || move < winner_move) winner = i, winner_pitch = c.pitch, winner_move = move;
                break;
            }
        }
        if (!winner) return;
        set_note_pitch(*state.voices, members[*winner].voice, members[*winner].note, winner_pitch);
    }
}

void order_member_pitches_by_side(SatbIntegrityState& state, const std::vector<SlotMember>& members) {
    for (const bool below : {false, true}) {
        // Pitches are swapped only among voices of one side. Below the melody the lowest voice
        // index gets the highest pitch, above it the lowest: voices 1 and 2 below at 48 and 55
        // become 55 and 48.
        std::vector<SlotMember> side = members_on_side(members, below);
        if (side.size() < 2) continue;
        stable_sort_by(side, [](const SlotMember& a, const SlotMember& b) { return a.voice < b.voice; });
        std::vector<double> pitches = member_pitches(side, state);
        // NaN would break the ordering that the sort relies on, so it is stopped here.
        for (double p : pitches) check_invariant(!std::isnan(p), "four-part pitches are numbers");
        if (below) std::stable_sort(pitches.begin(), pitches.end(), std::greater<double>());
        else std::stable_sort(pitches.begin(), pitches.end());
        for (std::size_t j = 0; j < side.size(); ++j) set_note_pitch(*state.voices, side[j].voice, side[j].note, pitches[j]);
    }
}

void order_voices_within_sides(SatbIntegrityState& state, std::size_t k) {
    const std::vector<SlotMember> members = slot_members(state, k);
    if (!slot_complete(state, members)) return;
    order_member_pitches_by_side(state, members);
}

}  // namespace cantor::engine

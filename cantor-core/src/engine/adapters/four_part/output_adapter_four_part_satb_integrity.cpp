/*
 * Rewrites the added voices of a chorale request so that they fit the chord, stay on their side of
 * the melody and move with fewer overlaps and parallels. build_satb_integrity_state turns the
 * request into one state object or refuses it; the stages then share that state and edit the
 * voices it points to. The chord tone sweep comes first, working on a slot and then on its pair
 * with the slot before. The outer-melody passes and a fixed chain of sweeps follow. Several
 * repairs recur in the chain, since a later stage may move notes that an earlier one had settled,
 * so the order of calls matters.
 */
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_cleanups.hpp"
#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_slot_repairs.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_soprano_voice_leading.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// Parts are numbered from the top, soprano 0 to bass 3, and the arithmetic on roles below relies
// on that. A missing or unknown role counts as alto.
std::uint8_t melody_role_of(const std::optional<std::string_view>& text) {
    if (!text) return kAlto;
    if (*text == "soprano") return kSoprano;
    if (*text == "tenor") return kTenor;
    if (*text == "bass") return kBass;
    return kAlto;
}

// The side gives a default of one voice for Both, all for Above and none otherwise; a count in the
// context overrides it.
std::size_t voices_above_of(const AdapterContext& context, std::size_t n) {
    const Side side = context.side_kind;
    double v = side == Side::Both ? 1.0 : side == Side::Above ? static_cast<double>(n) : 0.0;
    if (context.above_voice_count) v = *context.above_voice_count;
    // NaN is caught first because std::min and std::max would let it through to the cast. The
    // clamp also precedes the cast, as converting a negative double to size_t is undefined. With n
    // = 3, a count of 2.7 gives 2, 5 gives 3 and -1 gives 0.
    v = std::isnan(v) ? static_cast<double>(n) : std::min(v, static_cast<double>(n));
    v = std::max(v, 0.0);
    return static_cast<std::size_t>(std::trunc(v));
}

// Lists the parts outwards from the melody, those above first and then those below. A tenor melody
// (2) with two voices above and one below gives 1, 0, 3. Voices beyond the parts available on a
// side get no entry, so the list can be shorter than the voice count.
std::vector<std::uint8_t> voice_roles_of(std::uint8_t melody_role, std::size_t above, std::size_t below) {
    std::vector<std::uint8_t> roles;
    for (std::size_t i = 0; i < std::min<std::size_t>(above, melody_role); ++i)
        roles.push_back(static_cast<std::uint8_t>(melody_role - 1 - i));
    const std::size_t lower = 3u - melody_role;
    for (std::size_t i = 0; i < std::min(below, lower); ++i) roles.push_back(static_cast<std::uint8_t>(melody_role + 1 + i));
    return roles;
}

// What a slot asks of its voices. An empty chord marks a slot that the sweeps here skip.
struct SlotContext {
    double melody = 0.0;
    std::vector<double> chord;
    std::optional<double> third;
};

SlotContext slot_context(const SatbIntegrityState& state, std::size_t s) {
    return {(*state.melody)[s].pitch, slot_chord_pitch_classes(state, s), slot_third(state, s)};
}

// The classes other than voice v's that sound at the slot: pc(m) when it is a chord tone, then the
// other members' distinct classes.
std::vector<double> others_at_slot(const SatbIntegrityState& state, const std::vector<SlotMember>& members,
                                   const SlotContext& slot, std::size_t v) {
    return covered_pitch_classes(*state.voices, members, slot.melody, slot.chord, true, v);
}

// A member's request over its whole register on its side.
CandidateRequest register_request(const SatbIntegrityState& state, const SlotMember& e, double m) {
    return member_request(state, e, m, part_floor(state, e.voice, e.below, m),
                          state.side_ceiling(e.voice, e.below));
}

// Each note that is no chord tone, lies on the wrong side of the melody or beyond reach of it takes
// its best candidate. The parts next to the melody reach an octave, the others their widest
// preferred distance plus a tone.
void repair_slot_notes(SatbIntegrityState& state, const std::vector<SlotMember>& members, const SlotContext& slot) {
    const double m = slot.melody;
    for (const SlotMember& e : members) {
        const double p = member_pitch(state, e);
        const std::vector<double> targets = preferred_part_intervals(state.melody_role, e.part);
        // With the melody at 72, a neighbouring part keeps a chord tone at 60, exactly 12 away,
        // but is re-pitched at 59. For the other parts the interval list must not be empty, since
        // its last entry is read.
        const double reach =
            (e.part == state.role_above_melody || e.part == state.role_below_melody) ? 12.0 : targets.back() + 2.0;
        // A unison with the melody counts as the wrong side, above and below alike.
        const bool wrong_side = e.below ? p >= m : p <= m;
        if (contains_value(slot.chord, pitch_class(p)) && !wrong_side && !(std::fabs(p - m) > reach)) continue;
        // Gathered anew for each member, so that a voice takes account of the pitches just given
        // to the members before it.
        const std::vector<double> others = others_at_slot(state, members, slot, e.voice);
        ChordTonePreferences pref = chord_tone_preferences(m, slot.chord, others, slot.third, state.is_3v_two_above,
                                                           state.is_tenor_or_soprano_3v);
        CandidateRequest r = register_request(state, e, m);
        r.chord_pcs = slot.chord;
        r.wanted = std::move(pref.wanted);
        r.avoided = std::move(pref.avoided);
        const std::vector<Candidate> candidates = voice_candidates(state, r);
        // Without a candidate the note stays as it was, chord tone or not.
        if (!candidates.empty()) set_note_pitch(*state.voices, e.voice, e.note, candidates.front().pitch);
    }
}

// With three voices, the first needed chord tone nobody sounds goes to the movable voice (one on a
// non-chord tone or doubling another's class) that reaches it with the smallest move.
void fill_three_voice_chord_tone(SatbIntegrityState& state, const std::vector<SlotMember>& members,
                                 const SlotContext& slot) {
    const double m = slot.melody;
    // The chord's size bounds the rounds, and a round moves at most one voice. The sounding
    // classes are read again each time because the last move changed them.
    for (std::size_t round = 0; round < slot.chord.size(); ++round) {
        const std::vector<double> sounding =
            covered_pitch_classes(*state.voices, members, m, slot.chord, false, 0);
        const std::vector<double> wanted = missing_chord_pitch_classes(
            slot.chord, sounding, m, slot.third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
        if (wanted.empty()) return;
        const double t = wanted.front();
        std::optional<std::size_t> winner;
        double winner_pitch = 0.0, winner_distance = 0.0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const SlotMember& e = members[i];
            const double p = member_pitch(state, e);
            const std::vector<double> others = others_at_slot(state, members, slot, e.voice);
            // With melody 72 over chord 0, 4, 7, a voice on 60 may move because the melody already
            // sounds class 0, while the sole voice on class 7 has to stay, or filling one gap
            // would open another.
            if (contains_value(slot.chord, pitch_class(p)) && !contains_value(others, pitch_class(p))) continue;
            CandidateRequest r = register_request(state, e, m);
            r.chord_pcs = {t};
            r.wanted = {t};
            const std::vector<Candidate> candidates = voice_candidates(state, r);
            if (candidates.empty()) continue;
            const double distance = std::fabs(candidates.front().pitch - p);
            // The comparison is strict, so equal moves go to the member listed first.
            if (!winner || distance < winner_distance)
                winner = i, winner_pitch = candidates.front().pitch, winner_distance = distance;
        }
        // When no voice can take the first wanted tone the search ends, without trying the other
        // wanted tones.
        if (!winner) return;
        set_note_pitch(*state.voices, members[*winner].voice, members[*winner].note, winner_pitch);
    }
}

}  // namespace

// Gathers the context into one state and changes no pitch. The voice split and melody role have to
// be set before the flags and roles derived from them.
std::optional<SatbIntegrityState> build_satb_integrity_state(std::vector<Voice>& voices, const AdapterContext& context) {
    if (context.style != StyleId::FourPartSatb) return std::nullopt;
    if (context.side_kind == Side::None) return std::nullopt;
    if (!context.melody || context.melody->empty()) return std::nullopt;
    if (voices.empty()) return std::nullopt;
    const std::size_t n = voices.size();

    SatbIntegrityState s;
    // Holds the address of the caller's vector: edits through the state reach the caller directly,
    // and the vector must outlive the state.
    s.voices = &voices;
    s.melody = context.melody;
    s.voices_above = voices_above_of(context, n);
    s.voices_below = n - s.voices_above;
    s.melody_role = melody_role_of(context.role_text);
    s.parts_above_melody = s.melody_role;
    s.voice_roles = voice_roles_of(s.melody_role, s.voices_above, s.voices_below);

    const std::uint8_t role = s.melody_role;
    const std::size_t above = s.voices_above;
    // These flags can overlap: a tenor melody with two of three voices above sets is_3v_two_above,
    // is_tenor_3v and is_tenor_or_soprano_3v. A layout that matches none, such as a bass melody
    // with one voice, leaves them all false.
    s.is_3v_two_above = n == 3 && above == 2;
    s.is_alto_3v = role == kAlto && n == 3 && above == 1;
    s.is_alto_2v = role == kAlto && n == 2 && above == 1;
    s.is_tenor_2v_split = role == kTenor && n == 2 && above == 1;
    s.is_tenor_2v_above = role == kTenor && n == 2 && above == 2;
    s.is_tenor_1v_below = role == kTenor && n == 1 && above == 0;
    s.is_tenor_3v = role == kTenor && n == 3 && above == 2;
    s.is_soprano_2v = role == kSoprano && n == 2 && above == 0;
    s.is_soprano_3v = role == kSoprano && n == 3 && above == 0;
    s.is_bass_2v = role == kBass && n == 2 && above == 2;
    s.is_bass_3v = role == kBass && n == 3 && above == 3;
    s.is_tenor_or_soprano_3v = s.is_tenor_3v || s.is_soprano_3v;
    // An outer melody lacks a neighbour on one side. Without the test, soprano minus one would
    // wrap round to 255 in the unsigned byte.
    s.role_above_melody = role == kSoprano ? kNoPart : static_cast<std::uint8_t>(role - 1);
    s.role_below_melody = role == kBass ? kNoPart : static_cast<std::uint8_t>(role + 1);

    s.bounds = context.bounds;
    s.slot_pitch_classes = context.pitch_classes_by_position;
    s.slot_roots = context.roots;
    s.slot_qualities = context.qualities;
    s.scale_pitch_classes = context.scale;
    s.bass_voice_index = context.pivot_count.value_or(0);
    // An explicit lower limit wins over the bass floor of the bounds; with neither, the state
    // keeps its own default.
    if (context.lower) s.bass_floor = *context.lower;
    else if (context.bounds) s.bass_floor = context.bounds->bass_floor;
    const std::optional<double> voice_floor = context.params_as<FourPartIntegrityParams>().voice_floor;
    s.voice_floor = voice_floor.value_or(context.bounds ? context.bounds->lower_band.second : 40.0);
    return s;
}

// Settles slot s by itself, then reworks it together with slot s - 1. The earlier slot can
// therefore change again after its own turn.
void satb_slot_chord_tone_sweep(SatbIntegrityState& state) {
    for (std::size_t s = 0; s < state.melody_len(); ++s) {
        const SlotContext slot = slot_context(state, s);
        if (slot.chord.empty()) continue;
        const std::vector<SlotMember> members = slot_members(state, s);
        if (!slot_complete(state, members)) continue;
        repair_slot_notes(state, members, slot);
        if (state.voice_count() == 3) fill_three_voice_chord_tone(state, members, slot);
        // Comes after both repairs because they choose a pitch for one voice at a time and may
        // leave two voices of a side crossed.
        order_member_pitches_by_side(state, members);

        const double m = slot.melody;
        const std::vector<double>& K = slot.chord;
        // The clean-ups run before and after the descent, so that notes it moves are cleaned up as
        // well.
        satb_slot_cleanup_sequence(state, s, m, K);
        satb_slot_cost_descent(state, s, m, K);
        satb_slot_cleanup_sequence(state, s, m, K);
        if (s == 0) continue;
        const SlotContext before = slot_context(state, s - 1);
        // The pair work needs a chord and a complete set of members at both slots; failing that,
        // slot s keeps the result of its own turn.
        if (before.chord.empty() || !slot_complete(state, slot_members(state, s - 1))) continue;
        const double mp = before.melody;
        const std::vector<double>& Kp = before.chord;
        satb_slot_cleanup_sequence(state, s - 1, mp, Kp);
        satb_slot_cleanup_sequence(state, s, m, K);
        satb_slot_cost_descent(state, s - 1, mp, Kp);
        satb_slot_cost_descent(state, s, m, K);
        // From here the calls also take the previous slot's melody pitch. Clean-ups of both slots
        // alternate with the overlap, parallel and pair repairs, since they work on the same notes
        // and one may disturb what another has set. The overlap and parallel repairs come last and
        // so have the final word on the pair.
        satb_slot_greedy_revoice(state, s, mp, m, K);
        satb_melody_overlap_fix(state, s, mp, Kp, m, K);
        satb_parallel_perfect_motion_repair(state, s, mp, m, K);
        satb_slot_pair_revoice(state, s, mp, Kp, m, K);
        satb_slot_cleanup_sequence(state, s - 1, mp, Kp);
        satb_slot_cleanup_sequence(state, s, m, K);
        satb_melody_overlap_fix(state, s, mp, Kp, m, K);
        satb_parallel_perfect_motion_repair(state, s, mp, m, K);
        satb_slot_cleanup_sequence(state, s - 1, mp, Kp);
        satb_slot_cleanup_sequence(state, s, m, K);
        satb_slot_pair_revoice(state, s, mp, Kp, m, K);
        satb_melody_overlap_fix(state, s, mp, Kp, m, K);
        satb_parallel_perfect_motion_repair(state, s, mp, m, K);
    }
}

void satb_outer_melody_slot_passes(SatbIntegrityState& state) {
    if (state.melody_role != kBass && state.melody_role != kSoprano) return;
    // The side order is restored last because the three fixes before it may move notes out of
    // order.
    const auto interval_and_order = [&](std::size_t s, const SlotContext& slot) {
        satb_break_perfect_interval_with_melody(state, s, slot.melody, slot.chord);
        satb_adjacent_part_interval_fix(state, s, slot.melody, slot.chord);
        satb_close_wide_upper_spacing(state, s, slot.melody, slot.chord);
        satb_restore_side_order(state, s, slot.melody, slot.chord);
    };
    for (std::size_t s = 0; s < state.melody_len(); ++s) {
        const SlotContext slot = slot_context(state, s);
        if (slot.chord.empty()) continue;
        interval_and_order(s, slot);
        repair_melody_clashes(state, s, slot.melody, slot.chord);
        fill_missing_chord_tones(state, s, slot.melody, slot.chord);
    }
    // Starts at 1 because a pair needs a slot before it; a melody of one note skips this loop.
    for (std::size_t s = 1; s < state.melody_len(); ++s) {
        const SlotContext slot = slot_context(state, s), before = slot_context(state, s - 1);
        if (slot.chord.empty() || before.chord.empty()) continue;
        satb_slot_pair_revoice(state, s, before.melody, before.chord, slot.melody, slot.chord);
        satb_melody_overlap_fix(state, s, before.melody, before.chord, slot.melody, slot.chord);
        satb_parallel_perfect_motion_repair(state, s, before.melody, slot.melody, slot.chord);
    }
    // Under a soprano melody the single-slot fixes run once more, as the pair repairs may have
    // moved notes. A bass melody ends with the pair repairs.
    if (state.melody_role != kSoprano) return;
    for (std::size_t s = 0; s < state.melody_len(); ++s) {
        const SlotContext slot = slot_context(state, s);
        if (!slot.chord.empty()) interval_and_order(s, slot);
    }
}

// The member lists are dropped: slot_members is called here for its effect on the state, over all
// melody slots.
void align_voices_to_slots(SatbIntegrityState& state) {
    for (std::size_t s = 0; s < state.melody_len(); ++s) slot_members(state, s);
}

// The state is built once, since the role, voice split and layout flags depend on the context and
// the number of voices and not on pitches. Most stages are called whatever the layout;
// satb_outer_melody_slot_passes, for one, returns at once for an inner melody.
void output_adapter_four_part_satb_integrity(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    std::optional<SatbIntegrityState> state = build_satb_integrity_state(voices, context);
    if (!state) return;
    satb_slot_chord_tone_sweep(*state);
    satb_outer_melody_slot_passes(*state);
    align_voices_to_slots(*state);
    repair_soprano_melody_voice_leading(*state);
    align_voices_to_slots(*state);
    satb_adjacent_part_overlap_sweep(*state);
    satb_integrity_sweep(*state);
    satb_slot_order_revoicing_search(*state);
    satb_soprano_melody_lower_voice_sweep(*state);
    satb_integrity_sweep(*state);
    satb_lower_voice_overlap_repair(*state);
    satb_octave_pull_sweep(*state);
    satb_integrity_sweep(*state);
    satb_inner_melody_crossing_sweep(*state);
    satb_lower_voice_overlap_repair(*state);
    resolve_melody_semitone_clashes(*state);
    repair_soprano_melody_part_overlaps(*state);
    satb_spacing_order_sweep(*state);
    satb_part_overlap_repair(*state);
    inner_melody_slot_pair_sweep(*state);
    satb_spacing_order_sweep(*state);
    satb_part_overlap_repair(*state);
    satb_near_melody_voice_rescue(*state);
    satb_tenor_melody_parallel_reduction(*state);
    guard_soprano_over_alto_melody(*state);
    satb_tenor_melody_bass_parallel_repair(*state);
    guard_bass_below_tenor_melody(*state);
    repair_tenor_melody_clashes(*state);
    satb_tenor_melody_bass_parallel_repair(*state);
    satb_tenor_melody_parallel_reduction(*state);
    satb_part_overlap_repair(*state);
    satb_spacing_order_sweep(*state);
    revoice_two_voice_non_chord_tones(*state, TwoVoiceMelody::kAlto);
    revoice_two_voice_non_chord_tones(*state, TwoVoiceMelody::kSoprano);
    complete_soprano_three_voice_chords(*state);
    satb_soprano_alto_overlap_repair(*state);
    satb_near_melody_voice_rescue(*state);
    satb_upper_neighbour_overlap_repair(*state);
    repair_upper_part_parallels_over_inner_melody(*state);
    satb_upper_neighbour_overlap_repair(*state);
    alto_melody_parallel_descent_sweep(*state);
    satb_part_overlap_repair(*state);
    satb_spacing_order_sweep(*state);
    // A soprano melody over two voices gets an extra round, in which a spacing sweep follows each
    // overlap repair because both may move the same notes.
    if (state->is_soprano_2v) {
        satb_lower_voice_overlap_repair(*state);
        satb_spacing_order_sweep(*state);
        satb_part_overlap_repair(*state);
        satb_spacing_order_sweep(*state);
    }
    // Runs last, so no later stage of this pass can bring back an overlap it has removed.
    satb_soprano_alto_overlap_repair(*state);
}

}  // namespace cantor::engine

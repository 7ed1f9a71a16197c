// The four-part integrity pass: turns the added voices of a "four-part-satb" request into a
// chorale texture. The melody takes one part, every added voice one of the others, and the pass
// rewrites pitches slot by slot so that parts keep their order, sides and chord tones. Called by
// the output adapter chain through its stage wrapper; other style ids change nothing.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_state.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct FourPartIntegrityParams {
    // The floor of a voice that is not the bass; absent, the lower band's top (40 without bounds).
    std::optional<double> voice_floor;
};

void output_adapter_four_part_satb_integrity(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The working state for the voices and context, or nothing when the style, side, melody or voices
// rule the pass out.
std::optional<SatbIntegrityState> build_satb_integrity_state(std::vector<Voice>& voices, const AdapterContext& context);

// Stages of the pass.
void satb_slot_chord_tone_sweep(SatbIntegrityState& state);
void satb_outer_melody_slot_passes(SatbIntegrityState& state);
void align_voices_to_slots(SatbIntegrityState& state);
// Up to three sweeps over slot pairs: the part next to an outer melody keeps to its side of the
// other slot's melody pitch, and neighbouring parts do not overlap from slot to slot.
void satb_adjacent_part_overlap_sweep(SatbIntegrityState& state);
// Under a soprano melody the nearest voice stays below the next melody pitch and the voices below
// fall in pitch with their index; up to three sweeps.
void satb_soprano_melody_lower_voice_sweep(SatbIntegrityState& state);
// Around an alto or tenor melody the neighbouring parts keep to their side of the other slot's
// melody pitch; up to three sweeps.
void satb_inner_melody_crossing_sweep(SatbIntegrityState& state);
// Up to three sweeps: between consecutive slots no lower part rises above the upper part's previous
// pitch and no upper part falls below the lower part's previous pitch.
void satb_part_overlap_repair(SatbIntegrityState& state);
// Under a soprano melody every voice below lies strictly under the part above it and no higher than
// that part's next pitch; up to three sweeps.
void satb_lower_voice_overlap_repair(SatbIntegrityState& state);
// Whether the voice at position k, moving from x in `earlier` to its note in `later`, runs in
// parallel unisons, octaves or fifths with a voice at a smaller position.
bool satb_parallel_perfect_with_upper_voice(const SatbIntegrityState& state, std::size_t k, double x,
                                            const std::vector<SlotMember>& earlier,
                                            const std::vector<SlotMember>& later);
// Voice notes a semitone (by pitch class) from the melody move to the best chord tone that makes
// no measure of the slot worse; up to two sweeps.
void resolve_melody_semitone_clashes(SatbIntegrityState& state);
// Whether each side of the melody keeps voice order in the assignment: rising with the voice index
// above the melody, falling below it; a voice of a two-voice side without a pitch fails.
bool side_voices_in_pitch_order(const std::vector<SlotMember>& entries, const Assignment& assignment);
// What a candidate for one part at one slot may not worsen: each count of the voicing with the
// candidate placed stays within its limit. Missing chord tones (semitone rule off) may exceed the
// limit under either relax flag, or by one with `allow_one_more_missing`; the counts towards the
// next voicing are skipped without one.
struct AdmissibleCandidateLimits {
    double melody = 0.0;  // no harsh interval to it; the soprano-alto perfect flag's melody pitch
    PartVoicing voicing;
    std::uint8_t part = kAlto, melody_part = kAlto;
    std::vector<double> chord_pcs;
    std::optional<double> third;
    bool third_rule = false;
    double spacing = 0.0, soprano_alto_perfect = 0.0, missing = 0.0;
    bool relax_missing = false, relax_missing_too = false, allow_one_more_missing = false;
    std::optional<PartVoicing> previous, next;
    double overlaps_before = 0.0, overlaps_after = 0.0, parallels_before = 0.0, parallels_after = 0.0;
};
// Keeps, in order, the candidates that pass every limit.
void keep_admissible_candidates(std::vector<Candidate>& candidates, const AdmissibleCandidateLimits& limits);
// Keeps, in order, the candidates more than a whole tone from the reference and not harsh with
// it that leave the voicing in part order and, when `weigh_motion` is on, add no parallels or
// overlaps towards the neighbouring voicings (a missing neighbour counts nothing).
void keep_no_worse_motion_candidates(std::vector<Candidate>& candidates, double reference, const PartVoicing& voicing,
                                     std::uint8_t part, bool weigh_motion, const std::optional<PartVoicing>& previous,
                                     const std::optional<PartVoicing>& next);
// Whether moving member e of slot s - 1 to pitch x runs in parallel unisons, octaves or fifths with
// the melody's step from slot s - 2 to s - 1 (e's previous note against the earlier melody note).
bool moves_parallel_to_melody(const SatbIntegrityState& state, std::size_t s, const SlotMember& e, double x);
// Slots whose sides are out of order take the best in-order assignment no worse than theirs; up
// to three sweeps.
void satb_slot_order_revoicing_search(SatbIntegrityState& state);
// Soprano melody with every voice below: pitches in voice order at each slot, then no lower part
// above the previous pitch of the part over it.
void repair_soprano_melody_part_overlaps(SatbIntegrityState& state);
// Tenor melody with the bass voice: the bass stays strictly under the melody across each slot
// boundary; up to two sweeps.
void guard_bass_below_tenor_melody(SatbIntegrityState& state);
// Alto or tenor melody: the part above it is re-pitched where the melody overlaps it from slot to
// slot, without worsening the slot; up to three sweeps.
void satb_upper_neighbour_overlap_repair(SatbIntegrityState& state);
// Soprano melody with three voices below: an alto above the melody's previous pitch moves down to
// a chord tone that removes overlaps without new faults, and the next two slots follow; up to two
// sweeps.
void satb_soprano_alto_overlap_repair(SatbIntegrityState& state);
// In the outer- and alto-melody layouts, voices within a whole tone of the melody move clear of
// it; one sweep.
void satb_near_melody_voice_rescue(SatbIntegrityState& state);
// Tenor melody with the bass under it: the bass leaves parallel perfects with the melody; one sweep.
void satb_tenor_melody_bass_parallel_repair(SatbIntegrityState& state);
// Tenor melody with voices above: one voice per slot pair moves where the parts run in parallel
// perfects, so that parallels plus overlaps fall; one sweep.
void satb_tenor_melody_parallel_reduction(SatbIntegrityState& state);
// Alto melody with three voices: the slot-pair parallel descent over every pair, twice when the
// first sweep changed something.
void alto_melody_parallel_descent_sweep(SatbIntegrityState& state);
// Alto melody with one voice above: the soprano leaves parallel perfects with the melody and, with
// three voices, stays above the melody's next note.
void guard_soprano_over_alto_melody(SatbIntegrityState& state);
// Neighbour-part overlaps with the melody, side and adjacent-part order, slot pairs (outer
// melodies) and crossings under a soprano melody, each in a few bounded rounds.
void satb_integrity_sweep(SatbIntegrityState& state);
// The parts next to the melody within an octave of it, with the slot's clean-ups where that moved
// something; up to three sweeps.
void satb_octave_pull_sweep(SatbIntegrityState& state);

// Alto melody with three voices, or a tenor melody with two or three: the slot-pair bundle of
// re-voicings, overlap, parallel and spacing repairs over every slot pair, twice when the first
// sweep moved a note.
void inner_melody_slot_pair_sweep(SatbIntegrityState& state);
// Alto or tenor melody: where the part directly above runs in parallel unisons, octaves or fifths
// with it, that part's earlier note moves to a pitch that lowers the parallel count; up to three
// sweeps.
void repair_upper_part_parallels_over_inner_melody(SatbIntegrityState& state);
// Tenor melody with soprano and alto above: a soprano clashing with the melody or the alto at the
// last slot moves to a clean chord tone; with three voices, a bass clashing with the melody moves
// to the first chord tone that makes no measure of the slot worse.
void repair_tenor_melody_clashes(SatbIntegrityState& state);
// Which two-voice layout a re-voicing serves: an alto melody between its voices, or a soprano
// melody over both.
enum class TwoVoiceMelody { kAlto, kSoprano };
// Slots where a voice sounds no chord tone take the first offered assignment that puts both on
// chord tones and is no worse by the layout's measures; one sweep.
void revoice_two_voice_non_chord_tones(SatbIntegrityState& state, TwoVoiceMelody melody);
// Soprano melody with three voices below: a slot missing a required chord tone takes the best full
// assignment of near chord tones that covers more without making anything else worse; one sweep.
void complete_soprano_three_voice_chords(SatbIntegrityState& state);
}  // namespace cantor::engine

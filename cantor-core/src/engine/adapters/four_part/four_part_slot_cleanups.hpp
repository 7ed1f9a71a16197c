// Per-slot and slot-pair clean-ups of the four-part pass: wide upper spacing closed, the parts next
// to the melody pulled within an octave of it, each side kept in register order, and parallel
// perfects with the melody broken between two slots.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_state.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"

namespace cantor::engine {

void satb_close_wide_upper_spacing(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                                   std::span<const double> chord_pcs);
void satb_pull_adjacent_parts_within_octave(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                                            std::span<const double> chord_pcs);
// True when some note got a new pitch.
bool satb_restore_side_order(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                             std::span<const double> chord_pcs);

// A later-slot note moving in parallel unisons/octaves or fifths with the melody, the same part's
// note at the earlier slot, and whether its part is not next to the melody's.
struct SatbParallelHazard {
    SlotMember note;
    std::size_t previous_voice = 0;
    std::size_t previous_note = 0;
    bool not_adjacent = false;
};
// Only the first earlier note of n's part is examined; absent without one.
std::optional<SatbParallelHazard> satb_parallel_perfect_hazard(const std::vector<SlotMember>& earlier,
                                                               const SatbIntegrityState& state,
                                                               double previous_melody_pitch, double melody_pitch,
                                                               double motion, const SlotMember& n);
// The hazards of the later slot's notes, in their order.
std::vector<SatbParallelHazard> slot_voice_note_records(const std::vector<SlotMember>& later,
                                                        const std::vector<SlotMember>& earlier,
                                                        const SatbIntegrityState& state, double previous_melody_pitch,
                                                        double melody_pitch);

// Voices that keep a unison/octave or fifth with the melody while moving with it from slot - 1
// into slot move to their best candidate that is no perfect interval with the melody.
void satb_parallel_perfect_motion_repair(SatbIntegrityState& state, std::size_t slot, double previous_melody_pitch,
                                         double melody_pitch, std::span<const double> chord_pcs);

// The part next to an outer melody leaves a unison, octave or fifth with it for the candidate
// nearest a third or sixth away.
void satb_break_perfect_interval_with_melody(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                                             std::span<const double> chord_pcs);
// The part next to the melody leaves a poor vertical interval: under a bass melody and over a
// soprano melody closer than a minor third, wider than an octave or perfect; next to an alto
// melody with one voice on each side only wider than an octave.
void satb_adjacent_part_interval_fix(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                                     std::span<const double> chord_pcs);

// One slot cleaned completely: the best enumerated voicing when it scores better, then the fixed
// chain of local repairs.
void satb_slot_cleanup_sequence(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                                std::span<const double> chord_pcs);
// A voicing's cost against the melody: order breaches, upper spacing, harsh intervals, missing
// chord tones and a bare perfect alto under a soprano melody, heavily weighted in that order; 0
// for a clean voicing.
double satb_voicing_cost(const SatbIntegrityState& state, double melody_pitch, std::span<const double> chord_pcs,
                         std::optional<double> third, const PartVoicing& voicing);
// Steepest descent on that cost, one note per round, at most twice as many rounds as voices.
void satb_slot_cost_descent(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                            std::span<const double> chord_pcs);

// The voicing cost plus heavily weighted parallels and overlaps in the motion from the previous
// voicing.
double satb_voicing_transition_cost(const SatbIntegrityState& state, double melody_pitch,
                                    std::span<const double> chord_pcs, std::optional<double> third,
                                    const std::optional<PartVoicing>& previous, const PartVoicing& voicing);
// Single-note descent on the transition cost of slot k from slot k - 1.
void satb_slot_greedy_revoice(SatbIntegrityState& state, std::size_t k, double previous_melody_pitch,
                              double melody_pitch, std::span<const double> chord_pcs);
// Slots k - 1 and k re-voiced together from their enumerated voicings when the motion between them
// has parallels or overlaps and a combination removes some without new faults; true when written.
bool satb_slot_pair_revoice(SatbIntegrityState& state, std::size_t k, double previous_melody_pitch,
                            std::span<const double> previous_chord_pcs, double melody_pitch,
                            std::span<const double> chord_pcs);

// Between slots slot - 1 and slot, the parts next to the melody stay on their side of the
// melody note of the other slot.
void satb_melody_overlap_fix(SatbIntegrityState& state, std::size_t slot, double previous_melody_pitch,
                             std::span<const double> previous_chord_pcs, double melody_pitch,
                             std::span<const double> chord_pcs);

// Adjacent parts crossed or in unison at the slot: the lower part moves below the upper one clear of
// parallels with the parts above, else the upper part rises; true when a pitch changed.
bool satb_adjacent_part_crossing_fix(SatbIntegrityState& state, std::size_t slot, double melody_pitch,
                                     std::span<const double> chord_pcs);

// The cost of a voicing reached from the previous one: parallels and overlaps, order, spacing,
// harsh intervals and missing chord tones.
double satb_pair_voicing_cost(const SatbIntegrityState& state, double melody_pitch, std::span<const double> chord_pcs,
                              std::optional<double> third, const PartVoicing& previous, const PartVoicing& voicing);
// Inner-melody layouts: while parts move in parallel perfects from slot - 1 into slot, the best
// single move that removes some is applied; true when a pitch changed.
bool satb_slot_pair_parallel_descent(SatbIntegrityState& state, std::size_t slot, double previous_melody_pitch,
                                     double melody_pitch, std::span<const double> chord_pcs);

// Spacing, side order and spacing again at every slot with chord tones.
void satb_spacing_order_sweep(SatbIntegrityState& state);

}  // namespace cantor::engine

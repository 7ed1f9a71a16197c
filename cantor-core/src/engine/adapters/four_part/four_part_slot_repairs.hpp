// Repairs of one slot of the four-part pass: voices harsh against the melody move to the best
// clean candidate, chord tones nobody sounds are supplied one voice at a time, and each side's
// pitches are re-dealt so that voice order runs outward from the melody.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_state.hpp"

namespace cantor::engine {

void repair_melody_clashes(SatbIntegrityState& state, std::size_t k, double melody_pitch,
                           std::span<const double> chord_pcs);
void fill_missing_chord_tones(SatbIntegrityState& state, std::size_t k, double melody_pitch,
                              std::span<const double> chord_pcs);
void order_voices_within_sides(SatbIntegrityState& state, std::size_t k);
// The same re-dealing on members already taken.
void order_member_pitches_by_side(SatbIntegrityState& state, const std::vector<SlotMember>& members);

// The member's register bounds narrowed by the parts next to it in the voicing; absent when empty.
std::optional<std::pair<double, double>> neighbour_narrowed_bounds(const SatbIntegrityState& state,
                                                                   const SlotMember& member, double melody_pitch,
                                                                   const PartVoicing& voicing);

}  // namespace cantor::engine

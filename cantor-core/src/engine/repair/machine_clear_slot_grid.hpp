// The machine-clear slot grid seen from the adapters: the grid built from the melody and the voices
// (one slot per melody note, at most one member per voice), voices rebuilt from it on the melody's
// rhythm, and the members that crowd the melody. The grid records are the chain's machine-clear
// slices (machine_clear_stages.hpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/repair/machine_clear_stages.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

using MachineClearSlot = MelodyNoteSlice;
using MachineClearMember = SoundingVoiceNote;

// One slot per melody note; a member's placement flag is the voice's entry in `flags` (0 beyond
// its end).
std::vector<MachineClearSlot> build_machine_clear_slots(const std::vector<Note>& melody,
                                                        const std::vector<Voice>& voices,
                                                        const std::vector<std::uint8_t>& flags);

// One voice per requested index: the input voice's id (or "machine-clear-" and the entry's
// position + 1 for an index beyond the voices), and per slot the first member of that voice as a
// note on the slot's start and length (velocity kept, else 0.86; no id).
std::vector<Voice> voices_from_slots(const std::vector<MachineClearSlot>& slots, const std::vector<Voice>& voices,
                                     const std::vector<std::size_t>& indices);

// The same for the indices a .. b - 1; a missing voice is named "machine-clear-" and index + 1.
std::vector<Voice> voices_from_slots_in_range(const std::vector<MachineClearSlot>& slots,
                                              const std::vector<Voice>& voices, std::size_t a, std::size_t b);

// (voice index, distance) of each member at most 5 semitones from the melody, in order.
std::vector<std::pair<std::uint64_t, double>> members_near_melody(const std::vector<MachineClearMember>& members);

}  // namespace cantor::engine

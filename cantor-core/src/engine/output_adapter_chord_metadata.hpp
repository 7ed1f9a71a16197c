// Chord metadata per melody note: which chord slot sounds at a time, and the chord pitch classes
// under each melody onset.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapter_chain_types.hpp"

namespace cantor::engine {

// Index of the slot sounding at time `t` (melody note `position_index`): with any finite slot
// start, the last slot (by start, unstarted ones last) starting at or before t + 0.01 beat, or the
// first when none has started; without finite starts, min(position_index, slot count - 1).
// Nothing when there are no slots.
std::optional<std::size_t> chord_slot_at_time(const std::vector<ChordSlot>& slots, double t,
                                              std::size_t position_index);

// One entry per position: the pitch classes of the chord slot sounding there (empty lists when
// there are no slots).
OptionalPitchClassLists build_chord_metadata(const std::vector<ChordSlot>& slots, const std::vector<double>& positions,
                                             double tonic);

}  // namespace cantor::engine

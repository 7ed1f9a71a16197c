// The chord pitch classes the two-voice quartal clean-ups read at a slot's start: a walk over the
// chord slots in list order in which a known numeral gives its triad and any other slot its own
// pitches, and a slot without a start is always taken.
#pragma once
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// The pitch classes of the last slot (list order) that starts no later than `time` + 0.01, not
// before the start of the slot taken so far, and yields pitch classes; empty when none does. An
// augmented numeral reads as major here.
std::vector<double> slot_chord_pitch_classes(const std::vector<SlotRecord>& slots, double tonic, double time);

}  // namespace cantor::engine

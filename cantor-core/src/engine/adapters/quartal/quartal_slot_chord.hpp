// The chord pitch classes the two-voice quartal clean-ups read at a slot's start: a walk over the
// chord slots in list order in which a known numeral gives its triad and any other slot its own
// pitches, and a slot without a start is always taken.
#pragma once
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// The pitch classes of the last slot (list order) that starts no later than `time` + 0.01, not
// before the start of the slot taken so far, and yields pitch classes; empty when none does. An
// augmented numeral reads as major here.
std::vector<double> slot_chord_pitch_classes(const std::vector<SlotRecord>& slots, double tonic, double time);

// The triad of the last numeral slot (list order, an untimed slot counting as starting at 0) that
// starts by `time` + 0.01 and not before the one taken so far; no fallback to a slot's own
// pitches. Nothing when no slot qualifies.
std::optional<std::vector<double>> numeral_chord_at(const std::vector<SlotRecord>& slots, double tonic, double time);

}  // namespace cantor::engine

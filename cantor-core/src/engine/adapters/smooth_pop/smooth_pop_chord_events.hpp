// The chord records a smooth-pop pass receives, as the timed chord events that the chord reading
// at a time (`chord_symbol_quality`) looks up; a record without a finite start has none.
#pragma once
#include <optional>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

std::vector<ChordEvent> chord_events_of_records(const std::optional<std::vector<SlotRecord>>& records);

}  // namespace cantor::engine

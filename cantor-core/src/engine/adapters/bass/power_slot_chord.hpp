// The chord of a power-chord position: the chord slot starting last at or before the note (0.01
// beats of slack, later slots winning equal starts), read as a known numeral's triad or as its own
// pitch classes. Shared by the power-chord clean-ups above the melody and on both sides.
#pragma once
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct PowerSlotChord {
    std::vector<double> classes;
    std::optional<double> root;   // from the last numeral read for the position
    std::optional<double> fifth;
};

// A slot without a known numeral and without pitch classes is passed over; a slot with only pitch
// classes replaces the list but keeps a root and fifth an earlier slot set.
PowerSlotChord power_chord_at_time(const std::vector<SlotRecord>& slots, double t, double tonic);

}  // namespace cantor::engine

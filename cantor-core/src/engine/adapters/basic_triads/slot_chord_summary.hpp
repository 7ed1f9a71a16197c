// The chord at one slot of the basic-triads clean-up for two voices above the melody: an explicit
// root first, then the skeleton chord sounding at the slot's start, then the slot's listed pitches.
// Its passes use it to tell chord tones from the rest and to favour the root and the fifth.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::two_above {

struct SlotChordSummary {
    std::optional<double> root;  // pitch class
    std::optional<double> fifth;  // pitch class, or the listed pitch that stands in for it
    std::vector<double> pitch_classes;
};

// `time` is the start of the lower voice's note at the slot; a skeleton chord starting up to 0.01
// after it counts, and among chords with one start the later in the timeline wins.
SlotChordSummary slot_chord_summary(const AdapterContext& context, std::size_t slot, double time);

}  // namespace cantor::engine::two_above

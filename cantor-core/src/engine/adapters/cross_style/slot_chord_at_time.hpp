// The chord sounding at a time, read from the chord slots: the numeral's triad when the label is a
// known numeral with a quality, else the slot's own pitch classes, else a triad on the numeral's root.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct SlotChord {
    std::optional<double> root;
    std::optional<double> third;
    std::optional<double> fifth;
    std::vector<double> pitch_classes;
    std::optional<std::string> quality;
};

SlotChord slot_chord_at_time(const std::vector<ChordSlot>& slots, double t, std::size_t fallback_index, double tonic);

}  // namespace cantor::engine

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

// slot_chord_at_time for many times against one list of slots, with the same answers: the list's
// order is read once instead of on every call. Borrows the list: its positions must stay as they are.
class SlotChordIndex {
public:
    explicit SlotChordIndex(const std::vector<ChordSlot>& slots);
    SlotChord at(double t, std::size_t fallback_index, double tonic) const;

private:
    const std::vector<ChordSlot>& slots_;
    bool any_finite_ = false;
    bool rising_ = false;
    std::vector<std::size_t> order_;  // the start order, when the slots do not rise
};

}  // namespace cantor::engine

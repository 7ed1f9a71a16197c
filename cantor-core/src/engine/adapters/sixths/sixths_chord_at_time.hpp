// The chord at a time as the sixths final passes (and the power-chords below family) read it from
// the chain's slot records, and the scale gate of their candidate filters. Both look-ups walk the
// slots in list order (slot_index_at, an absent start counting as 0): the triad look-up takes
// known numerals only, the pitch-class look-up falls back to a slot's own tones.
#pragma once
#include <array>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct ChordPitchClassesAtTime {
    std::optional<double> root_class;   // present only for a known numeral
    std::optional<double> fifth_class;  // present exactly when root_class is
    std::vector<double> class_list;     // empty when no slot qualifies
};

// A known numeral gives its triad; else a slot with tones gives their distinct classes (no root);
// a slot with neither is passed over.
ChordPitchClassesAtTime chord_pitch_classes_at_time(const std::vector<SlotRecord>& slots, std::optional<double> tonic,
                                                    double time);

// chord_pitch_classes_at_time for many times against one slot list, with the same answers: the
// qualifying slots are read once and, when their starts never fall, a look-up bisects instead of
// walking the list. With `numerals_only` only known numerals qualify, and triad_at gives
// chord_triad_pcs_at_time's answers. The index borrows nothing from the list.
class SixthsChordIndex {
public:
    SixthsChordIndex(const std::vector<SlotRecord>& slots, std::optional<double> tonic, bool numerals_only = false);
    const ChordPitchClassesAtTime& at(double time) const;
    std::optional<std::array<double, 3>> triad_at(double time) const;

private:
    std::vector<double> starts_;  // of the qualifying slots in list order (an absent start as 0)
    std::vector<ChordPitchClassesAtTime> chords_;
    ChordPitchClassesAtTime none_;
    bool rising_ = true;
};

// [root, third, fifth] of the last known numeral at the time; nothing when none qualifies.
std::optional<std::array<double, 3>> chord_triad_pcs_at_time(const std::vector<SlotRecord>& slots,
                                                             std::optional<double> tonic, double time);

// Gate off: every candidate passes. Gate on: pc(candidate) must be in the scale set; no set passes
// nothing.
bool scale_tone_gate(bool gate, const std::optional<std::vector<double>>& scale_pitch_classes, double candidate);

}  // namespace cantor::engine

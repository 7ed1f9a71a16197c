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

// power_chord_at_time for many times against one list, with the same answers. When the starts
// rise (none NaN; an absent start counts as 0) the walk reads every started slot, a prefix of the
// list, so the chord after each prefix is kept and a look-up is a bisection. Other lists are
// walked. The index borrows the list.
class PowerChordIndex {
public:
    PowerChordIndex(const std::vector<SlotRecord>& slots, double tonic);
    PowerSlotChord at(double t) const;

private:
    const std::vector<SlotRecord>& slots_;
    double tonic_ = 0.0;
    bool rising_ = true;
    std::vector<PowerSlotChord> after_;  // the chord once the walk has read slots 0..k
};

}  // namespace cantor::engine

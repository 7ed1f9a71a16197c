#include "engine/adapters/bass/power_slot_chord.hpp"

#include <cmath>
#include <limits>

#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

double start_of(const SlotRecord& s) { return s.position.value_or(0.0); }

// Reads one slot the walk has reached into the chord; false when the slot gives no chord.
bool read_slot(PowerSlotChord& chord, const SlotRecord& slot, double tonic) {
    if (const auto triad = numeral_triad_pitch_classes(slot.label, tonic)) {
        chord.classes.assign(triad->begin(), triad->end());
        chord.root = (*triad)[0];
        chord.fifth = (*triad)[2];
        return true;
    }
    if (slot.pitch_classes.empty()) return false;
    chord.classes = distinct_pitch_classes(slot.pitch_classes);
    return true;
}

}  // namespace

PowerSlotChord power_chord_at_time(const std::vector<SlotRecord>& slots, double t, double tonic) {
    PowerSlotChord chord;
    // Each slot the walk takes is read as it is taken, so a root stays from an earlier numeral.
    slot_index_at(slots, t, ChordAtTime::LatestStarted, start_of,
                  [&](const SlotRecord& slot) { return read_slot(chord, slot, tonic); });
    return chord;
}

PowerChordIndex::PowerChordIndex(const std::vector<SlotRecord>& slots, double tonic) : slots_(slots), tonic_(tonic) {
    for (std::size_t k = 0; k < slots.size() && rising_; ++k) {
        const double s = start_of(slots[k]);
        rising_ = !std::isnan(s) && (k == 0 || start_of(slots[k - 1]) <= s);
    }
    if (!rising_) return;
    PowerSlotChord chord;
    for (const SlotRecord& slot : slots) {
        read_slot(chord, slot, tonic);
        after_.push_back(chord);
    }
}

PowerSlotChord PowerChordIndex::at(double t) const {
    if (!rising_) return power_chord_at_time(slots_, t, tonic_);
    const std::optional<std::size_t> last = rising_slot_index_at(slots_, t, start_of);
    return last ? after_[*last] : PowerSlotChord{};
}

}  // namespace cantor::engine

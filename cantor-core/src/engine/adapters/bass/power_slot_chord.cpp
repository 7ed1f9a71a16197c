#include "engine/adapters/bass/power_slot_chord.hpp"

#include <limits>

#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

PowerSlotChord power_chord_at_time(const std::vector<SlotRecord>& slots, double t, double tonic) {
    PowerSlotChord chord;
    // Each slot the walk takes is read as it is taken, so a root stays from an earlier numeral.
    slot_index_at(slots, t, ChordAtTime::LatestStarted, [](const SlotRecord& s) { return s.position.value_or(0.0); },
                  [&](const SlotRecord& slot) {
                      if (const auto triad = numeral_triad_pitch_classes(slot.label, tonic)) {
                          chord.classes.assign(triad->begin(), triad->end());
                          chord.root = (*triad)[0];
                          chord.fifth = (*triad)[2];
                          return true;
                      }
                      if (slot.pitch_classes.empty()) return false;
                      chord.classes = distinct_pitch_classes(slot.pitch_classes);
                      return true;
                  });
    return chord;
}

}  // namespace cantor::engine

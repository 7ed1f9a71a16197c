#include "engine/adapters/bass/power_slot_chord.hpp"

#include <limits>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

PowerSlotChord power_chord_at_time(const std::vector<SlotRecord>& slots, double t, double tonic) {
    PowerSlotChord chord;
    // Each slot the walk takes is read as it is taken, so a root stays from an earlier numeral.
    slot_index_at(slots, t, ChordAtTime::LatestStarted, [](const SlotRecord& s) { return s.position.value_or(0.0); },
                  [&](const SlotRecord& slot) {
                      const auto offset = roman_numeral_root_offset(slot.label);
                      const auto quality = roman_numeral_triad_quality(slot.label);
                      if (offset && quality) {
                          const double r = pitch_class(*offset + tonic);
                          double third = 4.0;
                          double fifth = 7.0;
                          if (*quality == "diminished") {
                              third = 3.0;
                              fifth = 6.0;
                          } else if (*quality == "minor") {
                              third = 3.0;
                          }
                          chord.classes = {r, pitch_class(r + third), pitch_class(r + fifth)};
                          chord.root = r;
                          chord.fifth = pitch_class(r + fifth);
                          return true;
                      }
                      if (slot.pitch_classes.empty()) return false;
                      chord.classes = distinct_pitch_classes(slot.pitch_classes);
                      return true;
                  });
    return chord;
}

}  // namespace cantor::engine

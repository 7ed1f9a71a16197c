#include "engine/adapters/bass/power_slot_chord.hpp"

#include <limits>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

PowerSlotChord power_chord_at_time(const std::vector<SlotRecord>& slots, double t, double tonic) {
    PowerSlotChord chord;
    double mark = -std::numeric_limits<double>::infinity();
    for (const SlotRecord& slot : slots) {
        const double start = slot.position.value_or(0.0);
        if (!(start <= t + 0.01) || start < mark) continue;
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
        } else if (!slot.pitch_classes.empty()) {
            chord.classes = distinct_pitch_classes(slot.pitch_classes);
        } else {
            continue;
        }
        mark = start;
    }
    return chord;
}

}  // namespace cantor::engine

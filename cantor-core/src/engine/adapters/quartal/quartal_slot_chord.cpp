#include "engine/adapters/quartal/quartal_slot_chord.hpp"

#include <limits>

#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::vector<double> slot_chord_pitch_classes(const std::vector<SlotRecord>& slots, double tonic, double time) {
    std::vector<double> chord;
    double latest = -std::numeric_limits<double>::infinity();
    for (const SlotRecord& slot : slots) {
        if (slot.position && (*slot.position > time + 0.01 || latest > *slot.position)) continue;
        const std::optional<double> offset = roman_numeral_root_offset(slot.label);
        const std::optional<std::string_view> quality = roman_numeral_triad_quality(slot.label);
        if (offset && quality) {
            const double third = (*quality == "diminished" || *quality == "minor") ? 3.0 : 4.0;
            const double fifth = *quality == "diminished" ? 6.0 : 7.0;
            const double root = pitch_class(*offset + tonic);
            chord = {root, pitch_class(root + third), pitch_class(root + fifth)};
        } else if (!slot.pitch_classes.empty()) {
            chord = distinct_pitch_classes(slot.pitch_classes);
        } else {
            continue;
        }
        latest = slot.position.value_or(-std::numeric_limits<double>::infinity());
    }
    return chord;
}

std::optional<std::vector<double>> numeral_chord_at(const std::vector<SlotRecord>& slots, double tonic, double time) {
    const SlotRecord* slot = latest_slot_at_time(
        slots, time, [](const SlotRecord& s) { return s.position.value_or(0.0); },
        [&](const SlotRecord& s) { return numeral_triad_pitch_classes(s.label, tonic).has_value(); });
    if (!slot) return std::nullopt;
    const auto triad = *numeral_triad_pitch_classes(slot->label, tonic);
    return std::vector<double>(triad.begin(), triad.end());
}

}  // namespace cantor::engine

#include "engine/adapters/sixths/sixths_chord_at_time.hpp"

#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/pitch_class.hpp"

namespace cantor::engine {

namespace {

double start_or_zero(const SlotRecord& s) { return s.position.value_or(0.0); }

}  // namespace

ChordPitchClassesAtTime chord_pitch_classes_at_time(const std::vector<SlotRecord>& slots, std::optional<double> tonic,
                                                    double time) {
    const double key = tonic.value_or(0.0);
    const SlotRecord* slot = latest_slot_at_time(slots, time, start_or_zero, [&](const SlotRecord& s) {
        return numeral_triad_pitch_classes(s.label, key).has_value() || !s.pitch_classes.empty();
    });
    ChordPitchClassesAtTime out;
    if (!slot) return out;
    if (const auto triad = numeral_triad_pitch_classes(slot->label, key)) {
        out.root_class = (*triad)[0];
        out.fifth_class = (*triad)[2];
        out.class_list.assign(triad->begin(), triad->end());
    } else {
        out.class_list = distinct_pitch_classes(slot->pitch_classes);
    }
    return out;
}

std::optional<std::array<double, 3>> chord_triad_pcs_at_time(const std::vector<SlotRecord>& slots,
                                                             std::optional<double> tonic, double time) {
    const double key = tonic.value_or(0.0);
    const SlotRecord* slot = latest_slot_at_time(slots, time, start_or_zero, [&](const SlotRecord& s) {
        return numeral_triad_pitch_classes(s.label, key).has_value();
    });
    if (!slot) return std::nullopt;
    return numeral_triad_pitch_classes(slot->label, key);
}

bool scale_tone_gate(bool gate, const std::optional<std::vector<double>>& scale_pitch_classes, double candidate) {
    if (!gate) return true;
    return scale_pitch_classes && contains_value(*scale_pitch_classes, pitch_class(candidate));
}

}  // namespace cantor::engine

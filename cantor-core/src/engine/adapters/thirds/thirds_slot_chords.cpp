#include "engine/adapters/thirds/thirds_slot_chords.hpp"

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

std::vector<ChordEvent> events_of(const AdapterContext& context) {
    std::vector<ChordEvent> events;
    if (!context.records) return events;
    for (const SlotRecord& r : *context.records) events.push_back(ChordEvent{r.position, r.label, r.pitch_classes});
    return events;
}

}  // namespace

ThirdsSlotChords::ThirdsSlotChords(const AdapterContext& context)
    : events_(events_of(context)), index_(events_), tonic_(context.tonic.value_or(0.0)) {}

ThirdsSlotChord ThirdsSlotChords::at(double time) const {
    if (events_.empty()) return {};
    ChordReading reading = chord_symbol_quality(index_, time, 0, tonic_);
    return ThirdsSlotChord{std::move(reading.pitch_classes), reading.root, reading.fifth};
}

std::optional<std::vector<double>> thirds_scale_set(const std::vector<double>* scale) {
    if (!scale || scale->empty()) return std::nullopt;
    return distinct_pitch_classes(*scale);
}

}  // namespace cantor::engine

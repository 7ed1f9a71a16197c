/*
 * Turns each slot record into one chord event in the same order; absent records give an empty
 * list, and a missing or non-finite position leaves the event's start at its default.
 */
#include "engine/adapters/smooth_pop/smooth_pop_chord_events.hpp"

#include <cmath>

namespace cantor::engine {

std::vector<ChordEvent> chord_events_of_records(const std::optional<std::vector<SlotRecord>>& records) {
    std::vector<ChordEvent> events;
    if (!records) return events;
    events.reserve(records->size());
    for (const SlotRecord& r : *records) {
        ChordEvent e;
        if (r.position && std::isfinite(*r.position)) e.start = *r.position;
        e.label = r.label;
        e.tones = r.pitch_classes;
        events.push_back(std::move(e));
    }
    return events;
}

}  // namespace cantor::engine

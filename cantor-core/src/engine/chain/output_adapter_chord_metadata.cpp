/*
 * Finds the planned chord sounding at a time and turns it into pitch classes or a full reading.
 * ChordEventIndex orders the events once and answers lookups by bisection; event_pitch_classes and
 * chord_symbol_quality then interpret the event found. The two differ in priority: the first
 * prefers explicit tones over the label, the second a fully known numeral over the tones. The
 * index keeps a reference and pointers to the caller's events, so that vector must outlive it and
 * stay unchanged.
 */
#include "engine/chain/output_adapter_chord_metadata.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void add_chord_events(std::vector<ChordEvent>& events, const std::vector<SlotRecord>& records) {
    for (const SlotRecord& s : records) events.push_back(ChordEvent{s.position, s.label, s.pitch_classes});
}

namespace {

bool usable(const std::optional<double>& start) { return start && std::isfinite(*start); }

std::pair<double, double> triad_intervals(const std::string& quality) {
    if (quality == "minor") return {3.0, 7.0};
    if (quality == "diminished") return {3.0, 6.0};
    if (quality == "augmented") return {4.0, 8.0};
    // Any other quality text, "major" included, gets the major triad.
    return {4.0, 7.0};
}

}  // namespace

ChordEventIndex::ChordEventIndex(const std::vector<ChordEvent>& events) : events_(events) {
    anyUsable_ = std::any_of(events.begin(), events.end(), [](const ChordEvent& e) { return usable(e.start); });
    // Without a usable start ordered_ stays empty, and at() must answer from the fallback index
    // instead.
    if (!anyUsable_) return;
    const std::vector<std::size_t> order = start_order(
        events, [](const ChordEvent& e) { return e.start.value_or(std::numeric_limits<double>::quiet_NaN()); });
    for (std::size_t i : order) ordered_.push_back(&events[i]);
    double reach = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < ordered_.size(); ++k) {
        const double s = usable(ordered_[k]->start) ? *ordered_[k]->start : std::numeric_limits<double>::infinity();
        // The running maximum keeps reach_ from ever falling, which the bisection in at() relies
        // on. Entry k - 1 belongs to ordered event k, and after an unusable start no later event
        // is reached at a finite time.
        reach = std::max(reach, s);
        reach_.push_back(reach);
    }
}

const ChordEvent* ChordEventIndex::at(double time, std::size_t fallbackIndex) const {
    if (events_.empty()) return nullptr;
    // The empty case has already returned, so size() - 1 cannot wrap. A fallback index past the
    // end takes the last event: index 5 of 3 events gives event 2.
    if (!anyUsable_) return &events_[std::min(fallbackIndex, events_.size() - 1)];
    // Without this test a NaN limit would compare false with every entry, and the bisection would
    // end on the last event.
    if (std::isnan(time)) return ordered_[0];
    // Event k is reached while no start among the events 1..k lies beyond time + 0.01: the
    // AtFirstUnstarted reading of start_order_place_at, by bisection over the running maximum.
    const double limit = time + kChordOnsetSlack;
    // The count of entries within the limit is itself the index into ordered_, and it cannot pass
    // the end because reach_ is one shorter. Starts 0, 2, 4 give reach_ {2, 4}: time 2 counts one
    // entry and picks the event at 2, while a time before 0 still picks the first.
    const auto passed = std::upper_bound(reach_.begin(), reach_.end(), limit) - reach_.begin();
    return ordered_[static_cast<std::size_t>(passed)];
}

const ChordEvent* chord_event_at(const std::vector<ChordEvent>& events, double time, std::size_t fallbackIndex) {
    // The returned pointer aims into events, not into the temporary index, so it outlives this
    // call.
    return ChordEventIndex(events).at(time, fallbackIndex);
}

std::vector<double> event_pitch_classes(const ChordEvent* event, double tonic) {
    std::vector<double> classes;
    if (!event) return classes;
    if (!event->tones.empty()) {
        for (double tone : event->tones) {
            const double pc = pitch_class(tone);
            // Octave doublings collapse and first-seen order is kept, so 60, 64, 67, 72 become 0,
            // 4, 7.
            if (std::find(classes.begin(), classes.end(), pc) == classes.end()) classes.push_back(pc);
        }
        return classes;
    }
    const auto offset = is_known_roman_numeral(event->label);
    // An unknown numeral falls back to the tonic as root, and a missing quality to major. Offset 7
    // over tonic 7 gives root 2, and with a major quality 6 and 9 follow.
    const double root = pitch_class(offset ? tonic + *offset : tonic);
    const auto quality = roman_numeral_triad_quality(event->label);
    const auto [third, fifth] = triad_intervals(quality ? std::string(*quality) : std::string("major"));
    return {root, pitch_class(root + third), pitch_class(root + fifth)};
}

ChordReading chord_symbol_quality(const std::vector<ChordEvent>& events, double time, std::size_t fallbackIndex,
                                  double tonic) {
    return chord_symbol_quality(ChordEventIndex(events), time, fallbackIndex, tonic);
}

ChordReading chord_symbol_quality(const ChordEventIndex& events, double time, std::size_t fallbackIndex, double tonic) {
    ChordReading reading;
    const ChordEvent* event = events.at(time, fallbackIndex);
    if (!event) return reading;
    const auto offset = is_known_roman_numeral(event->label);
    const auto quality = roman_numeral_triad_quality(event->label);
    // Both parts must be known for the label to override explicit tones; otherwise the reading is
    // built from event_pitch_classes.
    if (offset && quality) {
        const std::string q(*quality);
        const double root = pitch_class(tonic + *offset);
        const double third = pitch_class(root + (q == "minor" || q == "diminished" ? 3.0 : 4.0));
        const double fifth = pitch_class(root + (q == "diminished" ? 6.0 : (q == "augmented" ? 8.0 : 7.0)));
        reading.root = root;
        reading.third = third;
        reading.fifth = fifth;
        reading.pitch_classes = {root, third, fifth};
        reading.quality = q;
        return reading;
    }
    reading.pitch_classes = event_pitch_classes(event, tonic);
    // Roles go by list position here: tones 64, 60, 67 read as root 4, third 0 and fifth 7.
    if (!reading.pitch_classes.empty()) reading.root = reading.pitch_classes[0];
    if (reading.pitch_classes.size() > 1) reading.third = reading.pitch_classes[1];
    if (reading.pitch_classes.size() > 2) reading.fifth = reading.pitch_classes[2];
    if (quality) reading.quality = std::string(*quality);
    return reading;
}

std::vector<std::vector<double>> build_chord_metadata(const std::vector<ChordEvent>& events,
                                                      const std::vector<double>& times, double tonic) {
    std::vector<std::vector<double>> lists;
    lists.reserve(times.size());
    const ChordEventIndex index(events);
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (events.empty()) {
            lists.emplace_back();
            continue;
        }
        // Passing i as the fallback pairs times with events one to one when no start is usable,
        // and surplus times repeat the last event.
        lists.push_back(event_pitch_classes(index.at(times[i], i), tonic));
    }
    return lists;
}

}  // namespace cantor::engine

// Chord reading of the run's chord plan at a time: which planned chord sounds there, its pitch
// classes, root, third, fifth and quality. The adapter chain and generate-full build the chord
// pitch classes by melody position with it; many adapters read single chords through it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cantor::engine {

// One timed chord of the plan; `tones` are explicit chord tones (often empty).
struct ChordEvent {
    std::optional<double> start;
    std::string label;
    std::vector<double> tones;
};

struct SlotRecord;

// Appends one event a slot record: its position, label and pitch classes.
void add_chord_events(std::vector<ChordEvent>& events, const std::vector<SlotRecord>& records);

struct ChordReading {
    std::optional<double> root;
    std::optional<double> third;
    std::optional<double> fifth;
    std::vector<double> pitch_classes;
    std::optional<std::string> quality;
};

// The last event in start order that begins no later than 0.01 beat after `time`; the event at
// the fallback index when no event has a usable start; nothing for no events.
const ChordEvent* chord_event_at(const std::vector<ChordEvent>& events, double time, std::size_t fallbackIndex);

// chord_event_at for many times against one list: the events are put in start order once (the
// lookups run once per note, so sorting per lookup would grow with the square of the melody).
class ChordEventIndex {
public:
    explicit ChordEventIndex(const std::vector<ChordEvent>& events);
    const ChordEvent* at(double time, std::size_t fallbackIndex) const;

private:
    const std::vector<ChordEvent>& events_;
    bool anyUsable_ = false;
    std::vector<const ChordEvent*> ordered_;
    // From the second ordered event on, the greatest start so far (an unusable start counts as
    // +infinity): the lookup takes the last event before the first start beyond the time.
    std::vector<double> reach_;
};

// The event's distinct tone classes, or the triad its label names over the tonic.
std::vector<double> event_pitch_classes(const ChordEvent* event, double tonic);

// The chord at `time` read from its label first (a known numeral), its tones otherwise.
ChordReading chord_symbol_quality(const std::vector<ChordEvent>& events, double time, std::size_t fallbackIndex,
                                  double tonic);
ChordReading chord_symbol_quality(const ChordEventIndex& events, double time, std::size_t fallbackIndex, double tonic);

// One pitch-class list per time: the chord sounding then (an empty list per time without events).
std::vector<std::vector<double>> build_chord_metadata(const std::vector<ChordEvent>& events,
                                                      const std::vector<double>& times, double tonic);

}  // namespace cantor::engine

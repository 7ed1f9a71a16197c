/*
 * Tests how the chord for a given time is found and then read as pitch classes, root and quality.
 * The event is picked first, by chord_event_at or ChordEventIndex; its tones or its label are then
 * read by event_pitch_classes or chord_symbol_quality. The two readings differ when an event
 * carries both: metadata goes by the tones, the symbol reading by a label it knows. The last test
 * compares the index with a plain scan that spells out the whole picking rule.
 */
#include "engine/chain/output_adapter_chord_metadata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace cantor::engine {
namespace {

// The last chord has both a label and tones, and its 72 repeats the class of 60, so it shows which
// source wins and that repeats are removed.
std::vector<ChordEvent> plan() {
    return {{0.0, "I", {}}, {4.0, "IV", {}}, {8.0, "V", {}}, {12.0, "I", {60, 64, 67, 72}}};
}

TEST(ChordMetadata, ChordInForceAtEachTime) {
    struct Case {
        const char* name;
        double time;
        std::vector<double> expected;
    };
    // 3.99 + 0.01 reaches the start at 4, but 3.98 + 0.01 does not. The IV reads 5, 9, 0: classes
    // keep the order of the chord and are not sorted.
    const std::vector<Case> cases = {
        {"before the first chord reads the first", -1.0, {0, 4, 7}},
        {"inside the first chord", 2.0, {0, 4, 7}},
        {"0.01 early counts as started", 3.99, {5, 9, 0}},
        {"0.02 early does not", 3.98, {0, 4, 7}},
        {"dominant", 9.0, {7, 11, 2}},
        {"explicit tones win over the label, each class once", 12.0, {0, 4, 7}},
    };
    for (const auto& c : cases) {
        const auto lists = build_chord_metadata(plan(), {c.time}, 0.0);
        ASSERT_EQ(lists.size(), 1u) << c.name;
        EXPECT_EQ(lists[0], c.expected) << c.name;
    }
}

TEST(ChordMetadata, EmptyPlansAndUnusableStarts) {
    // The result has one list for each time. Without chords those lists are empty; without times
    // there are none.
    EXPECT_EQ(build_chord_metadata({}, {0.0, 1.0}, 0.0), (std::vector<std::vector<double>>{{}, {}}));
    EXPECT_TRUE(build_chord_metadata(plan(), {}, 0.0).empty());
    const std::vector<ChordEvent> timeless = {{std::nullopt, "I", {}}, {std::nullopt, "V", {}}};
    // Without usable starts the event at the time's index is taken.
    EXPECT_EQ(build_chord_metadata(timeless, {5.0, 5.0, 5.0}, 2.0),
              (std::vector<std::vector<double>>{{2, 6, 9}, {9, 1, 4}, {9, 1, 4}}));
}

TEST(ChordMetadata, SymbolReadingPrefersTheLabel) {
    // The tones 61 and 65 do not fit the label ii, so the result would show it if they were read.
    // The second label is not a numeral, which leaves only the tones.
    const std::vector<ChordEvent> events = {{0.0, "ii", {61, 65}}, {4.0, "unknown", {62, 66, 69}}};
    const auto known = chord_symbol_quality(events, 1.0, 0, 0.0);
    EXPECT_EQ(known.root, 2.0);
    EXPECT_EQ(known.pitch_classes, (std::vector<double>{2, 5, 9}));
    EXPECT_EQ(known.quality, "minor");
    const auto fromTones = chord_symbol_quality(events, 5.0, 1, 0.0);
    EXPECT_EQ(fromTones.root, 2.0);
    EXPECT_EQ(fromTones.fifth, 9.0);
    // Although 62, 66 and 69 form a major triad, the quality is not worked out from tones and
    // stays absent.
    EXPECT_FALSE(fromTones.quality.has_value());
}

// Index of the event chord_event_at picks, or -1 for none.
long picked(const std::vector<ChordEvent>& events, double time, std::size_t fallback) {
    // The returned pointer aims into the storage of events, so subtracting the start of that
    // storage gives the index.
    const ChordEvent* e = chord_event_at(events, time, fallback);
    return e ? static_cast<long>(e - events.data()) : -1;
}

TEST(ChordMetadata, EventSoundingAtATime) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::vector<ChordEvent> unordered = {{4.0, "IV", {}}, {0.0, "I", {}}, {8.0, "V", {}}};
    const std::vector<ChordEvent> sameStart = {{0.0, "I", {}}, {4.0, "IV", {}}, {4.0, "V", {}}};
    // An event without a usable start sorts before every timed one.
    const std::vector<ChordEvent> oneUntimed = {{2.0, "IV", {}}, {std::nullopt, "ii", {}}, {4.0, "V", {}}};
    const std::vector<ChordEvent> twoUntimed = {{2.0, "IV", {}}, {std::nullopt, "ii", {}}, {kNaN, "vi", {}}};
    const std::vector<ChordEvent> infiniteStart = {{0.0, "I", {}}, {kInf, "IV", {}}, {4.0, "V", {}}};
    const std::vector<ChordEvent> untimed = {{std::nullopt, "I", {}}, {std::nullopt, "IV", {}}, {kNaN, "V", {}}};
    struct Case {
        const char* name;
        // Cases point at the lists instead of copying them, which is why even the empty list is a
        // named variable that outlives the table.
        const std::vector<ChordEvent>* events;
        double time;
        std::size_t fallback;
        long expected;
    };
    const std::vector<ChordEvent> none;
    // By start, the unordered list runs through indices 1, 0, 2, so a time before all starts gives
    // 1. 7.995 + 0.01 passes the start at 8 and gives index 2, while 7.98 + 0.01 falls short and
    // stays on index 0. The fallback matters only when no event has a finite start.
    const std::vector<Case> cases = {
        {"no events", &none, 0.0, 0, -1},
        {"before every start: the earliest in start order", &unordered, -3.0, 5, 1},
        {"list order does not matter", &unordered, 5.0, 0, 0},
        {"a start 0.005 after the time is taken", &unordered, 7.995, 0, 2},
        {"a start 0.02 after the time is not", &unordered, 7.98, 0, 0},
        {"equal starts: the later in list order", &sameStart, 4.0, 0, 2},
        {"equal starts not reached yet", &sameStart, 3.9, 0, 0},
        {"a NaN time stays on the first in start order", &unordered, kNaN, 2, 1},
        {"one untimed event holds until a timed one begins", &oneUntimed, 1.0, 0, 1},
        {"then the timed events follow", &oneUntimed, 2.0, 0, 0},
        {"and the latest begun wins", &oneUntimed, 9.0, 0, 2},
        {"two untimed events: the first untimed is taken always", &twoUntimed, 9.0, 0, 1},
        {"infinite starts count as untimed", &infiniteStart, -1.0, 0, 1},
        {"and give way to a begun timed event", &infiniteStart, 1.0, 0, 0},
        {"no usable start: the fallback index", &untimed, 100.0, 1, 1},
        {"no usable start: a fallback past the end takes the last", &untimed, 0.0, 7, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(picked(*c.events, c.time, c.fallback), c.expected) << c.name;
}

// Pitch-class lists compared with NaN equal to NaN.
bool same_classes(const std::vector<double>& a, const std::vector<double>& b) {
    // The lengths are compared first, so the loop can index both lists. Comparing the vectors
    // directly would fail on any NaN tone.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    }
    return true;
}

TEST(ChordMetadata, LabelAndToneReadings) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ChordEvent event;
        double tonic;
        std::vector<double> classes;           // event_pitch_classes (and build_chord_metadata)
        std::vector<double> reading;           // chord_symbol_quality's pitch classes
        std::optional<std::string> quality;    // chord_symbol_quality's quality
    };
    // -1 wraps to 11 and merges with the 11 after it, while two NaNs both stay because they never
    // compare equal. A tonic of 14 counts as 2, so vi gives 9 + 2 = 11, 0 + 2 = 2 and 4 + 2 = 6.
    // The IV row is the one where the two class columns differ.
    const std::vector<Case> cases = {
        {"tones give each class once", {0.0, "I", {60, 64, 67, 72}}, 0.0, {0, 4, 7}, {0, 4, 7}, "major"},
        {"fractional tones keep their fraction", {0.0, "x", {62.5}}, 0.0, {2.5}, {2.5}, std::nullopt},
        {"negative tones wrap, NaN tones are never equal", {0.0, "x", {-1, 11, kNaN, kNaN}}, 0.0, {11, kNaN, kNaN},
         {11, kNaN, kNaN}, std::nullopt},
        {"dominant over D", {0.0, "V", {}}, 2.0, {9, 1, 4}, {9, 1, 4}, "major"},
        {"leading-tone triad", {0.0, "vii\u00b0", {}}, 0.0, {11, 2, 5}, {11, 2, 5}, "diminished"},
        {"half-diminished seventh reads as its triad", {0.0, "ii\u00f87", {}}, 2.0, {4, 7, 10}, {4, 7, 10}, "diminished"},
        {"unknown numeral: major triad on the tonic", {0.0, "bVII", {}}, 3.0, {3, 7, 10}, {3, 7, 10}, std::nullopt},
        {"known numeral with tones: the label reads, the metadata takes the tones", {0.0, "IV", {62, 65, 69}}, 0.0,
         {2, 5, 9}, {5, 9, 0}, "major"},
        {"a tonic beyond the octave is reduced", {0.0, "vi", {}}, 14.0, {11, 2, 6}, {11, 2, 6}, "minor"},
    };
    for (const auto& c : cases) {
        // The only event starts at 0.0 and is looked up at 0.0, so the picking of events plays no
        // part in these results.
        const std::vector<ChordEvent> events = {c.event};
        EXPECT_TRUE(same_classes(event_pitch_classes(&events[0], c.tonic), c.classes)) << c.name;
        EXPECT_TRUE(same_classes(build_chord_metadata(events, {0.0}, c.tonic).at(0), c.classes)) << c.name;
        const ChordReading reading = chord_symbol_quality(events, 0.0, 0, c.tonic);
        EXPECT_TRUE(same_classes(reading.pitch_classes, c.reading)) << c.name;
        EXPECT_EQ(reading.quality, c.quality) << c.name;
        // Root, third and fifth are the reading's first three classes, where it has them.
        const std::vector<std::optional<double>> parts = {reading.root, reading.third, reading.fifth};
        // A chord with fewer than three classes must leave the remaining parts absent, not zero.
        // The single tone 62.5 gives a root of 2.5 and no third or fifth.
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k < c.reading.size()) {
                ASSERT_TRUE(parts[k].has_value()) << c.name << " part " << k;
                EXPECT_TRUE(same_classes({*parts[k]}, {c.reading[k]})) << c.name << " part " << k;
            } else {
                EXPECT_FALSE(parts[k].has_value()) << c.name << " part " << k;
            }
        }
    }
    // chord_event_at gives a null pointer when there are no events, so a null event has to read as
    // an empty chord.
    EXPECT_TRUE(event_pitch_classes(nullptr, 0.0).empty());
    const ChordReading nothing = chord_symbol_quality({}, 0.0, 0, 0.0);
    EXPECT_FALSE(nothing.root || nothing.third || nothing.fifth || nothing.quality);
    EXPECT_TRUE(nothing.pitch_classes.empty());
}

}  // namespace
// The lookup as a scan: sort by start (unusable first), then walk on while no start lies beyond
// time + 0.01.
const ChordEvent* scanned_event_at(const std::vector<ChordEvent>& events, double time, std::size_t fallback) {
    // A start can be used only if it is present and finite; NaN and both infinities count as
    // missing.
    auto usable = [](const ChordEvent* e) { return e->start && std::isfinite(*e->start); };
    if (events.empty()) return nullptr;
    // Sorting pointers leaves the caller's list in its order, and the result still points into
    // that list.
    std::vector<const ChordEvent*> ordered;
    for (const auto& e : events) ordered.push_back(&e);
    // With no usable start the order means nothing, so the fallback index decides, held to the
    // last event. The check for an empty list has to come earlier, or size() - 1 would wrap
    // around.
    if (std::none_of(ordered.begin(), ordered.end(), usable)) return &events[std::min(fallback, events.size() - 1)];
    const double inf = std::numeric_limits<double>::infinity();
    // The sort must be stable: events with equal starts keep their list order, so the walk reaches
    // the later one last and returns it.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const ChordEvent* a, const ChordEvent* b) {
        return (usable(a) ? *a->start : -inf) < (usable(b) ? *b->start : -inf);
    });
    std::size_t j = 0;
    // The walk begins at 1 because the first event is the answer even when its own start has not
    // been reached.
    for (std::size_t k = 1; k < ordered.size(); ++k) {
        // In the sort an unusable start counts as minus infinity, but here as plus infinity. A
        // second untimed event therefore ends the walk, and for a finite time the first untimed
        // one is returned even after timed events have begun.
        const double s = usable(ordered[k]) ? *ordered[k]->start : inf;
        // Any comparison with NaN is false, so without the separate test a NaN time would walk to
        // the last event instead of staying on the first.
        if (std::isnan(time) || time + 0.01 < s) break;
        j = k;
    }
    return ordered[j];
}

TEST(ChordMetadata, EventIndexAnswersAsTheScan) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Starts = std::vector<std::optional<double>>;
    // The last list has starts closer together than the 0.01 reach: at time 1.0 the start 1.005 is
    // taken and 1.02 is not. Its minus infinity counts as untimed and sorts first.
    const std::vector<Starts> lists = {
        {},
        {0.0},
        {0.0, 1.0, 2.0, 4.0},
        {2.0, 0.0, 1.0, 1.0, 3.0},
        {std::nullopt, 0.0, 2.0},
        {std::nullopt, std::nullopt, 1.0},
        {nan, 1.0, inf, 0.5},
        {std::nullopt, nan},
        {1.0, 1.005, 1.02, -inf},
    };
    const std::vector<double> times = {-inf, -1.0, 0.0, 0.5, 0.99, 0.995, 1.0, 1.01, 1.5, 2.0, 3.0, 10.0, inf, nan};
    for (std::size_t l = 0; l < lists.size(); ++l) {
        std::vector<ChordEvent> events;
        for (std::size_t k = 0; k < lists[l].size(); ++k) events.push_back(ChordEvent{lists[l][k], "e" + std::to_string(k), {}});
        const ChordEventIndex index(events);
        for (double t : times) {
            // The value 7 lies past the end of every list. The fallback makes a difference only
            // for the list whose two starts are both unusable.
            for (std::size_t fallback : {0u, 1u, 7u}) {
                // The scan returns an address inside events, so the index must point into the same
                // list and not into a copy of its own.
                EXPECT_EQ(index.at(t, fallback), scanned_event_at(events, t, fallback)) << "list " << l << " time " << t;
            }
        }
    }
}

}  // namespace cantor::engine

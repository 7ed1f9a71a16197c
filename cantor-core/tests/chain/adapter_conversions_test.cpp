/*
 * Covers the conversions between input events, notes, chord slots and event lists, and the
 * per-voice flags that tell which voices lie below. A shaped velocity depends on the beat and also
 * on the event's place in the list, so the beat weights are tested as ratios between runs that
 * share index and length. Flags are bytes, with 1 for below, and the two index helpers at the end
 * turn such flags into voice numbers.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_conversions.hpp"

namespace {

using namespace cantor::engine;
using Flags = std::vector<std::uint8_t>;

TEST(AdapterConversions, ShapedVelocities) {
    auto one = events_to_shaped_notes({{0.0, std::nullopt, std::nullopt, 60, 1}}, 4);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(*one[0].velocity, 0.752368, 1e-6);
    EXPECT_EQ(one[0].start, 0);
    EXPECT_FALSE(one[0].id.has_value());

    // The start comes from the first of the three leading fields that holds a value. The last
    // event has none, so its list index 5 becomes its start.
    std::vector<InputEvent> events = {{0.0, {}, {}, 60, 1}, {2.5, {}, {}, 62, 1}, {3.0, {}, {}, 64, 1},
                                      {std::nullopt, 5.0, 9.0, 65, 1}, {std::nullopt, std::nullopt, 7.0, 67, 1},
                                      {std::nullopt, std::nullopt, std::nullopt, 69, 1}};
    auto notes = events_to_shaped_notes(events, 4);
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes[3].start, 5.0) << "the second start when the first is absent";
    EXPECT_EQ(notes[4].start, 7.0);
    EXPECT_EQ(notes[5].start, 5.0) << "no start: the position";
    // Beat 2 of a four-beat bar is accented (0.81); beat 3 is not (0.75): compare with the same arch/jitter.
    auto at = [](double start, std::size_t i, std::size_t n) {
        // All n events are alike except for the start of event i. Two calls with the same i and n
        // therefore differ in the beat weight alone, and dividing them leaves just that.
        std::vector<InputEvent> e(n, InputEvent{0.0, {}, {}, 60, 1});
        e[i].first_start = start;
        return *events_to_shaped_notes(e, 4)[i].velocity;
    };
    // A start of 2.5 still gets the weight of beat 2, so the fraction does not cost it the accent.
    EXPECT_NEAR(at(2.5, 1, 6) / at(3.0, 1, 6), 0.81 / 0.75, 1e-12);
    EXPECT_NEAR(at(1.0, 1, 6) / at(3.0, 1, 6), 1.0, 1e-12);
    for (const Note& n : notes) {
        EXPECT_GE(*n.velocity, 0.4);
        EXPECT_LE(*n.velocity, 1.0);
    }
    EXPECT_TRUE(events_to_shaped_notes({}, 4).empty());
}

TEST(AdapterConversions, ChordRecordsAndEvents) {
    const std::vector<ChordSlot> slots = {{"I", {0, 4, 7}, 0, 0}, {"V", {7, 11, 2}, 4, 1}};
    auto records = collect_named_records(slots);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].start, 4.0);
    EXPECT_EQ(records[1].label, "V");
    EXPECT_EQ(records[1].tones, (std::vector<double>{7, 11, 2}));
    // The output already holds a record. An empty source range must leave it there, so the clone
    // adds to the list and does not clear it first.
    std::vector<ChordEvent> out = {{1.0, "x", {}}};
    clone_named_records(slots.begin(), slots.begin(), out);
    EXPECT_EQ(out.size(), 1u);

    const std::vector<Voice> voices = {{"v", {{60, 0, 1, 0.9, std::string("id")}, {62, 1, 2, {}, {}}}}};
    auto events = voices_to_event_lists(voices);
    ASSERT_EQ(events.size(), 1u);
    // The order of the fields changes on the way: a note begins with its pitch, an event with its
    // start.
    EXPECT_EQ(events[0][1], (VoiceEvent{1.0, std::nullopt, 62, 2}));
}

TEST(AdapterConversions, VoiceBelowFlags) {
    // The side is a plain text here (nullptr for none) so the case table holds no optional string.
    struct Case {
        const char* name;
        const char* side;
        std::optional<double> count_above;
        double voice_count;
        std::size_t a, b;
        Flags flags;
    };
    // Flags cover voices a up to but not including b, so the range 1 to 3 gives voices 1 and 2. A
    // count of 5 with two voices is held at 2, which leaves index 2 below. Without a count, "both"
    // has one voice above and "above" has all of them.
    const std::vector<Case> cases = {
        {"both, two above", "both", 2.0, 4, 0, 4, {0, 0, 1, 1}},
        {"both, no count: first voice above", "both", std::nullopt, 3, 0, 3, {0, 1, 1}},
        {"above, count 0", "above", 0.0, 3, 0, 3, {1, 1, 1}},
        {"above, no count: all above", "above", std::nullopt, 3, 0, 3, {0, 0, 0}},
        {"above, count beyond voices", "above", 5.0, 2, 0, 3, {0, 0, 1}},
        {"above, NaN count", "above", NAN, 2, 0, 2, {1, 1}},
        {"below", "below", 2.0, 3, 0, 3, {1, 1, 1}},
        {"no side", nullptr, 2.0, 3, 0, 2, {1, 1}},
        {"a sub-range", "both", 2.0, 4, 1, 3, {0, 1}},
    };
    for (const auto& c : cases) {
        // A null side is turned into Side::None here, so parse_side is called with real text only.
        const PlacementSource source{c.side ? parse_side(c.side) : Side::None, c.count_above, c.voice_count};
        EXPECT_EQ(voice_below_flags(source, c.a, c.b), c.flags) << c.name;
    }
    // The second argument is added to each index: zeros at 0 and 2 with an offset of 2 give voices
    // 2 and 4.
    EXPECT_EQ(indices_where_zero({0, 1, 0}, 2), (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(indices_where_one({0, 1, 0}, 2), (std::vector<std::size_t>{3}));
}

}  // namespace

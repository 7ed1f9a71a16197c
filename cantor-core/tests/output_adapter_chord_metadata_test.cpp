/*
 * Checks which chord of a plan is read at a given time and how it becomes pitch classes. A lookup
 * first picks an event by start time, or by index when no start is usable, and then reads its
 * tones or its label. The two functions differ in what they prefer: the metadata lists take
 * explicit tones first, the symbol reading takes a label it knows first.
 */
#include "engine/output_adapter_chord_metadata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cantor::engine {
namespace {

std::vector<ChordEvent> plan() {
    return {{0.0, "I", {}}, {4.0, "IV", {}}, {8.0, "V", {}}, {12.0, "I", {60, 64, 67, 72}}};
}

TEST(ChordMetadata, ChordInForceAtEachTime) {
    struct Case {
        const char* name;
        double time;
        std::vector<double> expected;
    };
    // A chord may be read slightly ahead of its start at beat 4: 3.99 already gives IV and 3.98
    // still gives I. In the last row 60 and 72 share class 0, which is listed once.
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
    EXPECT_EQ(build_chord_metadata({}, {0.0, 1.0}, 0.0), (std::vector<std::vector<double>>{{}, {}}));
    EXPECT_TRUE(build_chord_metadata(plan(), {}, 0.0).empty());
    const std::vector<ChordEvent> timeless = {{std::nullopt, "I", {}}, {std::nullopt, "V", {}}};
    // Without usable starts the event at the time's index is taken.
    EXPECT_EQ(build_chord_metadata(timeless, {5.0, 5.0, 5.0}, 2.0),
              (std::vector<std::vector<double>>{{2, 6, 9}, {9, 1, 4}, {9, 1, 4}}));
}

TEST(ChordMetadata, SymbolReadingPrefersTheLabel) {
    const std::vector<ChordEvent> events = {{0.0, "ii", {61, 65}}, {4.0, "unknown", {62, 66, 69}}};
    const auto known = chord_symbol_quality(events, 1.0, 0, 0.0);
    EXPECT_EQ(known.root, 2.0);
    EXPECT_EQ(known.pitch_classes, (std::vector<double>{2, 5, 9}));
    EXPECT_EQ(known.quality, "minor");
    // The label is not understood, so 62, 66 and 69 supply root 2 and fifth 9. The quality stays
    // empty, although a known label would have named one.
    const auto fromTones = chord_symbol_quality(events, 5.0, 1, 0.0);
    EXPECT_EQ(fromTones.root, 2.0);
    EXPECT_EQ(fromTones.fifth, 9.0);
    EXPECT_FALSE(fromTones.quality.has_value());
}

}  // namespace
}  // namespace cantor::engine

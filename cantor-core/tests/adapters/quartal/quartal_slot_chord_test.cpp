/*
 * Runs a table of slot lists through slot_chord_pitch_classes and compares the pitch classes of
 * the chord in force at a given time, root first. The rows cover how a slot is picked by its start
 * and how its label or its own pitches become a chord.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/quartal_slot_chord.hpp"

namespace {

using namespace cantor::engine;

TEST(QuartalSlotChord, Table) {
    struct Case {
        std::string name;
        std::vector<SlotRecord> slots;
        double tonic, time;
        std::vector<double> expected;
    };
    // Lookups are at time 1, so a start of 1.01 is just within the allowance. V7 on tonic 7 has
    // its root at 7 + 7 = 14, class 2, and yields only the triad 2, 6, 9. After the untimed V the
    // slot at 0.2 gets in, giving vi as 9, 0, 4.
    const std::vector<Case> cases = {
        {"no slots", {}, 0, 1, {}},
        {"every slot starts later", {{2.0, "I", {}}, {3.0, "V", {}}}, 0, 1, {}},
        {"a slot at t + 0.01 is taken", {{0.0, "I", {}}, {1.01, "IV", {}}}, 0, 1, {5, 9, 0}},
        {"a slot at t + 0.011 is not", {{0.0, "I", {}}, {1.011, "IV", {}}}, 0, 1, {0, 4, 7}},
        {"unknown label without pitches keeps the chord before", {{0.0, "IV", {}}, {0.5, "zz", {}}}, 0, 1, {5, 9, 0}},
        {"diminished with tonic 0", {{0.0, "ii°", {}}}, 0, 1, {2, 5, 8}},
        {"seventh chord with tonic 7", {{0.0, "V7", {}}}, 7, 1, {2, 6, 9}},
        {"unknown label reads its own pitches", {{0.0, "zz", {60, 64, 67, 72}}}, 0, 1, {0, 4, 7}},
        {"a known numeral wins over the slot's pitches", {{0.0, "ii", {60, 64, 67}}}, 0, 1, {2, 5, 9}},
        {"an untimed slot is always taken", {{0.5, "IV", {}}, {std::nullopt, "V", {}}}, 0, 1, {7, 11, 2}},
        {"an untimed slot lets an earlier timed slot in again",
         {{0.5, "IV", {}}, {std::nullopt, "V", {}}, {0.2, "vi", {}}}, 0, 1, {9, 0, 4}},
        {"a timed slot before the best start is passed over", {{0.5, "IV", {}}, {0.2, "vi", {}}}, 0, 1, {5, 9, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(slot_chord_pitch_classes(c.slots, c.tonic, c.time), c.expected) << c.name;
}

}  // namespace

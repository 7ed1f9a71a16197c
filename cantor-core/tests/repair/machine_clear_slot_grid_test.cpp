/*
 * Cuts voices into slots, one per melody note, and rebuilds voices from them. The round trip loses
 * note joins: a voice note is cut at the slot edges and comes back as one note per slot it sounds
 * in. A last test covers the filter for members close to the melody.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/repair/machine_clear_slot_grid.hpp"

namespace {

using namespace cantor::engine;

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(MachineClearSlotGrid, BuildAndRebuild) {
    const std::vector<Note> melody = {note(72, 0, 1), note(74, 1, 0), note(76, 2, 1)};
    Note spanning = note(60, 0, 3);
    spanning.velocity = 0.5;
    spanning.id = "keep-out";
    const std::vector<Voice> voices = {{"upper", {spanning}}, {"lower", {note(48, 0, 1), note(50, 2, 1)}}};
    // The side list covers only the first voice, so the second falls back to 0.
    auto slots = build_machine_clear_slots(melody, voices, {1});
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_DOUBLE_EQ(slots[1].windowEnd, 1.01) << "a melody note of duration 0 lasts 0.01";
    ASSERT_EQ(slots[0].sounding.size(), 2u);
    EXPECT_EQ(slots[0].sounding[0].side, 1);
    EXPECT_EQ(slots[0].sounding[1].side, 0) << "beyond the flag list: 0";
    EXPECT_EQ(slots[1].sounding.size(), 1u) << "the lower voice is silent in slot 1";

    // Voice 5 does not exist. Its name comes from its place in this request, the third, not from
    // its index.
    auto rebuilt = voices_from_slots(slots, voices, {0, 1, 5});
    ASSERT_EQ(rebuilt.size(), 3u);
    EXPECT_EQ(rebuilt[0].id, "upper");
    ASSERT_EQ(rebuilt[0].notes.size(), 3u) << "a note spanning three slots comes back as three";
    EXPECT_EQ(rebuilt[0].notes[1].start, 1);
    // The window runs from 1 to 1.01, and that difference is not exactly 0.01 in floating point.
    EXPECT_NEAR(rebuilt[0].notes[1].duration, 0.01, 1e-12);
    EXPECT_EQ(rebuilt[0].notes[0].velocity, 0.5);
    EXPECT_FALSE(rebuilt[0].notes[0].id.has_value());
    ASSERT_EQ(rebuilt[1].notes.size(), 2u);
    // The source note has no velocity, so the default is used.
    EXPECT_EQ(rebuilt[1].notes[0].velocity, 0.86);
    EXPECT_EQ(rebuilt[1].notes[1].start, 2);
    EXPECT_EQ(rebuilt[2].id, "machine-clear-3");
    EXPECT_TRUE(rebuilt[2].notes.empty());

    auto first_missing = voices_from_slots(slots, voices, {4});
    EXPECT_EQ(first_missing[0].id, "machine-clear-1");
    // The end is excluded, giving voices 1, 2 and 3. Here the made-up name follows the voice
    // index, so voice 3 becomes machine-clear-4.
    auto ranged = voices_from_slots_in_range(slots, voices, 1, 4);
    ASSERT_EQ(ranged.size(), 3u);
    EXPECT_EQ(ranged[0].id, "lower");
    EXPECT_EQ(ranged[2].id, "machine-clear-4");
}

TEST(MachineClearSlotGrid, MembersNearMelody) {
    std::vector<MachineClearMember> members(3);
    members[0].voiceIndex = 0;
    members[0].distance = 5;
    members[1].voiceIndex = 1;
    members[1].distance = 5.5;
    members[2].voiceIndex = -1;
    members[2].distance = 2;
    // Distance 5 is kept and 5.5 dropped. The two kept members both read as voice 0 and are not
    // merged.
    auto near = members_near_melody(members);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0], (std::pair<std::uint64_t, double>{0, 5}));
    EXPECT_EQ(near[1], (std::pair<std::uint64_t, double>{0, 2})) << "a negative index reads as 0";
}

}  // namespace

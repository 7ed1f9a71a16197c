/*
 * Checks how harmony voices are tied to a side of the melody, then renumbered and given pitch
 * ranges according to that side. Each table case builds its voices and melody from plain pitch
 * lists, runs one engine function and compares sides, pitches or range minimums. The three
 * functions are tested apart: the sides expected from the first have the same form as those handed
 * to the other two, but no result is passed on between tests.
 */
#include "engine/routes/voice_sides_and_ranges.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/generation_requests.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::notes_at;
using cantor::engine::testing::pitches_of;
using cantor::engine::testing::voices_at;
using cantor::engine::testing::style_request;

TEST(MelodySidesOfVoices, ReadsTheSideNormalisationLeaves) {
    struct Case {
        const char* name;
        std::string style;
        double voices;
        std::optional<std::string> placement;
        std::vector<Side> expected;
    };
    const std::vector<Case> cases = {
        {"voices below all keep under the melody", "basic-triads", 2, "below", {Side::Below, Side::Below}},
        {"one voice above keeps over it", "basic-triads", 1, "above", {Side::Above}},
        {"the counter melody may cross", "counterpoint", 1, "below", {Side::None}},
        {"Open Thirds' octave may cross", "open-harmony-3rds", 2, "below", {Side::None, Side::None}},
    };
    for (const Case& c : cases) {
        const OracleInput input = style_request(c.style, c.voices, {60, 62, 64}, c.placement).input;
        EXPECT_EQ(melody_sides_of_voices(input, static_cast<std::size_t>(c.voices)), c.expected) << c.name;
    }
}

// In the first case 52 and 55 both lie over a melody of 48 though their side is Below, so the line
// starting on 55 becomes voice 0 and the one starting on 52 voice 1. An empty side list or a held
// voice leaves the order as it was.
TEST(NumberWrongSideVoices, NumbersVoicesAllOverTheMelodyAsTheVoicesOfTheirSide) {
    struct Case {
        const char* name;
        std::vector<double> melody;
        std::vector<std::vector<double>> voices;
        std::vector<Side> sides;
        std::vector<bool> held;
        std::vector<std::vector<double>> expected;
    };
    const std::vector<Case> cases = {
        {"two voices placed below, both over the melody, are numbered from it outwards",
         {48, 50, 48}, {{52, 53, 52}, {55, 57, 55}}, {Side::Below, Side::Below}, {},
         {{55, 57, 55}, {52, 53, 52}}},
        {"voices that keep their side keep their numbers",
         {60, 62, 60}, {{55, 57, 55}, {52, 53, 52}}, {Side::Below, Side::Below}, {},
         {{55, 57, 55}, {52, 53, 52}}},
        {"a held voice keeps its number", {48, 50, 48}, {{52, 53, 52}, {55, 57, 55}}, {Side::Below, Side::Below},
         {true, false}, {{52, 53, 52}, {55, 57, 55}}},
        {"voices with no side keep their numbers", {48, 50, 48}, {{52, 53, 52}, {55, 57, 55}}, {}, {},
         {{52, 53, 52}, {55, 57, 55}}},
    };
    for (const Case& c : cases) {
        // The call below reorders this vector in place, so every case builds its own.
        std::vector<Voice> voices = voices_at(c.voices);
        number_wrong_side_voices(voices, notes_at(c.melody), c.sides, c.held);
        EXPECT_EQ(pitches_of(voices), c.expected) << c.name;
    }
}

TEST(GuardNoteRanges, TheRegisterGivesWayTowardTheSideOnlyWhereAVoiceLeavesIt) {
    const AdapterBounds below = build_adapter_bounds(0.0, std::nullopt, std::nullopt, Side::Below, StyleId::BasicTriads, 1);
    const std::vector<VoiceRange> route = {{48, 60}};
    // A voice placed below that keeps under the melody keeps its route's range; one over the melody may
    // sink to two octaves under it.
    const std::vector<std::vector<VoiceRange>> kept =
        guard_note_ranges(voices_at({{55, 57, 55}}), route, notes_at({64, 65, 64}), below, {Side::Below});
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 3u);
    for (const VoiceRange& r : kept[0]) EXPECT_EQ(r.min, 48);
    const std::vector<std::vector<VoiceRange>> over =
        guard_note_ranges(voices_at({{55, 57, 55}}), route, notes_at({50, 52, 50}), below, {Side::Below});
    ASSERT_EQ(over[0].size(), 3u);
    // The floor is taken note by note, 24 semitones under the melody: 50 gives 26 and 52 gives 28,
    // in place of the route's 48.
    EXPECT_EQ(over[0][0].min, 26);
    EXPECT_EQ(over[0][1].min, 28);
    EXPECT_EQ(over[0][2].min, 26);
}

}  // namespace

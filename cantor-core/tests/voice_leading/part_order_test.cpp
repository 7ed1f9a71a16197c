/*
 * Checks, mostly by tables, how parts are ordered, spaced and placed against each other by pitch.
 * The first three tests hand bare pitches to the functions, with NAN standing for a rest. The last
 * three sample a melody and its voices into a sounding grid first, where part 0 is the melody and
 * voice i is part i + 1. In the tables each row carries a name that a failure prints, so a broken
 * rule can be told from its row.
 */
#include "engine/voice_leading/part_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;

TEST(PartOrder, AMoveKeepsItsSideOfAnotherPart) {
    struct Case {
        const char* name;
        double before, after, other_before, other_after;
        // Decides when the two parts start in unison and their pitches give no order: the same
        // move from 67 to 71 beside a held 67 fails with false and passes with true.
        bool reads_higher;
        bool expected;
    };
    // Both ends of the move count, each against the other part at that moment: 60 to 64 passes
    // while the other goes 67 to 69, but fails when it drops to 62. Arriving on the other's pitch
    // already loses the side. One NAN is enough to lift the rule, even though 60 to 70 would pass
    // the 67 that follows.
    const std::vector<Case> cases = {
        {"stays below", 60, 62, 67, 67, false, true},
        {"crosses above", 60, 69, 67, 67, false, false},
        {"meets the other in unison", 60, 67, 67, 67, false, false},
        {"both move and keep their order", 60, 64, 67, 69, false, true},
        {"both move and pass each other", 60, 64, 67, 62, false, false},
        {"leaves a unison toward its own side", 67, 64, 67, 67, false, true},
        {"leaves a unison toward the other's side", 67, 71, 67, 67, false, false},
        {"the upper part leaves a unison upward", 67, 71, 67, 67, true, true},
        {"a part that rests is no obstacle", 60, 70, NAN, 67, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keeps_side(c.before, c.after, c.other_before, c.other_after, c.reads_higher), c.expected) << c.name;
    }
}

TEST(PartOrder, SpacingCountsWideGapsAboveTheLowestPair) {
    struct Case {
        const char* name;
        std::vector<double> pitches;  // read top down
        std::size_t expected;
        std::vector<double> between = {};  // melody notes sounding beside the melody's line
    };
    // A gap counts when it exceeds 12 and is not the lowest pair. In 79 64 60 48 the gaps are 15,
    // 4 and 12, so one counts. In 84 70 55 with a resting bass, 14 and 15 both count, because the
    // exempt pair is 55 and the rest. Notes beside the line split a gap: 91 to 64 with 79 and 69
    // between gives 12, 10 and 5, while 78 alone leaves 13 and 14.
    const std::vector<Case> cases = {
        {"close chord", {72, 67, 64, 48}, 0},
        {"a wide bass is free", {72, 67, 64, 40}, 0},
        {"a wide gap above", {79, 64, 60, 48}, 1},
        {"an octave exactly is not too wide", {76, 64, 60}, 0},
        {"a resting part leaves the gaps beside it uncounted", {79, NAN, 64, 60}, 0},
        {"the lowest pair is the two parts read lowest, even when one rests", {84, 70, 55, NAN}, 2},
        {"two parts have only the lowest pair", {84, 48}, 0},
        {"a double stop's lower note fills the gap under the line", {79, 64, 60, 48}, 0, {69}},
        {"notes beside the line fill a gap in steps of an octave at most", {91, 64, 60, 48}, 0, {69, 79}},
        {"a note beside the line too far from either part fills none", {91, 64, 60, 48}, 1, {78}},
        {"a note outside the gap fills none", {79, 64, 60, 48}, 1, {50}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> order;
        // The rows are written top down, so the reading order is simply 0, 1, 2 and so on.
        for (std::size_t i = 0; i < c.pitches.size(); ++i) order.push_back(i);
        EXPECT_EQ(spacing_faults(c.pitches, order, c.between), c.expected) << c.name;
    }
}

TEST(PartOrder, TheRegisterOfAPairOfParts) {
    struct Case {
        const char* name;
        double a, b;
        bool low, middle;
    };
    // Limits are inclusive and apply to the sorted pair: low needs the lower pitch at most 52 and
    // the upper at most 60, middle at most 69 and 72. A low pair is therefore a middle pair as
    // well, and one pitch past its limit is enough to fail.
    const std::vector<Case> cases = {
        {"both at the low limits", 52, 60, true, true},
        {"the upper part past 60", 52, 61, false, true},
        {"the lower part past 52", 53, 60, false, true},
        {"either order", 60, 52, true, true},
        {"both at the middle limits", 69, 72, false, true},
        {"the upper part past 72", 69, 73, false, false},
        {"the lower part past 69", 70, 72, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(low_register_pair(c.a, c.b), c.low) << c.name;
        EXPECT_EQ(middle_register_pair(c.a, c.b), c.middle) << c.name;
    }
}

TEST(PartOrder, PartsReadFromTheHighestMeanPitch) {
    const std::vector<Note> melody = {Note{60, 0, 1, {}, {}}, Note{62, 1, 1, {}, {}}};
    const std::vector<Voice> voices = {Voice{"low", {Note{48, 0, 2, {}, {}}}}, Voice{"high", {Note{67, 0, 2, {}, {}}}},
                                       Voice{"silent", {}}};
    // The means are 61 for the melody, 48 for part 1 and 67 for part 2, which gives 2, 0, 1. Part
    // 3 has no notes and so no mean, and comes last.
    EXPECT_EQ(parts_high_to_low(sounding_grid(melody, voices)), (std::vector<std::size_t>{2, 0, 1, 3}));
}

// Two voices over a melody that trade pitches where a repair renumbered them: each voice leaps an octave away
// and back, but what sounds is two smooth lines, the upper one a G then an A then a G an octave up.
TEST(PartOrder, HeardLinesFollowThePitchesNotTheParts) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> voices;
        std::size_t expected;
    };
    // Sorted at each event, the first row sounds 79 81 79 over 67 69 67, with steps of 2. In the
    // second the top line goes 12 up and straight back, which is one turn. In the third 91 fills
    // two events, so the return is not immediate.
    const std::vector<Case> cases = {
        {"two voices trading pitches make no turn", {{79, 69, 79}, {67, 81, 67}}, 0},
        {"the upper line leaping an octave away and back", {{79, 91, 79}, {67, 69, 67}}, 1},
        {"a leap away held over a beat", {{79, 91, 91, 79}, {67, 69, 69, 67}}, 0},
    };
    for (const Case& c : cases) {
        // The melody needs one note for each pitch of a voice. Its constant 60 lies under every
        // voice pitch in the table, so it never changes places with them.
        const std::vector<Note> melody = cantor::engine::testing::notes_at(std::vector<double>(c.voices[0].size(), 60));
        const std::vector<Voice> voices = cantor::engine::testing::voices_at(c.voices);
        EXPECT_EQ(heard_see_saws(sounding_grid(melody, voices)), c.expected) << c.name;
    }
}

// Parts on the other side of the melody than their placements, counted by pitch.
TEST(PartOrder, HeardOffSideCountsByPitch) {
    struct Case {
        const char* name;
        double melody;
        std::vector<double> pitches;  // one a voice
        std::vector<Side> sides;
        std::size_t expected;
    };
    // With 55 and 52 under a melody at 60, the part wanted above is lacking while the one wanted
    // below is there, so the count is 1. Swapping 67 and 52 between the voices changes nothing.
    const std::vector<Case> cases = {
        {"each on its side", 60, {67, 52}, {Side::Above, Side::Below}, 0},
        {"two that trade sides: the melody still sounds between them", 60, {52, 67}, {Side::Above, Side::Below}, 0},
        {"a voice placed above under the melody", 60, {55, 52}, {Side::Above, Side::Below}, 1},
        {"a unison is on neither side", 60, {60, 52}, {Side::Above, Side::Below}, 1},
        {"a voice with no side", 60, {55}, {Side::None}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Note> melody = cantor::engine::testing::notes_at({c.melody});
        std::vector<std::vector<double>> lines;
        for (double p : c.pitches) lines.push_back({p});
        const std::vector<Voice> voices = cantor::engine::testing::voices_at(lines);
        // The sides are indexed by voice, without an entry for the melody. Every line has one
        // note, so event 0 is the one to ask about.
        EXPECT_EQ(heard_off_side(sounding_grid(melody, voices), 0, c.sides), c.expected) << c.name;
    }
}

}  // namespace

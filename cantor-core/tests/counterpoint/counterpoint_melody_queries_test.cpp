#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_melody_queries.hpp"

namespace {

using namespace cantor::engine;

Note tone(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(CounterpointMelodyQueries, MelodyPitchInForce) {
    const std::vector<Note> melody{tone(64, 1, 1), tone(67, 2, 0.5), tone(72, 4, 1)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Note> melody;
        double t;
        double expected;
    };
    const std::vector<Case> cases = {
        {"no melody gives 60", {}, 3, 60},
        {"before the first note", melody, 0, 64},
        {"at a note's start", melody, 2, 67},
        {"a rest keeps the note before it", melody, 3.5, 67},
        {"after the last note", melody, 10, 72},
        {"a time that is not a number reads the first note", melody, nan, 64},
        // Stepping stops at the first later start, even when a later note starts earlier again.
        {"list order, not time order", {tone(60, 0, 1), tone(62, 3, 1), tone(65, 1, 1)}, 2, 60},
    };
    for (const auto& c : cases) EXPECT_EQ(melody_pitch_in_force(c.melody, c.t), c.expected) << c.name;
}

TEST(CounterpointMelodyQueries, SideIntervalClass) {
    struct Case {
        double x, y;
        Side side;
        double expected;
    };
    const std::vector<Case> cases = {
        {57, 60, Side::Below, 3}, {64, 60, Side::Below, 8},  // wrong side gives the inversion
        {64, 60, Side::Above, 4}, {56, 60, Side::Above, 8},  {67, 60, Side::Other, 7},
        {57, 60, Side::Both, 3},  {64, 60, Side::Both, 4},   {60, 60, Side::Both, 0},
        {48, 60, Side::Below, 0}, {53.5, 60, Side::Below, 6.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(side_interval_class(c.x, c.y, c.side), c.expected) << c.x << " vs " << c.y << " " << side_text(c.side);
}

// The floor steps at each band's top and hands over to the pass's bound above 52.
TEST(CounterpointMelodyQueries, CounterLineFloorBelow) {
    const std::vector<std::pair<double, double>> floors = {
        {30, 29}, {42, 29}, {42.5, 31}, {45, 31}, {48, 33}, {50, 35}, {52, 35}, {52.5, 40}, {70, 40},
    };
    for (const auto& [melody, floor] : floors) EXPECT_EQ(counter_line_floor_below(melody, 40), floor) << melody;
}

TEST(CounterpointMelodyQueries, StrongBeats) {
    struct Case {
        double s, bar;
        bool expected;
    };
    const std::vector<Case> cases = {
        {0, 4, true},   {2, 4, true},   {6, 4, true},    {1, 4, false}, {2.5, 4, false}, {-2, 4, true},
        {3, 3, true},   {1, 3, false},  {2, 2, true},    {1, 2, false}, {4, 6, true},    {3, 6, false},
        {1, 0, false},  {0.5, 4, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_strong_beat_position(c.s, c.bar), c.expected) << c.s << " in " << c.bar;
}

TEST(CounterpointMelodyQueries, StrongMelodyPitches) {
    // Event [1, 3) in 4-beat bars.
    const std::vector<Note> melody{
        tone(60, 0, 1),     // ends where the event starts: no overlap
        tone(62, 0, 1.75),  // overlap 0.75 from a strong start
        tone(64, 1.5, 1),   // weak start, overlap 1
        tone(65, 2.5, 0.25),  // weak, short
        tone(67, 2, 0.25),  // strong start, short
        tone(69, 3, 1),     // starts at the event's end
    };
    EXPECT_EQ(strong_melody_pitches(melody, 1, 3, 4), (std::vector<double>{62, 64, 67}));
    const std::vector<Note> early{tone(70, 0.5, 1.25)};  // weak start, overlap exactly 0.75
    EXPECT_EQ(strong_melody_pitches(early, 1, 3, 4), (std::vector<double>{70}));
    EXPECT_TRUE(strong_melody_pitches({}, 1, 3, 4).empty());
}

}  // namespace

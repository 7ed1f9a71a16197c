/*
 * Checks when a line that has run out of its register may move to the other side of the melody.
 * The first test asks for the side of one event, which depends on its own pitch, the melody around
 * it, and the pitches of the events before and after. The second tests the room search directly,
 * with the melody pitch, strong pitches, bounds and neighbours given as plain values. Most rows
 * sit in pairs on either side of a limit, so moving a limit by one semitone flips a result.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_hybrid_placement.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

Note tone(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(CounterpointHybridPlacement, SidePerEvent) {
    struct Case {
        const char* name;
        std::vector<CounterEvent> events;
        std::vector<double> line;
        std::vector<Note> melody;
        std::vector<double> scale;
        double high;
        Side side;
        std::size_t index;
        Side expected;
    };
    // Shared by the rows that need only one event; a lone event has no neighbours, so the leap
    // limit cannot stop it from crossing.
    const std::vector<CounterEvent> one{{0, 1}};
    const std::vector<Note> c5{tone(72, 0, 1)};
    const std::vector<Note> low_tune{tone(48, 0, 1)};
    // Over 72 the scale offers 74, a second, and then 76, a major third, so a high of 75 refuses
    // the crossing and 76 allows it. Neighbours are measured to the tone across the melody, not to
    // the line's own pitch: 76 is 6 from 70 and exactly 9 from 67, which both pass, while 50 is
    // too far. In the last row the note from 1.5 sounds only half a beat of the event, so it is
    // ignored and 76 over the 72 is enough.
    const std::vector<Case> cases = {
        {"below: 36 is in register", one, {36}, c5, kCMajor, 100, Side::Below, 0, Side::Below},
        {"below: 35 crosses to a consonant scale tone above", one, {35}, c5, kCMajor, 100, Side::Below, 0, Side::Above},
        {"both is tested as below", one, {35}, c5, kCMajor, 100, Side::Both, 0, Side::Above},
        {"above: 104 is in register", one, {104}, low_tune, kCMajor, 100, Side::Above, 0, Side::Above},
        {"above: 105 crosses below", one, {105}, low_tune, kCMajor, 100, Side::Above, 0, Side::Below},
        {"an empty scale never crosses", one, {30}, c5, {}, 100, Side::Below, 0, Side::Below},
        {"the first tone above must be within high", one, {30}, c5, kCMajor, 75, Side::Below, 0, Side::Below},
        {"an E above C is room enough", one, {30}, c5, kCMajor, 76, Side::Below, 0, Side::Above},
        {"no melody reads 60: E is a third above", one, {30}, {}, kCMajor, 64, Side::Below, 0, Side::Above},
        {"no melody reads 60: D is a second", one, {30}, {}, kCMajor, 63, Side::Below, 0, Side::Below},
        {"neighbours further than 9 keep the side", {{0, 1}, {1, 1}, {2, 1}}, {50, 30, 50}, c5, kCMajor, 100, Side::Below,
         1, Side::Below},
        {"a neighbour within 9 of the tone allows it", {{0, 1}, {1, 1}}, {70, 30}, c5, kCMajor, 100, Side::Below, 1,
         Side::Above},
        {"the next event is a neighbour too", {{0, 1}, {1, 1}}, {30, 67}, c5, kCMajor, 100, Side::Below, 0, Side::Above},
        // Event [2, 3): the note from 1.25 sounds a whole beat of it, so 76 (a second under 77) and 79 fail
        // and the first tone left is 81.
        {"a long overlap counts from a weak start", {{2, 1}}, {30}, {tone(77, 1.25, 1.75), tone(72, 2, 1)}, kCMajor,
         80, Side::Below, 0, Side::Below},
        {"then 81 is the room", {{2, 1}}, {30}, {tone(77, 1.25, 1.75), tone(72, 2, 1)}, kCMajor, 81, Side::Below, 0,
         Side::Above},
        {"half a beat from a weak start does not", {{2, 1}}, {30}, {tone(77, 1.5, 1), tone(72, 2, 1)}, kCMajor, 80,
         Side::Below, 0, Side::Above},
    };
    for (const auto& c : cases) {
        // Side::Both falls into the second branch and gets Above as its opposite, in line with
        // being tested as below.
        const Side opposite = c.side == Side::Above ? Side::Below : Side::Above;
        const HybridPlacementRequest request{c.events, c.line, c.melody, c.scale, 36, c.high, 4, c.side, opposite};
        EXPECT_EQ(hybrid_placement_side(c.index, request), c.expected) << c.name;
    }

    // One pitch for two events. Index 2 is past the events, index 1 has an event but no pitch, and
    // index 0 has its own pitch but not that of the event after it.
    const std::vector<double> line{30};
    const std::vector<CounterEvent> two{{0, 1}, {1, 1}};
    const HybridPlacementRequest short_line{two, line, c5, kCMajor, 36, 100, 4, Side::Below, Side::Above};
    EXPECT_THROW(hybrid_placement_side(2, short_line), EngineInvariantError);
    EXPECT_THROW(hybrid_placement_side(1, short_line), EngineInvariantError);
    EXPECT_THROW(hybrid_placement_side(0, short_line), EngineInvariantError);  // its next neighbour is missing
}

TEST(CounterpointHybridPlacement, OppositeSideHasRoom) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Side opposite;
        double m;
        std::vector<double> strong;
        double low, high;
        std::vector<double> neighbours;
        bool test;
        bool expected;
    };
    // For the floor, 35 is a minor third under 38 and in the scale, but it lies below 36 and is
    // refused although low is 30. For the ceiling, 107 is a major third over 103 but lies above
    // 105. With 62 also strong, 64 is a second above it and 67 a fourth, so 69 is the first tone
    // that suits both pitches, and a high of 68 finds nothing. From neighbour 30 each tone above
    // 60 is more than 30 away, yet adding 70 is enough because 64 is 6 from it.
    const std::vector<Case> cases = {
        {"a minor third below", Side::Below, 60, {}, 50, 100, {}, true, true},
        {"only a second and a semitone below", Side::Below, 60, {}, 58, 100, {}, true, false},
        {"the floor is at least 36", Side::Below, 38, {}, 30, 100, {}, true, false},
        {"36 itself counts", Side::Below, 40, {}, 30, 100, {}, true, true},
        {"the ceiling is at most 105", Side::Above, 103, {}, 36, 110, {}, true, false},
        {"a major third above", Side::Above, 60, {}, 36, 72, {}, true, true},
        {"strong pitches must be consonant too", Side::Above, 60, {62}, 36, 68, {}, true, false},
        {"A is a sixth and a fifth", Side::Above, 60, {62}, 36, 69, {}, true, true},
        {"far neighbours with the test off", Side::Above, 60, {}, 36, 100, {30}, false, true},
        {"far neighbours with the test on", Side::Above, 60, {}, 36, 100, {30}, true, false},
        {"one near neighbour is enough", Side::Above, 60, {}, 36, 100, {30, 70}, true, true},
        {"any side but above looks below", Side::Both, 60, {}, 50, 100, {}, true, true},
        {"a melody pitch that is not a number", Side::Above, nan, {}, 36, 100, {}, true, false},
        {"an empty range", Side::Above, 110, {}, 36, 120, {}, true, false},
    };
    // The closing 9 is the widest leap to a neighbour and matters only when the flag before it is
    // true.
    for (const auto& c : cases)
        EXPECT_EQ(opposite_side_has_room(c.opposite, c.m, c.strong, kCMajor, c.low, c.high, c.neighbours, c.test, 9),
                  c.expected)
            << c.name;
}

}  // namespace

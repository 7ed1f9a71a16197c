// The high-melody ceilings the placement and range floor guards read, checked case by case as the
// guards call them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/chain/adapter_register_raises.hpp"

namespace {

using namespace cantor::engine;

// Several ceiling functions share one table, but they are not interchangeable: argument order,
// thresholds and distances from the melody differ between them, so a change to one has to be
// judged by its own rows.
TEST(RegisterRaisesForGuards, CeilingsUnderAndOverAHighMelody) {
    // The got values are computed while the table is built, so all the calls run before the first
    // comparison.
    struct Case {
        std::string name;
        double got, expected;
    };
    // The arguments 84 and 96 are ceilings; a row that keeps gets 84 back. One voice under 90 gets
    // 85 and the upper of two under 100 gets 95, both 5 below the melody, while the middle of
    // three gets 91. The first argument of below_ceiling_raise_for_high_melody is the voice index,
    // but for high_melody_ceiling_raise it is the size of the upper group: with a group of 1,
    // index 1 is outside and keeps 84.
    const std::vector<Case> cases = {
        // Voices under the melody ("below" only, from 88).
        {"one below at 90", below_ceiling_raise_for_high_melody(0.0, Side::Below, 1, 90, 84, 96), 85},
        {"two below, upper at 100", below_ceiling_raise_for_high_melody(0.0, Side::Below, 2, 100, 84, 96), 95},
        {"two below, lower keeps", below_ceiling_raise_for_high_melody(1.0, Side::Below, 2, 100, 84, 96), 84},
        {"three below, middle at 100", below_ceiling_raise_for_high_melody(1.0, Side::Below, 3, 100, 84, 96), 91},
        {"side both keeps", below_ceiling_raise_for_high_melody(0.0, Side::Both, 1, 100, 84, 96), 84},
        {"under 88 keeps", below_ceiling_raise_for_high_melody(0.0, Side::Below, 1, 87, 84, 96), 84},
        // Two-sided and upper voices.
        {"under the melody, both, at 90", high_melody_ceiling_raise(1.0, Side::Both, 3, 2, 90, 84, 96, true), 86},
        {"under the melody, below keeps", high_melody_ceiling_raise(1.0, Side::Below, 3, 2, 100, 84, 96, true), 84},
        {"second above of two at 106", high_melody_ceiling_raise(2.0, Side::Above, 2, 1, 106, 84, 96, false), 112},
        {"second above of three at 96", high_melody_ceiling_raise(2.0, Side::Above, 3, 1, 96, 84, 96, false), 108},
        {"single above at 88", high_melody_ceiling_raise(1.0, Side::Above, 1, 0, 88, 84, 96, false), 92},
        {"two voices at 92", high_melody_ceiling_raise(2.0, Side::Both, 2, 0, 92, 84, 96, false), 108},
        {"both, single above at 87", high_melody_ceiling_raise(1.0, Side::Both, 3, 0, 87, 84, 96, false), 92},
        {"first of two above at 88", high_melody_ceiling_raise(2.0, Side::Both, 3, 0, 88, 84, 96, false), 92},
        {"second of two above at 82", high_melody_ceiling_raise(2.0, Side::Both, 3, 1, 82, 84, 96, false), 91},
        {"second of two above at 76", high_melody_ceiling_raise(2.0, Side::Both, 3, 1, 76, 84, 96, false), 85},
        {"a voice past the upper group keeps", high_melody_ceiling_raise(1.0, Side::Both, 3, 1, 100, 84, 96, false), 84},
        // The one place the two descriptions part: a single voice above over 80..86 is raised to
        // min(90, m + 5) here, where the guards' own summary reads m + 9 for side "above".
        {"single above at 82", high_melody_ceiling_raise(1.0, Side::Above, 1, 0, 82, 84, 96, false), 87},
        // Counterpoint voices above.
        {"one above at 95", above_ceiling_raise_for_melody_register(Side::Above, 1, 0, 95, 84, 96), 102},
        {"one above at 84", above_ceiling_raise_for_melody_register(Side::Above, 1, 0, 84, 84, 96), 88},
        {"second of two above at 70", above_ceiling_raise_for_melody_register(Side::Above, 2, 1, 70, 84, 96), 86},
        {"first of two above at 80", above_ceiling_raise_for_melody_register(Side::Above, 2, 0, 80, 84, 96), 87},
        // Thirds, two voices both sides.
        {"thirds lower voice at 90", side_ceiling_for_melody_register(Side::Both, 2, 90, 84, true), 87},
        {"thirds upper voice at 90", side_ceiling_for_melody_register(Side::Both, 2, 90, 84, false), 95},
    };
    // Exact comparison of doubles works here because the inputs and the expected ceilings are
    // whole numbers.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(RegisterRaisesForGuards, FullChordsCeilingsForVoicesUnderTheMelody) {
    // Takes the values that vary between rows and fixes the three ceilings. A new RegisterContext
    // per call keeps one row's values out of the next.
    auto ceiling = [](const char* side, double count, double voice, double above, double melody) {
        RegisterContext q;
        q.side = parse_side(side);
        q.voice_count = count;
        q.voice_index = voice;
        q.upper_voice_count = above;
        q.melody_pitch = melody;
        q.default_ceiling = 84;
        q.lower_voice_ceiling = 84;
        q.upper_ceiling_base = 96;
        q.allow_under_melody = true;
        return harmony_voice_ceiling_by_side(q);
    };
    // A single voice may come within 1 of the melody here, against 5 in
    // below_ceiling_raise_for_high_melody. The middle of three at 100 gets 91 in both.
    EXPECT_EQ(ceiling("below", 1, 0, 1, 95), 94);
    EXPECT_EQ(ceiling("below", 2, 0, 1, 93), 92);
    EXPECT_EQ(ceiling("below", 2, 1, 1, 100), 84);
    EXPECT_EQ(ceiling("below", 3, 1, 1, 100), 91);
    // With one voice above, index 1 is the first under the melody. As the last of two it gets 8
    // less than the melody, but with a third voice below it, 1 less.
    EXPECT_EQ(ceiling("both", 2, 1, 1, 96), 88);
    EXPECT_EQ(ceiling("both", 3, 1, 1, 95), 94) << "the first voice under the melody";
    EXPECT_EQ(ceiling("both", 3, 2, 1, 95), 91);

    // One object serves the next three expectations and is changed between them, so their order
    // matters: whatever is not reassigned carries over.
    RegisterContext upper;
    upper.side = Side::Above;
    upper.voice_count = 2;
    upper.voice_index = 1;
    upper.upper_voice_count = 2;
    upper.melody_pitch = 84;
    upper.default_ceiling = 84;
    // The second voice of the upper pair gets 84 plus 14, the first gets 84 plus 9.
    EXPECT_EQ(upper_voice_ceiling_for_high_melody(upper), 98);
    upper.voice_index = 0;
    EXPECT_EQ(upper_voice_ceiling_for_high_melody(upper), 93);
    upper.side = Side::Both;
    upper.melody_pitch = 80;
    // The voice index is still 0, but with side both and a melody of 80 the distance is 5.
    EXPECT_EQ(upper_voice_ceiling_for_high_melody(upper), 85);
}

}  // namespace

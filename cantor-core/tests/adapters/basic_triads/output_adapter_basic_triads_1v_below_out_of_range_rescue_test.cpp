/*
 * Tests the rescue step that moves a single lower voice back into its pitch window and leaves
 * notes already inside it alone. The fixture supplies the harmony as lists with one root, quality
 * and chord per melody note, and the context points at those lists, so a test can swap an entry
 * and run again. Besides the normal move, the tests take away the root, then the chord, then all
 * room under the ceiling, and check that the pitch is kept once nothing usable is left.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// The context holds pointers to the melody, bounds, harmony lists and scale of this same object,
// so it must not be copied and used in place of the first.
struct Fixture {
    std::string style = "basic-triads";
    std::string side = "below";
    std::vector<Note> melody;
    AdapterBounds bounds;
    List roots;
    OptionalTexts qualities;
    OptionalPitchClassLists chords;
    List scale{0, 2, 4, 5, 7, 9, 11};
    AdapterContext context;

    // The three harmony lists grow together with the melody, which keeps index i meaning the same
    // position in all of them. Every position gets a C major chord; root changes only the root
    // entry, not the pitch classes.
    explicit Fixture(const List& melody_pitches, double root = 0.0) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i) {
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
            roots.push_back(root);
            qualities.push_back(std::string("major"));
            chords.push_back(List{0, 4, 7});
        }
        bounds.side = Side::Below;
        bounds.voice_count = 1;
        bounds.below_ceiling = 84;
        bounds.above_ceiling = 84;
        bounds.bass_floor = 36;
        set_style(context, style);
        // The side is held in the bounds and in the context. The gate test changes the context
        // alone, so that is the value it exercises.
        set_side(context, side);
        context.melody = &melody;
        context.bounds = &bounds;
        context.roots = &roots;
        context.qualities = &qualities;
        context.pitch_classes_by_position = &chords;
        context.scale = &scale;
        context.lower = 36.0;
        context.params = BasicTriads1vBelowRescueParams{.inner_floor = 40.0};
    }

    List run(const List& pitches, std::size_t count = 1) {
        std::vector<Voice> voices(1);
        for (std::size_t i = 0; i < pitches.size(); ++i)
            voices[0].notes.push_back(Note{pitches[i], double(i), 1.0, 0.8, "n"});
        output_adapter_basic_triads_1v_below_out_of_range_rescue(voices, count, context);
        List out;
        for (const Note& n : voices[0].notes) out.push_back(n.pitch);
        return out;
    }
};

TEST(BasicTriadsOneBelowOutOfRange, MovesOnlyNotesOutsideTheWindowToAGoodChordTone) {
    Fixture f({60, 60, 60});
    // 30 is under the floor of 40: 48 (an octave under, the root) beats 52 and 55. 59 is inside
    // the window however poor its semitone under the melody.
    EXPECT_EQ(f.run({30, 59, 48}), (List{48, 59, 48}));
}

TEST(BasicTriadsOneBelowOutOfRange, ChordFromPitchClassesWithoutARootAndNothingUsable) {
    Fixture f({60});
    // NaN marks a position without a root. The list is replaced inside the fixture, so the
    // context's pointer already leads to the new value.
    f.roots = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(f.run({30}), List{48});  // the chord pitches still give C E G (no root bonus)
    // The root is still NaN from the step above; with the chord empty as well there is nothing to
    // build candidates from, and 30 stays although it is out of range.
    f.chords = {List{}};
    EXPECT_EQ(f.run({30}), List{30});
}

TEST(BasicTriadsOneBelowOutOfRange, EveryCandidateFilteredKeepsThePitch) {
    Fixture f({60});
    f.bounds.below_ceiling = 30;  // nothing at or above 36 fits under it
    EXPECT_EQ(f.run({25}), List{25});
}

TEST(BasicTriadsOneBelowOutOfRange, Gates) {
    Fixture f({60});
    // The count says two while one voice exists, so the gate has to go by the count.
    EXPECT_EQ(f.run({30}, 2), List{30});
    f.side = "both";
    set_side(f.context, f.side);
    EXPECT_EQ(f.run({30}), List{30});
    // The side is restored first, so that the style is the sole reason for the last check to hold.
    f.side = "below";
    set_side(f.context, f.side);
    f.style = "four-part-satb";
    set_style(f.context, f.style);
    EXPECT_EQ(f.run({30}), List{30});
}

}  // namespace

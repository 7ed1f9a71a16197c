/*
 * Exercises the pass that puts each voice on its own side of the melody and keeps the voices of
 * one side in order. The floor lookup is checked first, then small slots whose results can be
 * followed by hand, and finally random input against the general rules. GuardSetup holds style,
 * side, bounds, scale, melody and chords; setup.context() is called after these are set, and the
 * pass edits the voices in place. The exceptions count as much as the rule: a voice may stay or
 * cross where floor and ceiling leave no room.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_placement_guard.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(PlacementGuard, VoiceFloorTable) {
    struct Case {
        std::string name;
        std::string style, side;
        std::size_t count;
        double voice;
        bool below;
        double melody;
        double floor;
    };
    // The floor does not simply rise with the melody: a single close-harmony voice gets 32 under a
    // melody of 52, but 28 under 61. Changing a melody value can therefore change which rule a row
    // covers.
    const std::vector<Case> cases = {
        {"counterpoint single below at 50", "counterpoint", "below", 1, 0, true, 50, 35},
        {"counterpoint single below at 53 takes the bass floor", "counterpoint", "below", 1, 0, true, 53, 28},
        {"counterpoint upper of two below at 42", "counterpoint", "below", 2, 0, true, 42, 33},
        {"one voice below at 52", "close-harmony", "below", 1, 0, true, 52, 32},
        {"one voice below at 61 takes the bass floor", "close-harmony", "below", 1, 0, true, 61, 28},
        {"triads above voice", "basic-triads", "both", 2, 0, false, 40, 40},
        {"triads both bass of two at 48", "basic-triads", "both", 2, 1, true, 48, 33},
        {"triads both first below of three at 52", "basic-triads", "both", 3, 1, true, 52, 35},
        {"triads below bass of three above 55 ends at 40", "basic-triads", "below", 3, 2, true, 60, 40},
        {"triads below middle of three at 45", "basic-triads", "below", 3, 1, true, 45, 33},
        {"triads below top of three at 55", "basic-triads", "below", 3, 0, true, 55, 39},
        {"triads below bass of two at 46", "basic-triads", "below", 2, 1, true, 46, 31},
        {"four-part top of two below at 50", "four-part-satb", "below", 2, 0, true, 50, 36},
        {"other styles: bass floor for the bass", "gospel-voicings", "below", 3, 2, true, 45, 28},
        {"other styles: general floor", "gospel-voicings", "below", 3, 0, true, 45, 40},
    };
    for (const Case& c : cases) {
        // Style, side and count are constructor arguments, so each row needs its own setup; the
        // count is passed to the lookup once more.
        GuardSetup setup(c.style, c.side, c.count);
        EXPECT_EQ(placement_voice_floor(setup.context(), c.count, c.voice, c.below, c.melody), c.floor) << c.name;
    }
}

TEST(PlacementGuard, BelowVoiceDropsUnderTheMelodyWithinItsFloor) {
    GuardSetup setup("close-harmony", "below", 1);
    setup.melody_at({50, 50});
    auto voices = voices_at({{47, 52}});
    output_adapter_placement_guard(voices, 1, setup.context());
    // 47 is under the melody and stays. 52 is over 50, and one octave down, at 40, it is under.
    EXPECT_EQ(pitches_of(voices[0]), (std::vector<double>{47, 40}));
}

TEST(PlacementGuard, BelowVoiceWithNoRoomUnderTheMelodyCrossesAboveUnderTheOtherCeiling) {
    GuardSetup setup("gospel-voicings", "below", 2);
    setup.bounds.above_ceiling = 50;
    setup.melody_at({40});
    // Floor and melody are both 40, which leaves no pitch for a voice that has to be under one and
    // not under the other; 41 is still within the ceiling of 50.
    auto voices = voices_at({{52}, {30}});
    output_adapter_placement_guard(voices, 2, setup.context());
    EXPECT_EQ(voices[0].notes[0].pitch, 41) << "down to 40, the floor; nothing under the melody: the nearest above";
}

TEST(PlacementGuard, TwoTriadVoicesBothLeaveTheUpperVoiceUnderAHighMelody) {
    GuardSetup setup("basic-triads", "both", 2);
    setup.melody_at({83});  // at or above the ceiling 84 less 2
    // Over 83 the ceiling leaves nothing but 84, so the upper voice is not forced across and its
    // 79 stands.
    auto voices = voices_at({{79}, {60}});
    output_adapter_placement_guard(voices, 2, setup.context());
    EXPECT_EQ(voices[0].notes[0].pitch, 79);
}

TEST(PlacementGuard, SingleTriadVoiceAboveKeepsOrTakesConsonantPitches) {
    GuardSetup setup("basic-triads", "above", 1);
    setup.scale = {0, 2, 4, 5, 7, 9, 11};
    setup.bounds.above_ceiling = 70;
    // A chord tone a third under the melody with no chord tone above it near both neighbours stays.
    setup.melody_at({64, 64, 64});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{0, 4, 7},
                                           std::vector<double>{0, 4, 7}};
    // The next chord tone over the melody is 67, which is 17 away from the 50 on either side, so
    // crossing would cost two wide leaps. The outer notes are not checked.
    auto kept = voices_at({{50, 60, 50}});
    output_adapter_placement_guard(kept, 1, setup.context());
    EXPECT_EQ(kept[0].notes[1].pitch, 60);

    // A note over the ceiling, a fourth over the melody, in scale and chord is tolerated.
    setup.melody_at({62});
    setup.chords = OptionalPitchClassLists{std::vector<double>{7, 11, 2}};
    auto high = voices_at({{67}});
    // The bound is changed before setup.context() is called again, so this call works with 66
    // where the previous one had 70. The note at 67 is 5 over the melody.
    setup.bounds.above_ceiling = 66;
    output_adapter_placement_guard(high, 1, setup.context());
    EXPECT_EQ(high[0].notes[0].pitch, 67) << "not lowered under the ceiling 66";

    // Under the melody without neighbours: the cheapest consonance over it, chord tones first.
    setup.melody_at({60});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}};
    setup.bounds.above_ceiling = 80;
    auto under = voices_at({{57}});
    output_adapter_placement_guard(under, 1, setup.context());
    // The first term of each cost is the distance from 57: 7 to reach 64 and 10 to reach 67.
    EXPECT_EQ(under[0].notes[0].pitch, 64) << "64 (cost 7 + 3) wins over 67 (10 + 9); 63 and 65 are no chord tones";
}

TEST(PlacementGuard, SlotOrderingDealsAndSpacesATriadPairBelow) {
    GuardSetup setup("basic-triads", "below", 2);
    setup.scale = {0, 2, 4, 5, 7, 9, 11};
    setup.melody_at({60, 60});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{0, 4, 7}};
    // Under the melody the lower index takes the higher pitch, so slot 0 turns 50, 55 into 55, 50.
    // That 50 stays although it is no chord tone, because the gap asks for no further move. In
    // slot 1 both voices hold 55: 5 less is 50, and the chord tone below that is 48.
    auto voices = voices_at({{50, 55}, {55, 55}});
    output_adapter_placement_guard(voices, 2, setup.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{55, 50})) << "re-dealt; a gap of 5 is enough";
    EXPECT_EQ(pitches_at(voices, 1), (std::vector<double>{55, 48})) << "pushed 5 down, then to the chord tone 48";
}

TEST(PlacementGuard, WithoutScaleTheSlotOrderingMovesBySemitones) {
    GuardSetup setup("smooth-pop-chords", "both", 3);
    setup.melody_at({60});
    // An octave down, 62 lands on 50, the pitch the lowest voice already holds. Equal pitches
    // count as out of order too, so the lowest voice has to give way.
    auto voices = voices_at({{70}, {62}, {50}});
    output_adapter_placement_guard(voices, 3, setup.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{70, 50, 49}))
        << "62 drops an octave under the melody, then the lower neighbour steps one semitone under it";
}

TEST(PlacementGuard, NotesThatAreNotFiniteStay) {
    GuardSetup setup("basic-triads", "below", 2);
    setup.melody_at({60, 60});
    const double inf = std::numeric_limits<double>::infinity();
    // Comparisons with NaN are false and no octave shift brings an infinity into range, so such
    // notes have to bypass the moves.
    auto voices = voices_at({{std::nan(""), inf}, {-inf, 50}});
    output_adapter_placement_guard(voices, 2, setup.context());
    // NaN is unequal even to itself, so isnan is needed where EXPECT_EQ would fail.
    EXPECT_TRUE(std::isnan(voices[0].notes[0].pitch));
    EXPECT_EQ(voices[0].notes[1].pitch, inf);
    EXPECT_EQ(voices[1].notes[0].pitch, -inf);
}

TEST(PlacementGuard, NothingWithoutMelodyOrSide) {
    GuardSetup setup("basic-triads", "below", 1);
    // With a melody of 60 a below voice at 90 would be out of place, so an unchanged pitch shows
    // that the pass did nothing. The first call lacks a melody, the second a side.
    auto voices = voices_at({{90}});
    output_adapter_placement_guard(voices, 1, setup.context());
    EXPECT_EQ(voices[0].notes[0].pitch, 90);
    setup.melody_at({60});
    // The context carries the side both as a pointer and as side_kind. Both are cleared, on a
    // copy, so that neither can supply it.
    AdapterContext no_side = setup.context();
    no_side.side = nullptr;
    no_side.side_kind = Side::None;
    output_adapter_placement_guard(voices, 1, no_side);
    EXPECT_EQ(voices[0].notes[0].pitch, 90);
}

}  // namespace

namespace {

// Scattered voices under a mid-range melody: with room on both sides, every note ends on its side
// and, away from the ceilings, each side group is in order at every slot.
TEST(PlacementGuard, ScatteredVoicesEndOnTheirSideInOrder) {
    // The fixed seed repeats the same input on every run with one standard library; another
    // library's distributions may map it differently. Adding, removing or reordering a draw
    // changes the input of everything after it.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pitch(30, 88), tune(55, 75), voices_count(1, 4), pick(0, 5);
    const std::vector<std::string> styles{"basic-triads", "four-part-satb", "smooth-pop-chords",
                                          "quartal-voicings", "close-harmony", "simple-harmony-3rds"};
    const std::vector<std::string> sides{"below", "both", "above"};
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = static_cast<std::size_t>(voices_count(random));
        const std::string& side = sides[static_cast<std::size_t>(round) % 3];
        GuardSetup setup(styles[static_cast<std::size_t>(pick(random))], side, count);
        // Drawn pitches reach 88 and melodies 75, so these ceilings leave room over the melody and
        // keep the ceiling exceptions out of the test.
        setup.bounds.above_ceiling = 100;
        setup.bounds.below_ceiling = 96;
        // Sides repeat every 3 rounds and the scale every 2, so six rounds give each side both
        // with and without a scale.
        if (round % 2) setup.scale = {0, 2, 4, 5, 7, 9, 11};
        std::vector<double> melody;
        for (int i = 0; i < 6; ++i) melody.push_back(tune(random));
        setup.melody_at(melody);
        std::vector<std::vector<double>> lines(count);
        for (auto& line : lines) {
            for (int i = 0; i < 6; ++i) line.push_back(pitch(random));
        }
        auto voices = voices_at(lines);
        output_adapter_placement_guard(voices, count, setup.context());
        for (std::size_t v = 0; v < count; ++v) {
            // The expected side follows from the voice index and the bounds, not from where the
            // random pitch started.
            const bool above = !voice_is_below(setup.bounds, static_cast<double>(v));
            for (std::size_t i = 0; i < 6; ++i) {
                const double p = voices[v].notes[i].pitch;
                // The comparison is strict, so a unison with the melody fails on either side.
                EXPECT_TRUE(above ? p > melody[i] : p < melody[i])
                    << setup.style << " " << side << " voice " << v << " slot " << i << ": " << p << " against " << melody[i];
            }
        }
        for (std::size_t i = 0; i < 6; ++i) {
            for (std::size_t v = 1; v < count; ++v) {
                const bool upper = !voice_is_below(setup.bounds, static_cast<double>(v - 1));
                // Neighbours on opposite sides are skipped; the melody already separates them.
                if (upper != !voice_is_below(setup.bounds, static_cast<double>(v))) continue;
                const double a = voices[v - 1].notes[i].pitch, b = voices[v].notes[i].pitch;
                // Over the melody pitches rise with the index, under it they fall. Equal pitches
                // fail in both groups.
                EXPECT_TRUE(upper ? a < b : a > b) << setup.style << " " << side << " slot " << i << ": " << a << ", " << b;
            }
        }
    }
}

}  // namespace

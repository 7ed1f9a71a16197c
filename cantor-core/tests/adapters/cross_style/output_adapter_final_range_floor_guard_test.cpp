/*
 * Tests the pass that shifts notes by whole octaves into a band made of a floor, a raise limit and
 * a ceiling. The first test asks for the band directly, by style, side, voice count, voice index
 * and nearby melody pitch. The others run the pass on voices and follow single notes up or down.
 * They cover notes that no octave shift can place, the choice of the melody reference, and pitches
 * on which adding or taking 12 has no effect.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_final_range_floor_guard.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// Replaces the params of the setup's context with fixed registers, 40 being the floor that many of
// the upper voices get below. Take the context after the setup has its final melody, chords and
// bounds; the tests that change the setup call this again for each run.
AdapterContext range_context(const GuardSetup& setup) {
    AdapterContext c = setup.context();
    c.params = FinalRangeFloorGuardParams{.bass_register = 36.0, .upper_floor = 40.0, .upper_register = 96.0};
    return c;
}

TEST(FinalRangeFloorGuard, BandTable) {
    // An empty above keeps the setup's own split of voices between the sides, and an empty
    // reference means that no melody note is near.
    struct Case {
        std::string name;
        std::string style, side;
        std::size_t count;
        std::optional<double> above;
        std::size_t voice;
        std::optional<double> reference;
        RangeBand band;
    };
    // For a voice under the melody the raise limit is the reference less one, but at most 84: 52
    // gives 51, and 96 gives 84. The ceiling follows the melody only when that is high, as 96
    // gives 95 for one triad voice below. Counting two voices above turns the middle triad voice
    // into an upper one, so its band changes from 39 and 49 to 40 and 84.
    const std::vector<Case> cases = {
        {"one voice below at 52", "close-harmony", "below", 1, {}, 0, 52, {32, 51, 84}},
        {"one voice below at 61: the bass floor", "close-harmony", "below", 1, {}, 0, 61, {28, 60, 84}},
        {"triads below three, bass at 50", "basic-triads", "below", 3, {}, 2, 50, {27, 49, 84}},
        {"triads below three, top at 56", "basic-triads", "below", 3, {}, 0, 56, {40, 55, 84}},
        {"triads below four, inner at 45", "basic-triads", "below", 4, {}, 1, 45, {36, 44, 84}},
        {"quartal below three, middle at 47", "quartal-voicings", "below", 3, {}, 1, 47, {31, 46, 84}},
        {"quartal below three over 53: last row", "quartal-voicings", "below", 3, {}, 0, 54, {40, 53, 84}},
        {"triads both three, middle at 50", "basic-triads", "both", 3, {}, 1, 50, {39, 49, 84}},
        {"triads both three with two above: floor 40", "basic-triads", "both", 3, 2.0, 1, 50, {40, 84, 84}},
        {"triads both three, top over a melody of 94", "basic-triads", "both", 3, {}, 0, 94, {40, 84, 98}},
        {"triads below one under a melody of 96", "basic-triads", "below", 1, {}, 0, 96, {28, 84, 95}},
        {"thirds both two, lower voice", "simple-harmony-3rds", "both", 2, {}, 1, 90, {28, 84, 87}},
        {"quartal above one over 96", "quartal-voicings", "above", 1, {}, 0, 97, {40, 84, 108}},
        {"quartal below one under 90", "quartal-voicings", "below", 1, {}, 0, 90, {28, 84, 85}},
        {"without a melody the ceiling is the default", "basic-triads", "below", 1, {}, 0, std::nullopt, {40, 84, 84}},
    };
    for (const Case& c : cases) {
        GuardSetup setup(c.style, c.side, c.count);
        if (c.above) setup.set_above(*c.above);
        const RangeBand band = final_range_band(range_context(setup), c.count, c.voice, c.reference);
        EXPECT_EQ(band.floor, c.band.floor) << c.name;
        EXPECT_EQ(band.raise_limit, c.band.raise_limit) << c.name;
        EXPECT_EQ(band.ceiling, c.band.ceiling) << c.name;
    }
}

// 27 rises to 39 and stops there, still under the floor of 40, because 51 would pass the raise
// limit of 50. 100 falls through 88, 76, 64 and 52 to 40. A note may thus end outside the band
// when no octave of it fits. The pitch that is not a number fails both comparisons and stays.
TEST(FinalRangeFloorGuard, MovesByOctavesIntoTheBand) {
    GuardSetup setup("gospel-voicings", "below", 2);
    setup.melody_at({60, 60, 60, 60, 60, 60});
    setup.bounds.below_ceiling = 50;
    // Voice 0: floor 40, raise limit and ceiling 50.
    auto voices = voices_at({{40, 27, 100, 51, 50, std::nan("")}, {30, 30, 30, 30, 30, 30}});
    output_adapter_final_range_floor_guard(voices, 2, range_context(setup));
    EXPECT_EQ(voices[0].notes[0].pitch, 40) << "on the floor stays";
    EXPECT_EQ(voices[0].notes[1].pitch, 39) << "51 would pass the raise limit";
    EXPECT_EQ(voices[0].notes[2].pitch, 40) << "lowered octave by octave to the ceiling";
    EXPECT_EQ(voices[0].notes[3].pitch, 51) << "one octave down would pass under the floor";
    EXPECT_EQ(voices[0].notes[4].pitch, 50) << "on the ceiling stays";
    EXPECT_TRUE(std::isnan(voices[0].notes[5].pitch));
}

// 67 lies over the ceiling of 66 in all three runs. In the first it is the fifth of C, E, G and a
// fifth above the melody, so it may stay.
TEST(FinalRangeFloorGuard, SingleTriadVoiceAboveKeepsAConsonantChordTone) {
    GuardSetup setup("basic-triads", "above", 1);
    setup.scale = {0, 2, 4, 5, 7, 9, 11};
    setup.bounds.above_ceiling = 66;
    setup.melody_at({60});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}};
    auto kept = voices_at({{67}});
    output_adapter_final_range_floor_guard(kept, 1, range_context(setup));
    EXPECT_EQ(kept[0].notes[0].pitch, 67);
    // D, F, A does not hold G, so the exemption is gone. The octave down, 55, would fall under the
    // melody at 60, and the note stays for that reason instead.
    setup.chords = OptionalPitchClassLists{std::vector<double>{2, 5, 9}};
    auto lowered = voices_at({{67}});
    output_adapter_final_range_floor_guard(lowered, 1, range_context(setup));
    EXPECT_EQ(lowered[0].notes[0].pitch, 67) << "an octave down would put it under the melody";
    // The chord is still D, F, A. With the melody at 50 the lowered 55 remains above it, so the
    // move is allowed.
    setup.melody_at({50});
    auto far = voices_at({{67}});
    output_adapter_final_range_floor_guard(far, 1, range_context(setup));
    EXPECT_EQ(far[0].notes[0].pitch, 55) << "over a low melody the octave down stays above it";
}

TEST(FinalRangeFloorGuard, TheEarliestOfEquallyNearMelodyNotesIsTheReference) {
    GuardSetup setup("close-harmony", "below", 1);
    setup.melody = {note(61, 0), note(52, 2)};
    auto voices = voices_at({{}});
    // The note starts at 1, one beat from the melody note at 0 and one from that at 2. From 20 a
    // single octave gives 32, which is over the floor of 28 and under the limit of 60.
    voices[0].notes.push_back(note(20, 1));
    output_adapter_final_range_floor_guard(voices, 1, range_context(setup));
    EXPECT_EQ(voices[0].notes[0].pitch, 32) << "reference 61: floor 28, raise limit 60";
}

TEST(FinalRangeFloorGuard, UnboundedPitchesStayAndTheLoopsEnd) {
    GuardSetup setup("gospel-voicings", "below", 1);
    setup.melody_at({60, 60, 60});
    const double inf = std::numeric_limits<double>::infinity();
    // Adding 12 to minus infinity or taking it from infinity changes nothing. Near 1e18
    // neighbouring doubles lie 128 apart, so taking 12 rounds back to the same value. A loop that
    // waited only for the band to be reached would not end.
    auto voices = voices_at({{-inf, inf, 1e18}});
    output_adapter_final_range_floor_guard(voices, 1, range_context(setup));
    EXPECT_EQ(voices[0].notes[0].pitch, -inf);
    EXPECT_EQ(voices[0].notes[1].pitch, inf);
    EXPECT_EQ(voices[0].notes[2].pitch, 1e18);
}

}  // namespace

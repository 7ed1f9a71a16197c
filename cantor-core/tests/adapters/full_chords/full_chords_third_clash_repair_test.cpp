/*
 * Checks a repair that moves a chord third clashing with the melody on a strong beat to a root or
 * fifth. The fixture holds one melody note over a C major chord and reports where voice 0 ends;
 * further voices act just as obstacles.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/full_chords/full_chords_third_clash_repair.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

struct Fixture {
    std::string style = "basic-triads";
    std::vector<Note> melody;
    std::vector<double> roots{0};
    OptionalTexts qualities{std::string("major")};
    AdapterContext ctx;
    Fixture(double melody_pitch, double start) {
        melody = {Note{melody_pitch, start, 1, std::nullopt, std::nullopt}};
        set_style(ctx, style);
        ctx.melody = &melody;
        ctx.roots = &roots;
        ctx.qualities = &qualities;
    }
    double run(std::vector<double> pitches) {
        std::vector<Voice> voices;
        // The voices start together with the melody note, so changing the start moves both to
        // another beat.
        for (double p : pitches) voices.push_back(Voice{"v", {Note{p, melody[0].start, 1, std::nullopt, std::nullopt}}});
        full_chords_third_clash_repair(voices, voices.size(), ctx);
        return voices[0].notes[0].pitch;
    }
};

TEST(FullChordsThirdClashRepair, MovesTheThirdToTheNearestCleanRootOrFifth) {
    // 52 is the third, and 63 - 52 = 11 is the clash. The fifth at 55 is 3 away and the root at 48
    // is 4 away, so 55 wins.
    EXPECT_EQ(Fixture(63, 0).run({52}), 55);
    EXPECT_EQ(Fixture(63, 2).run({52}), 55);
}

TEST(FullChordsThirdClashRepair, LeavesWeakBeatsAndBlockedPositions) {
    EXPECT_EQ(Fixture(63, 1).run({52}), 52);    // beat 2 of the bar
    EXPECT_EQ(Fixture(63, 0.5).run({52}), 52);  // off the beat
    EXPECT_EQ(Fixture(64, 0).run({52}), 52);    // melody is a chord tone
    // Two other voices a semitone apart block every candidate.
    EXPECT_EQ(Fixture(63, 0).run({52, 40, 41}), 52);
}

TEST(FullChordsThirdClashRepair, FifthOfEachQuality) {
    EXPECT_EQ(triad_fifth_interval("augmented"), 8.0);
    EXPECT_EQ(triad_fifth_interval("minor"), 7.0);
    EXPECT_EQ(triad_fifth_interval("diminished"), 6.0);
    // A quality without a known triad fifth gives no value instead of falling back to 7.
    EXPECT_EQ(triad_fifth_interval("sus4"), std::nullopt);
}

}  // namespace

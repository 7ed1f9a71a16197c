#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_2v_both.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

// The chain hands which of voices 0 and 1 lies under the melody, and the default floor.
void codes(ContextHolder& h, bool below0, bool below1) {
    h.context.params = Quartal2vBothParams{.voice_below = {below0, below1}, .floor = 40.0};
}

TEST(QuartalTwoBothFinal, PairCostForbidsAndPrices) {
    const QuartalChordTones c_major{0.0, 7.0, {0, 4, 7}};
    // The lower voice at the melody; the upper one under it while a clean pitch above was on offer.
    EXPECT_TRUE(std::isinf(quartal_2v_both_pair_cost(79, 72, 72, true, 79, 67, c_major, nullptr)));
    EXPECT_TRUE(std::isinf(quartal_2v_both_pair_cost(70, 65, 72, true, 79, 67, c_major, nullptr)));
    EXPECT_TRUE(std::isfinite(quartal_2v_both_pair_cost(70, 65, 72, false, 79, 67, c_major, nullptr)));
    const std::vector<double> scale{0, 2, 4, 5, 9, 11};
    EXPECT_TRUE(std::isinf(quartal_2v_both_pair_cost(79, 67, 72, true, 79, 67, c_major, &scale)));  // no G in it
    // Fifth above and fourth below the melody, nothing moved: the melody's E is missing (+52), a
    // fourth below (-26), a chord tone close under the melody (-24), the chord's fifth in the bass
    // (-28), and the upper voice near the melody over a lower voice within 5 (+280).
    EXPECT_EQ(quartal_2v_both_pair_cost(79, 67, 72, true, 79, 67, c_major, nullptr), 254.0);
    // Moving the lower voice an octave down trades the close-bass charge for the octave-plus terms.
    EXPECT_DOUBLE_EQ(quartal_2v_both_pair_cost(79, 55, 72, true, 79, 67, c_major, nullptr),
                     14.0 * 5.0 + 1.15 * 12.0 + 52.0 - 26.0 + 96.0 - 14.0 + 160.0);
}

TEST(QuartalTwoBothFinal, TransitionCostTable) {
    struct Case {
        std::string name;
        QuartalPairOption from, to;
        double expected;
    };
    const std::vector<Case> cases = {
        {"static texture, melody holds", {79, 67, 72, false}, {79, 67, 72, false}, -16.0},
        {"whole texture moves with the melody", {79, 67, 72, false}, {81, 69, 74, false},
         2.0 + 1.18 * 2.0 - 16.0 + 320.0 + 520.0},
        {"octave leap in the upper voice", {79, 67, 72, false}, {91, 67, 72, false},
         12.0 + 210.0 + 18.0 + 140.0 + 150.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(quartal_2v_both_transition_cost(c.from, c.to), c.expected) << c.name;
}

TEST(QuartalTwoBothFinal, CleanVoicingOrSingleSlotStays) {
    struct Case {
        std::string name;
        std::vector<double> melody, upper, lower;
    };
    const std::vector<Case> cases = {
        {"no problem and no leap", {72, 74, 72}, {79, 79, 79}, {67, 67, 67}},
        {"a single slot, even with a clash", {72}, {73}, {71}},
    };
    for (const Case& c : cases) {
        ContextHolder h(c.melody, {{0.0, "I", {}}}, 2);
        codes(h, false, true);
        std::vector<Voice> voices{voice_of(c.upper), voice_of(c.lower)};
        const std::vector<Voice> before = voices;
        final_pass_quartal_2v_both(voices, 2, h.context);
        EXPECT_EQ(voices, before) << c.name;
    }
}

TEST(QuartalTwoBothFinal, ClashesAreSearchedAway) {
    ContextHolder h({72, 74, 76, 77}, {{0.0, "I", {}}, {2.0, "IV", {}}}, 2);
    codes(h, false, true);
    // The lower voice a semitone under the melody, the upper one at it; the extra lower note stays.
    std::vector<Voice> voices{voice_of({72, 74, 76, 77}), voice_of({71, 73, 75, 76, 50})};
    final_pass_quartal_2v_both(voices, 2, h.context);
    const std::vector<double> melody{72, 74, 76, 77};
    for (std::size_t i = 0; i < 4; ++i) {
        const double u = voices[0].notes[i].pitch, l = voices[1].notes[i].pitch, m = melody[i];
        EXPECT_GT(u, m) << i;
        EXPECT_LT(l, m) << i;
        const double k = std::fmod(m - l, 12.0);
        EXPECT_FALSE(m - l <= 8.0 && (k == 1.0 || k == 6.0 || k == 11.0)) << i;
    }
    EXPECT_EQ(voices[1].notes[4].pitch, 50);
}

TEST(QuartalTwoBothFinal, UpperVoiceUnderAHighMelodyLosesItsTritone) {
    // Nothing clean fits above 106 under the 108 limit, so the upper voice may stay under the
    // melody; the touch-up then leaves no semitone, tritone or major seventh there.
    ContextHolder h({106, 105, 106}, {{0.0, "I", {}}}, 2);
    codes(h, false, true);
    std::vector<Voice> voices{voice_of({100, 99, 100}), voice_of({84, 84, 84})};
    final_pass_quartal_2v_both(voices, 2, h.context);
    const std::vector<double> melody{106, 105, 106};
    for (std::size_t i = 0; i < 3; ++i) {
        const double u = voices[0].notes[i].pitch, l = voices[1].notes[i].pitch, m = melody[i];
        EXPECT_LT(l, u) << i;
        if (u <= m) {
            const double k = std::fmod(m - u, 12.0);
            EXPECT_FALSE(m - u <= 12.0 && (k == 1.0 || k == 6.0 || k == 11.0)) << i << " upper " << u;
        }
    }
}

}  // namespace

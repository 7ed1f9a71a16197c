/*
 * Checks the placing of two voices under a melody. A pair is written upper voice first, and the
 * tests follow it from candidate pairs and anchor pairs through its cost in one slot, its cost of
 * moving to the next and its drop under a ceiling. The last test runs the style fixture and
 * requires both voices to stay under the melody within a fixed range.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

const SixthsBelowBounds kOpen{84, 40, 28, std::nullopt};

TEST(SixthsBelowPairCosts, PairCostTable) {
    struct Case {
        const char* name;
        BelowPair pair;
        List chord;
        double t;
        bool anchored;
        double expected;
    };
    // Under melody 72 the octave pair lies 9 and 21 down. Time matters: beat 2 earns 8 more than
    // beat 1 or 3. The last two rows differ only in the anchor flag, which replaces 5000 + 2600 by
    // 220, so 192 stands against 7572 for the same pitches.
    const std::vector<Case> cases = {
        {"octave pair off the beat", {63, 51}, {3, 7, 10}, 1.0, false, -50},
        {"octave pair on beat 2", {63, 51}, {3, 7, 10}, 2.0, false, -58},
        {"octave pair on beat 3", {63, 51}, {3, 7, 10}, 3.0, false, -50},
        {"anchored triad shape", {64, 60}, {0, 4, 8}, 1.0, true, 220 - 28},
        {"the same shape without the anchor", {64, 60}, {0, 4, 8}, 1.0, false, 5000 + 2600 - 28},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sixths_below_pair_cost(kOpen, c.pair, c.pair, 72, c.chord, c.t, c.anchored), c.expected) << c.name;
    // Here the second voice is above the first, and in the next line the first voice is on the
    // melody; both are forbidden outright rather than just made dear.
    EXPECT_TRUE(std::isinf(sixths_below_pair_cost(kOpen, {60, 63}, {60, 63}, 72, {}, 0, false)));
    EXPECT_TRUE(std::isinf(sixths_below_pair_cost(kOpen, {72, 60}, {72, 60}, 72, {}, 0, false)));

    const ChordPitchClassesAtTime none;
    // Both pairs lie 22 and 25 under their melody with a gap of 3, and the chord is empty. Only
    // the absolute height differs, by 6 semitones, so these bounds show that a narrow gap costs
    // more in the low register.
    const double close = sixths_below_local_pair_cost(kOpen, {50, 47}, {50, 47}, 72, none, 1);
    const double open = sixths_below_local_pair_cost(kOpen, {56, 53}, {56, 53}, 78, none, 1);
    EXPECT_GT(close, 1700 + 620);
    EXPECT_LT(open, 1700);
    const std::vector<std::pair<double, double>> leaps = {{9, 8.1}, {11, 231.9}, {12, 604.8}};
    for (const auto& [d, cost] : leaps) EXPECT_NEAR(sixths_below_leap_cost(d), cost, 1e-9) << d;
    // Each voice's leap is weighted, 0.95 for the upper and 1.15 for the lower, before the joint
    // surcharge. Two octave leaps add 220; with the lower voice moving 11 instead of 12 the
    // surcharge is 100.
    EXPECT_NEAR(sixths_below_transition_cost({63, 51}, {75, 63}), 0.95 * 604.8 + 1.15 * 604.8 + 220, 1e-9);
    EXPECT_NEAR(sixths_below_transition_cost({63, 51}, {75, 62}), 0.95 * 604.8 + 1.15 * 231.9 + 100, 1e-9);
}

TEST(SixthsBelowPairCandidates, OctavePairsTriadsAndAnchors) {
    // The sixths under 60 are 52 and 51, each doubled an octave lower, and the current pair comes
    // last. 51 is listed although its class 3 is not in the chord.
    const auto [pairs, anchored] = sixths_below_pair_candidates(kOpen, {55, 43}, 60, {0, 4, 7}, 0, std::nullopt);
    EXPECT_FALSE(anchored);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs.back(), (BelowPair{55, 43}));
    EXPECT_TRUE(std::find(pairs.begin(), pairs.end(), BelowPair{52, 40}) != pairs.end());
    EXPECT_TRUE(std::find(pairs.begin(), pairs.end(), BelowPair{51, 39}) != pairs.end());

    SixthsBelowBounds no_e = kOpen;
    // Neither class 4 nor class 3 is in this scale, so both sixths drop out and the current pair
    // remains as the fallback.
    no_e.scale = List{0, 2, 5, 7, 9, 11};
    const auto [alone, flag] = sixths_below_pair_candidates(no_e, {55, 43}, 60, {0, 4, 7}, 0, std::nullopt);
    EXPECT_EQ(alone, (std::vector<BelowPair>{{55, 43}}));
    EXPECT_FALSE(flag);

    // The triad target fixes the upper voice 9 under the melody, at 51. The lower voice then takes
    // a chord tone beneath it: 48 from the first chord, 47 from the second.
    const std::optional<WideSixthsTarget> triad = WideSixthsTarget{WideSixthsAnchoredTriad{Side::Below, 3, 9}};
    EXPECT_EQ(sixths_below_anchor_pair(kOpen, 60, {0, 3, 7}, triad), (BelowPair{51, 48}));
    EXPECT_EQ(sixths_below_anchor_pair(kOpen, 60, {3, 8, 11}, triad), (BelowPair{51, 47}));
    EXPECT_FALSE(sixths_below_anchor_pair(kOpen, 60, {0, 3, 7}, std::nullopt));
}

TEST(SixthsBelowPairCandidates, VoiceListsFallBackToTheOwnPitch) {
    SixthsBelowBounds none_in = kOpen;
    // No whole-numbered pitch has class 0.5, so nothing passes the scale. The own pitch 90 comes
    // back even though it is over both the melody and the ceiling.
    none_in.scale = List{0.5};
    ChordPitchClassesAtTime chord;
    chord.class_list = {0, 4, 7};
    EXPECT_EQ(sixths_below_voice_candidates(none_in, true, 90, 72, chord), (List{90}));
    const List upper = sixths_below_voice_candidates(kOpen, true, 64, 72, chord);
    ASSERT_FALSE(upper.empty());
    EXPECT_EQ(upper[0], 64);
    EXPECT_LE(upper.size(), 16u);
}

TEST(SixthsBelowCeiling, OctavesInOneStepAndNonFiniteValuesLeaveTheSlot) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(lower_pair_under_ceiling({90, 78}, 84), (BelowPair{78, 66}));
    // 110 is 26 over the ceiling, which takes three octaves: 110 - 36 = 74. Both voices drop by
    // the same amount, so their spacing holds.
    EXPECT_EQ(lower_pair_under_ceiling({110, 98}, 84), (BelowPair{74, 62}));
    EXPECT_EQ(lower_pair_under_ceiling({70, 58}, 84), (BelowPair{70, 58}));
    EXPECT_FALSE(lower_pair_under_ceiling({90, 78}, std::nan("")));
    // No number of octaves gets under minus infinity, so the result must be empty instead of an
    // endless search.
    EXPECT_FALSE(lower_pair_under_ceiling({90, 78}, -inf));
    EXPECT_FALSE(lower_pair_under_ceiling({inf, 78}, 84));
    EXPECT_FALSE(lower_pair_under_ceiling({90, std::nan("")}, 84));
}

TEST(SixthsBelowPass, OnTheChainBothVoicesStayUnderTheMelody) {
    const FixtureFindings found = run_style_fixture(
        {"simple-harmony-6ths", 2, "below", std::nullopt},
        [](const StyleCase&, const FixtureMelody& tune, const GenerateFullResponse& a) -> std::optional<std::string> {
            for (const Voice& v : a.output.voices) {
                for (const Note& n : v.notes) {
                    // The range is checked for every note, while the melody comparison needs an
                    // equal start. Touching the melody counts as a fault too.
                    if (n.pitch > 108 || n.pitch < 28) return "outside 28..108";
                    for (const Note& m : tune.notes) {
                        if (m.start == n.start && n.pitch >= m.pitch) return "at or over the melody at " + std::to_string(n.start);
                    }
                }
            }
            return std::nullopt;
        });
    for (const std::string& fault : found.faults) ADD_FAILURE() << fault;
}

}  // namespace

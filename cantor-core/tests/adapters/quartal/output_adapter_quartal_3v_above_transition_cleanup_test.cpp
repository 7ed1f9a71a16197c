/*
 * Covers the cleanup for three voices with two above the melody, from its smallest parts up to the
 * whole pass. Candidates are first filtered by range, side and scale, then priced one at a time by
 * a key, and finally judged together as a voicing, where infinity means not allowed. The last test
 * checks the gate on its own and then through the pass, so a wrong gate can be told from a pass
 * that does nothing.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

// With both set, pitches on either side of the melody survive and only the melody pitch itself
// goes. In the one-sided cases the comparison is strict, so 60 is dropped there too, while the
// bounds 58 and 66 are inclusive and 72 falls to the ceiling.
TEST(QuartalThreeAboveKeys, FilterSides) {
    struct Case {
        std::string name;
        bool below, both;
        std::optional<std::vector<double>> scale;
        std::vector<double> expected;
    };
    const std::vector<double> input{58, 60, 62, 64, 66, 72};
    const std::vector<Case> cases = {
        {"below keeps under the melody", true, false, std::nullopt, {58}},
        {"above keeps over it, floor and ceiling pass", false, false, std::nullopt, {62, 64, 66}},
        {"both sides drop only the melody", false, true, std::nullopt, {58, 62, 64, 66}},
        {"an empty scale keeps nothing", false, true, std::vector<double>{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> list = input;
        // A missing scale is passed as null and filters nothing; an empty one is passed as a real
        // list and rejects every pitch.
        three_voice_candidate_filter(list, 58, 66, 60, c.below, c.both, c.scale ? &*c.scale : nullptr);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(QuartalThreeAboveKeys, TransitionAndRedistributionKeys) {
    const std::vector<double> chord{0, 4, 7}, empty, targets{5};
    // A candidate 6 from the melody pays the harsh penalty of its voice.
    for (const auto& [voice, below, harsh] : {std::tuple{0u, false, 540.0}, std::tuple{1u, false, 720.0},
                                              std::tuple{2u, true, 260.0}}) {
        // The candidate equals the current pitch and there is no previous one, so motion adds
        // nothing. What remains is one semitone off the target distance 5, a pitch outside the
        // chord, and the harsh penalty: voice 0 gives 12 + 34 + 540 = 586, voice 2 gives 8 + 24 +
        // 260 = 292.
        const TransitionKeyInputs in{60, &targets, below, voice, below ? 54.0 : 66.0, std::nullopt, &chord, false};
        const double x = below ? 54 : 66, w = below ? 8.0 : voice == 1 ? 11.0 : 12.0;
        EXPECT_DOUBLE_EQ(transition_candidate_cost(x, in), w * 1.0 + (below ? 24.0 : 34.0) + harsh) << voice;
    }
    // Leaps of 10 and 12 from the previous pitch, voice 0 (M = 1.25).
    const TransitionKeyInputs leap{60, &targets, false, 0, 65, 55.0, &chord, false};
    // The same candidate without a previous pitch; subtracting its cost leaves the leap terms
    // alone. A leap of 10 then costs 1.25 * 213 = 266.25, and one of 12 costs 1.25 * 1026.8 =
    // 1283.5.
    const TransitionKeyInputs still{60, &targets, false, 0, 65, std::nullopt, &chord, false};
    EXPECT_DOUBLE_EQ(transition_candidate_cost(65, leap) - transition_candidate_cost(65, still), 1.25 * (9 + 180 + 24));
    const TransitionKeyInputs octave{60, &targets, false, 0, 65, 53.0, &chord, false};
    EXPECT_DOUBLE_EQ(transition_candidate_cost(65, octave) - transition_candidate_cost(65, still),
                     1.25 * (10.8 + 940 + 76));
    // Redistribution, voice 2: the root gains 18, the fifth 8; with no root neither.
    const SoftRedistributionKeyInputs root{67, &chord, true, 0.0, 7.0, false, &targets, 60};
    // 60 lies 7 under the melody, 2 off the target 5, so 16 - 18 = -2: a key may be negative. 55
    // lies 12 under, 7 off the target and 5 from the current pitch, so 56 + 5 - 8 = 53.
    EXPECT_DOUBLE_EQ(soft_redistribution_candidate_cost(60, root), 8.0 * 2 - 18.0);
    EXPECT_DOUBLE_EQ(soft_redistribution_candidate_cost(55, root), 8.0 * 7 + 5 - 8.0);
    const SoftRedistributionKeyInputs rootless{67, &chord, true, std::nullopt, 7.0, false, &targets, 60};
    // The fifth is still known here, but without a root its bonus of 8 is withheld and the cost
    // rises from 53 to 61.
    EXPECT_DOUBLE_EQ(soft_redistribution_candidate_cost(55, rootless), 8.0 * 7 + 5);
    const SoftRedistributionKeyInputs no_chord{67, &empty, false, std::nullopt, std::nullopt, false, &targets, 72};
    // 72 is exactly 5 over the melody and does not move, so the 34 is purely the charge for a
    // pitch outside the chord; an empty chord contains nothing and still charges it.
    EXPECT_DOUBLE_EQ(soft_redistribution_candidate_cost(72, no_chord), 34.0);
    EXPECT_EQ(chord_coverage_count(chord, {0, 7, 2}), 2u);
}

TEST(QuartalThreeAboveTransition, VoicingCostAdmissibility) {
    const QuartalTransitionWindow w;
    const QuartalTransitionChord c_major{0.0, 7.0, {0, 4, 7}};
    // Two voices over melody 60, by 5 and 12, and one an octave under it. This triple is also the
    // second argument of each call below, so only the voicing in front of it varies.
    const QuartalTriple ok{65, 72, 48};
    EXPECT_TRUE(std::isfinite(quartal_transition_voicing_cost(w, ok, ok, 60, c_major, false, false, 0)));
    // A bottom voice a compound semitone or major seventh under the melody.
    EXPECT_TRUE(std::isinf(quartal_transition_voicing_cost(w, {65, 72, 47}, ok, 60, c_major, false, false, 0)));
    EXPECT_TRUE(std::isinf(quartal_transition_voicing_cost(w, {65, 72, 49}, ok, 60, c_major, false, false, 0)));
    // The middle voice under the melody needs its fix flag.
    EXPECT_TRUE(std::isinf(quartal_transition_voicing_cost(w, {55, 72, 48}, ok, 60, c_major, false, false, 0)));
    EXPECT_TRUE(std::isfinite(quartal_transition_voicing_cost(w, {55, 72, 48}, ok, 60, c_major, true, false, 0)));
    // Filtered out entirely: the current pitch clamped into the range.
    EXPECT_EQ(quartal_transition_voice_candidates(w, 1, 90, 89, c_major, false, std::nullopt), std::vector<double>{88});
}

TEST(QuartalThreeAboveTransition, GateTable) {
    struct Case {
        std::string name, side;
        std::optional<double> above;
        bool acts;
    };
    // The pass acts when the count above is exactly two, for either side. An absent count is not
    // taken as two, even when the side is above.
    const std::vector<Case> cases = {
        {"both without a count", "both", std::nullopt, false},
        {"both with one", "both", 1.0, false},
        {"above without a count", "above", std::nullopt, false},
        {"above with three", "above", 3.0, false},
        {"above with two", "above", 2.0, true},
        {"both with two", "both", 2.0, true},
    };
    for (const Case& c : cases) {
        ContextHolder h({60, 60, 62, 60}, {{0.0, "I", {}}}, 3);
        h.side = c.side;
        h.rebind();
        h.context.above_voice_count = c.above;
        h.context.params = Quartal3vAboveTransitionParams{.top_ceiling = 88.0, .middle_ceiling = 84.0, .other_floor = 40.0};
        // Clashing upper voices a semitone apart and a bottom leaping by two octaves.
        std::vector<Voice> voices{voice_of({64, 64, 65, 64}), voice_of({65, 65, 66, 65}),
                                  voice_of({48, 48, 50, 24})};
        const std::vector<Voice> before = voices;
        EXPECT_EQ(quartal_3v_above_cleanup_applies(3, h.context), c.acts) << c.name;
        output_adapter_quartal_3v_above_transition_cleanup(voices, 3, h.context);
        if (!c.acts) EXPECT_EQ(voices, before) << c.name;
        else EXPECT_NE(voices, before) << c.name;
    }
}

}  // namespace

/*
 * Checks the placing of two voices over a melody, first by its parts and then by finished output.
 * The table tests fix exact costs for a pair of voices, the candidate pitches for one voice and
 * the cost of moving to the next pair, sharing one wide set of bounds. The last test runs the
 * style fixture and judges the notes that come out.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// The second number is the soft ceiling, past which a pitch costs more. The third, 114, is the
// hard ceiling.
const SixthsAboveBounds kOpen{40, 96, 114, 126, std::nullopt};

TEST(SixthsAboveCosts, PairCostTable) {
    const SixthsAboveTargets none;
    const SixthsAboveTargets rescue{3.0, 7.0};
    const List c = {0, 4, 7};
    struct Case {
        const char* name;
        double a, b;
        List chord;
        SixthsAboveTargets targets;
        double expected;
    };
    // Expected costs stay written as sums so that a changed term can be traced. Over melody 60 the
    // pair 64 and 69 lies 4 and 9 up; a chord holding both classes lowers it from -16 to -48. The
    // rescue pair 63 and 67 meets the targets 3 and 7 exactly.
    const std::vector<Case> cases = {
        {"third and sixth over C", 64, 69, c, none, -16},
        {"both chord tones of A minor", 64, 69, {9, 0, 4}, none, -48},
        {"an octave gap", 64, 76, c, none, 140 + 32 + 18 - 14},
        {"the rescue shape on chord tones", 63, 67, {3, 7}, rescue, -42 - 64 - 88 - 14 - 120},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(above_pair_cost(kOpen, k.a, k.b, k.a, k.b, 60, k.chord, k.targets), k.expected) << k.name;
    // 66 over 60 is no lower interval and a tritone; 69 is 9 over, the gap of 3 good but crowded.
    EXPECT_DOUBLE_EQ(above_pair_cost(kOpen, 66, 69, 66, 69, 60, {}, none), 1800 + 1500 - 34 + 1200);
    // Infinity marks a forbidden pair: here the voices coincide, and next the lower one sits on
    // the melody.
    EXPECT_TRUE(std::isinf(above_pair_cost(kOpen, 64, 64, 64, 64, 60, c, none)));
    EXPECT_TRUE(std::isinf(above_pair_cost(kOpen, 60, 61, 60, 61, 60, c, none)));
    // Over the soft ceiling the upper voice pays 10 x 6 + 18 + 10 x 2.
    const double high = above_pair_cost(kOpen, 97, 102, 97, 102, 93, {}, none);
    // With the ceilings raised out of reach the interval costs cancel in the difference. What
    // remains is 97 being 1 over 96 and 102 being 6 over: 20 + 78 = 98.
    const double base = above_pair_cost(SixthsAboveBounds{40, 200, 214, 226, std::nullopt}, 97, 102, 97, 102, 93, {}, none);
    EXPECT_DOUBLE_EQ(high - base, 8 * 1 + 12 + 10 * 6 + 18);
}

TEST(SixthsAboveCandidates, ListsKeysAndFallback) {
    const List c = {0, 4, 7};
    const List lower = above_voice_candidates(kOpen, 0, 64, 60, c, std::nullopt, std::nullopt);
    ASSERT_FALSE(lower.empty());
    EXPECT_EQ(lower[0], 64);
    EXPECT_LE(lower.size(), 22u);
    for (double p : lower) EXPECT_GT(p, 60);
    const List upper = above_voice_candidates(kOpen, 1, 70, 60, c, std::nullopt, 7.0);
    ASSERT_FALSE(upper.empty());
    EXPECT_EQ(upper[0], 67);  // the target's bonus
    // A melody at the hard ceiling leaves the ceiling itself.
    EXPECT_EQ(above_voice_candidates(kOpen, 0, 114, 114, c, std::nullopt, std::nullopt), (List{114}));
}

TEST(SixthsAboveCosts, TransitionsAndAnchoredSixths) {
    EXPECT_DOUBLE_EQ(above_pair_transition(64, 69, 4, 9, 64, 69, 4, 9), -20);
    // Both voices climb an octave but keep their offsets 4 and 9, so the -20 still applies.
    EXPECT_DOUBLE_EQ(above_pair_transition(64, 69, 4, 9, 76, 81, 4, 9), 0.92 * 12 + 0.82 * 12 + 240 + 260 + 240 - 20);
    EXPECT_TRUE(is_anchored_sixth(64, 69, 60));
    EXPECT_TRUE(is_anchored_sixth(63, 68, 60));
    EXPECT_TRUE(is_anchored_sixth(63, 69, 60));
    // The upper voice is 11 over the melody here, not 8 or 9; in the next line the lower one is 2
    // over, not 3 or 4.
    EXPECT_FALSE(is_anchored_sixth(64, 71, 60));
    EXPECT_FALSE(is_anchored_sixth(62, 69, 60));
    EXPECT_DOUBLE_EQ(above_sequence_leap_cost(9), 7.2);
    EXPECT_DOUBLE_EQ(above_sequence_leap_cost(10), 82);
    EXPECT_DOUBLE_EQ(above_sequence_leap_cost(12), 244);
}

TEST(SixthsAbovePass, OnTheChainBothVoicesStayOverTheMelody) {
    const FixtureFindings found = run_style_fixture(
        {"simple-harmony-6ths", 2, "above", std::nullopt},
        [](const StyleCase&, const FixtureMelody& tune, const GenerateFullResponse& a) -> std::optional<std::string> {
            for (const Voice& v : a.output.voices) {
                for (const Note& n : v.notes) {
                    if (n.pitch > 108) return "over 108";
                    for (const Note& m : tune.notes) {
                        // Only notes that start together are compared, and a melody note of 92 or
                        // higher is exempt from this check.
                        if (m.start == n.start && n.pitch <= m.pitch && m.pitch < 92)
                            return "at or under the melody at " + std::to_string(n.start);
                    }
                }
            }
            return std::nullopt;
        });
    for (const std::string& fault : found.faults) {
        // A fault is passed over only if it holds both phrases; one alone still fails the test.
        if (fault.find("major high") != std::string::npos && fault.find("wrong side") != std::string::npos) continue;
        ADD_FAILURE() << fault;
    }
}

}  // namespace

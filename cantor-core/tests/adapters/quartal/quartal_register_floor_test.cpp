/*
 * Tests two pure pricing aids as tables: the lowest pitch a voice may use given the melody, and
 * the cost of a candidate above the melody. The floor is looked up by side, number of lower voices
 * and rank among them; the pair variant first works out from counts or flags whether a voice
 * belongs to the lower group. Outside the low register the result falls back to a default or to a
 * floor based on the bass.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/quartal_above_candidate_cost.hpp"
#include "engine/adapters/quartal/quartal_register_floor.hpp"

namespace {

using namespace cantor::engine;

TEST(QuartalRegisterFloor, Table) {
    const double nan = std::nan("");
    struct Case {
        std::string name;
        Side side;
        double count, rank, melody, bass;
        double expected;
    };
    // Each melody limit is tested on both sides, such as 52 and 53 for the second of a pair. Past
    // the limit that voice takes the larger of the bass floor and 31: 28 gives 31, 40 gives 40. A
    // NaN melody meets no limit and lands in the same place as a high one.
    const std::vector<Case> cases = {
        {"three lower, melody 45, first", Side::Below, 3, 0, 45, 28, 33},
        {"three lower, melody 45, second", Side::Below, 3, 1, 45, 28, 30},
        {"three lower, melody 45, third", Side::Below, 3, 2, 45, 28, 26},
        {"three lower, melody 55, third", Side::Below, 3, 2, 55, 28, 30},
        {"three lower, melody 56, first: default", Side::Below, 3, 0, 56, 28, 40},
        {"three lower, melody 56, third: bass floor", Side::Below, 3, 2, 56, 28, 28},
        {"pair, first, melody 47", Side::Below, 2, 0, 47, 28, 36},
        {"pair, first, melody 48: default", Side::Below, 2, 0, 48, 28, 40},
        {"pair, second, melody 52", Side::Below, 2, 1, 52, 28, 31},
        {"pair, second, melody 53, bass 28: raised to 31", Side::Below, 2, 1, 53, 28, 31},
        {"pair, second, melody 53, bass 40", Side::Below, 2, 1, 53, 40, 40},
        {"single, both, melody 64: raised bass floor", Side::Both, 1, 0, 64, 28, 31},
        {"single, both, melody 65: default", Side::Both, 1, 0, 65, 28, 40},
        {"single, below, melody 53: default", Side::Below, 1, 0, 53, 28, 40},
        {"NaN melody, three lower, first: default", Side::Below, 3, 0, nan, 28, 40},
        {"NaN melody, three lower, third: bass", Side::Below, 3, 2, nan, 28, 28},
        {"NaN melody, pair, second: raised bass", Side::Below, 2, 1, nan, 28, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quartal_register_floor(QuartalFloorQuery{c.side, c.count, c.rank, c.melody, c.bass, 40}), c.expected)
            << c.name;
    }
    // A NaN bass must come through and not be hidden by the minimum of 31. It needs isnan because
    // NaN never compares equal, even to itself.
    EXPECT_TRUE(std::isnan(quartal_register_floor(QuartalFloorQuery{Side::Below, 2, 1, 60, nan, 40})));
}

TEST(QuartalRegisterFloor, PairFloor) {
    // One of three voices is above the melody, so voices 1 and 2 form the lower pair and voice 2
    // has rank 1. Melody 50 is within its limit of 52, which gives 31.
    QuartalPairFloor p{1.0, Side::Both, 3, 2, std::nullopt, 50, 28, 40, true};
    EXPECT_EQ(quartal_pair_floor(p), 31) << "voice 2 is the second of a lower pair";
    p.voice_index = 1;
    EXPECT_EQ(quartal_pair_floor(p), 40) << "voice 1 leads the pair; melody 50 is above 47";
    p.melody_pitch = 47;
    EXPECT_EQ(quartal_pair_floor(p), 36);
    // The melody is still 47, low enough to give the leader of the pair 36, so the 40 here comes
    // from the position of the voice alone.
    p.voice_index = 0;
    EXPECT_EQ(quartal_pair_floor(p), 40) << "the voice above the melody keeps the default";
    p.low_register_rule = false;
    p.voice_index = 2;
    EXPECT_EQ(quartal_pair_floor(p), 40) << "rule off";
    QuartalPairFloor above{std::nullopt, Side::Above, 2, 1, std::nullopt, 40, 28, 40, true};
    EXPECT_EQ(quartal_pair_floor(above), 40) << "no voice lies lower";
    // The flags outrank the side: voice 1 is marked as lower although the side says above. The
    // list needs one flag per voice, here two; with a different length the side decides again.
    QuartalPairFloor flagged{std::nullopt, Side::Above, 2, 1, std::vector<bool>{false, true}, 40, 28, 40, true};
    EXPECT_EQ(quartal_pair_floor(flagged), 31) << "a flag list of the right length is used";
    flagged.lower_flags = std::vector<bool>{true};
    EXPECT_EQ(quartal_pair_floor(flagged), 40) << "one of the wrong length is ignored";
}

TEST(QuartalAboveCandidateCost, Table) {
    const std::vector<double> c{0, 4, 7};
    // 79 is a chord tone 12 away from the current 67 and costs just that motion. 77 moves 10 and
    // pays 14 more; its class 5 is outside the chord.
    const std::vector<std::pair<double, double>> cases = {{79, 12},  {77, 24},  {73, 1040}, {74, 301},
                                                          {78, 865}, {82, 129}, {84, 97},   {85, 172},
                                                          {77.5, 84.5}, {72, 1685}, {66, 2455}};
    for (auto [x, cost] : cases) EXPECT_EQ(quartal_above_candidate_cost(72, 67, false, c, x), cost) << x;
    // The flag lifts a charge of 1600 from candidates at or under the melody: 72 drops from 1685
    // to 85, and 66 from 2455 to 855.
    EXPECT_EQ(quartal_above_candidate_cost(72, 67, true, c, 72), 85);
    EXPECT_EQ(quartal_above_candidate_cost(72, 67, true, c, 66), 855);
    EXPECT_EQ(quartal_above_candidate_cost(72, 67, true, c, 60), 87);
    EXPECT_EQ(quartal_above_candidate_cost(84, 84, true, {}, 88), 184);
    // With no chord given there is no charge for missing it, so 89 costs only its motion of 5.
    EXPECT_EQ(quartal_above_candidate_cost(84, 84, true, {}, 89), 5);
    EXPECT_EQ(quartal_above_candidate_cost(84, 84, true, {}, 84), 220);
    EXPECT_EQ(quartal_above_candidate_cost(84, 84, false, {}, 84), 1820);
}

}  // namespace

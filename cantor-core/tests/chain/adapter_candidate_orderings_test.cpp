/*
 * Checks the costs that rank candidate pitches and the sort that puts the cheapest first while
 * ties keep their order. Expected costs are written as sums of separate terms, so a changed weight
 * can be traced to its term. The capture structs hold the context that a cost function reads
 * beside the candidate.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_candidate_orderings.hpp"

namespace {

using namespace cantor::engine;

TEST(AdapterCandidateOrderings, StableAndNanNeutral) {
    std::vector<int> items{0, 1, 2, 3, 4};
    const std::vector<double> cost{5, 1, 5, std::nan(""), 1};
    // The list holds indices into cost. Indices 1 and 4 tie at the lowest cost, and 1 came first,
    // so it must lead despite the NaN at index 3.
    stable_order_by_cost(items, [&](int i) { return cost[i]; });
    // NaN neither lower nor higher: it stays among its neighbours without disturbing ties.
    EXPECT_EQ(items.front(), 1);
    std::vector<int> ties{3, 1, 2};
    stable_order_by_cost(ties, [](int) { return 7.0; });
    EXPECT_EQ(ties, (std::vector<int>{3, 1, 2}));
    // An infinite cost sends a candidate to the back; it is not removed from the list.
    std::vector<double> inadmissible{std::numeric_limits<double>::infinity(), 2.0};
    stable_order_by_cost(inadmissible, [](double x) { return x; });
    EXPECT_EQ(inadmissible.back(), std::numeric_limits<double>::infinity());
}

TEST(AdapterCandidateOrderings, CostEdgeCases) {
    // Above the ceiling and not a chord tone: 18 per semitone over it + 120, and 52 more.
    NearestConsonantCapture consonant{60, 64, 70, std::vector<double>{0, 4, 7}};
    // 73 lies 3 over the ceiling of 70, hence 3 * 18, and its class 1 is not among 0, 4 and 7,
    // hence the 52.
    EXPECT_DOUBLE_EQ(nearest_consonant_interval_distance(consonant, 73), 9 * 1 + 9 + 3 * 18 + 120 + 52);

    RegisterOrderCapture reg{60, 60, false, 0, true, {0, 4, 7}};
    const double up = register_candidate_order_cost(reg, 62), down = register_candidate_order_cost(reg, 58);
    // Both costs were taken before the flag changes, so terms that do not depend on it cancel out
    // in the differences.
    reg.bright = false;
    EXPECT_DOUBLE_EQ(up - register_candidate_order_cost(reg, 62), 90 + 8 * (2 - 1));  // list 4,5,.. vs 3,4,..
    EXPECT_DOUBLE_EQ(down - register_candidate_order_cost(reg, 58), 150 + 8 * (2 - 1));

    SmoothPopThreeVoiceAboveCapture three{60, 0, 60, false, true};
    EXPECT_DOUBLE_EQ(smooth_pop_three_voice_above_candidate_order(three, 62), 2 + 9 * 2 + 90);
    EXPECT_DOUBLE_EQ(smooth_pop_three_voice_above_candidate_order(three, 58), 2 + 9 * 2 + 120);

    Close3vBelowCapture close{72, 2, 60, false, std::nullopt};
    EXPECT_DOUBLE_EQ(close_3v_below_candidate_order(close, 58), 2 + 10 * 0);  // 14 below the melody
}

TEST(AdapterCandidateOrderings, PairMotionFallsBackToThePairCost) {
    // This cost returns the first pitch, which makes the fallback visible: 69 and 71 are equally
    // far from 70, so the lower one wins.
    const PairCostFn cost = [](const PitchPair& p) { return p.first; };
    LeapCostTable curve;
    curve.default_rate = 1.0;
    const PitchPair current{72, 60};
    // The first pair has the lower pair cost, 71 against 72, yet it moves by 1 while the second
    // stays put. Motion decides before cost.
    EXPECT_TRUE(thirds_both_pair_motion_order(cost, curve, current, {71, 60}, {72, 60}) == false);
    EXPECT_TRUE(thirds_both_pair_motion_order(cost, curve, current, {72, 60}, {74, 60}));
    EXPECT_TRUE(thirds_both_pair_motion_order(cost, curve, {70, 60}, {69, 60}, {71, 60}));  // equal motion
}

TEST(AdapterCandidateOrderings, LeapShapes) {
    EXPECT_DOUBLE_EQ(leap_shape_cost(1, 5), 4.5);
    EXPECT_DOUBLE_EQ(leap_shape_cost(1, 12), 0.9 * 12 + 980 + 66);
    EXPECT_DOUBLE_EQ(leap_shape_cost(2, 10), 8 + 220 + 32);
}

}  // namespace

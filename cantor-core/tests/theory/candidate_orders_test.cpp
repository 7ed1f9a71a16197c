/*
 * Checks the orders, filters and existence tests for candidate pitches on small lists with
 * hand-worked results. Several inputs hold ties on purpose, so the expected lists also fix that
 * equal candidates keep their input order.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/candidate_orders.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TEST(CandidateOrders, IntervalTargetMotion) {
    EXPECT_EQ(interval_target_motion_score(63, 60, 60, {3, 4}), 3);
    EXPECT_EQ(interval_target_motion_score(57, 60, 60, {3, 4}), 3);
    // Interval 6 misses the nearest target, 4, by 2; each semitone missed costs 8 and the motion
    // of 6 is added, giving 22.
    EXPECT_EQ(interval_target_motion_score(66, 60, 60, {3, 4}), 8 * 2 + 6);
    EXPECT_THROW(interval_target_motion_score(60, 60, 60, {}), EngineInvariantError);
    // The scores are 22, 3, 3 and 4, so 63 stays ahead of 57 by input order.
    List candidates = {66, 63, 57, 64};
    sort_by_interval_target_motion(candidates, 60, 60, {3, 4});
    EXPECT_EQ(candidates, (List{63, 57, 64, 66}));
}

TEST(CandidateOrders, ChordToneThenNearestAndDistance) {
    // 61 is nearest to 62 but no chord tone, so it comes last; 64 and 60 are both 2 away and keep
    // their order.
    List candidates = {61, 64, 60};
    chord_tone_then_nearest_order(candidates, {0, 4, 7}, 62);
    EXPECT_EQ(candidates, (List{64, 60, 61}));
    List others = {70, 63, 61, 67};
    chord_tone_then_nearest_order(others, {7}, 62);
    EXPECT_EQ(others, (List{67, 63, 61, 70}));  // non-chord tones nearest first, ties in input order

    List near = {62, 58, 61};
    sort_by_distance_to_reference(near, 60);
    EXPECT_EQ(near, (List{61, 62, 58}));
}

TEST(CandidateOrders, FilterInBoundsBySide) {
    // Both bounds are inclusive, so 40 and 84 can pass while 85 cannot; the reference 60 itself is
    // left out on either side. In the last call only 50 has class 2.
    const List candidates = {40, 50, 60, 61, 70, 84, 85};
    EXPECT_EQ(filter_candidates_in_bounds_by_side(candidates, 40, 84, 60, false, false, std::nullopt), (List{61, 70, 84}));
    EXPECT_EQ(filter_candidates_in_bounds_by_side(candidates, 40, 84, 60, true, false, std::nullopt), (List{40, 50}));
    EXPECT_EQ(filter_candidates_in_bounds_by_side(candidates, 40, 84, 60, false, true, List{2}), (List{50}));
}

TEST(CandidateOrders, ExistenceTests) {
    CandidateGroup empty;
    EXPECT_FALSE(any_candidate_above_reference(empty, 60, 0, 127, std::nullopt));
    EXPECT_FALSE(any_candidate_below_reference(empty, 60, 0, 127, std::nullopt));

    // Class 4 in octave 5 is 5 * 12 + 4 = 64, and the other placements lie one and two octaves
    // away.
    CandidateGroup group{{59}, {4}, 62, {90}};
    // Placements of class 4 around octave 5: 40, 52, 64, 76, 88.
    EXPECT_TRUE(any_candidate_above_reference(group, 60, 40, 70, std::nullopt));        // 64
    // 52 and 59 are in range but not above 60, while 64 and 90 exceed the upper bound of 63.
    EXPECT_FALSE(any_candidate_above_reference(group, 60, 40, 63, std::nullopt));       // nothing in range
    EXPECT_TRUE(any_candidate_below_reference(group, 60, 58, 70, std::nullopt));        // 59 leads
    EXPECT_FALSE(any_candidate_below_reference(group, 60, 58, 70, List{4}));            // 59 is class 11
    // The highest placement, 88, is under 89, so only 90, whose class is 6, can satisfy the test.
    EXPECT_TRUE(any_candidate_above_reference(group, 89, 0, 127, List{6}));             // trailing 90
}

}  // namespace

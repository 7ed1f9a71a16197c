/*
 * Checks the cost functions and pitch filters against hand-worked sums, so a changed weight or
 * boundary shows up as a changed number. The tests build up from the leap cost to the motion cost,
 * which takes 0.4 or 0.22 of it, and then to the anchor cost, a few terms at a time. The last test
 * covers the window, side and scale filters, the ranked cut and the pairwise differences,
 * including the inputs that must throw.
 */
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::redistributed_candidates;
using List = std::vector<double>;

TEST(BasicTriadsRedistributedCandidates, LeapAndMotionCosts) {
    struct Case {
        double d, plain, third;
    };
    // The cost does not simply rise with distance: it jumps from 0.85 x 8 = 6.8 to 106 at 9, and
    // 24 costs less than 23. The flag makes no difference until 12.
    for (const Case& c : std::vector<Case>{{8, 6.8, 6.8}, {9, 106, 106}, {11, 138, 138}, {12, 574, 814},
                                           {23, 1168, 1408}, {24, 1052, 1322}}) {
        EXPECT_DOUBLE_EQ(leap_motion_cost(c.d, false), c.plain) << c.d;
        EXPECT_DOUBLE_EQ(leap_motion_cost(c.d, true), c.third) << c.d;
    }
    EXPECT_TRUE(std::isnan(leap_motion_cost(std::nan(""), false)));
    const std::array<double, 3> targets{60, 64, 67};
    EXPECT_DOUBLE_EQ(redistributed_motion_cost(60, 60, std::nullopt, targets, 0), 0);
    // The octave is charged three ways: 0.4 of its leap cost from the anchor, 12 for the distance
    // to targets[0], and a flat 120.
    EXPECT_DOUBLE_EQ(redistributed_motion_cost(72, 60, std::nullopt, targets, 0), 0.4 * 574 + 12 + 120);
    EXPECT_DOUBLE_EQ(redistributed_motion_cost(79, 67, std::nullopt, targets, 2), 0.4 * 814 + 12 + 120);
    EXPECT_DOUBLE_EQ(redistributed_motion_cost(64, 64, 52.0, targets, 1), 0.22 * 574 + 80);
    EXPECT_THROW(redistributed_motion_cost(60, 60, std::nullopt, targets, 3), EngineInvariantError);
}

TEST(BasicTriadsRedistributedCandidates, AnchorCost) {
    const List c{0, 4, 7};
    const auto below = [&](double a, double x) {
        return redistributed_anchor_cost({a, x, std::nullopt, true, false, false, &c}, x);  // target = x
    };
    EXPECT_DOUBLE_EQ(below(60, 55), 0);                             // r = 5, G is a chord tone
    EXPECT_DOUBLE_EQ(below(50, 48), 180 + 78 + 30);                 // r = 2
    // 20 lies 5 beyond the reach of 15, giving 42 x 5 + 220 = 430, and the fit adds 10 x 5.
    EXPECT_DOUBLE_EQ(below(60, 40), 430 + 50);                      // r = 20, E
    EXPECT_DOUBLE_EQ(below(60, 57) - 10 * 2 - 35, 52);              // x = A - 3: t = 52
    EXPECT_DOUBLE_EQ(below(60, 60) - 10 * 5 - 180 * 0, 130);        // x = A: t = 130
    const auto clear = [&](double x, bool later, bool either) {
        return redistributed_anchor_cost({60, x, 70.0, false, later, either, &c}, x);
    };
    // A quarter of the distance to 70, then 8 for each step from 2 to the nearest fit at 4. The 90
    // needs the last flag set, and 45 is for D being off the chord.
    EXPECT_DOUBLE_EQ(clear(62, false, true), 0.25 * 8 + 8 * 2 + 90 + 45);
    EXPECT_DOUBLE_EQ(clear(58, false, true), 0.25 * 12 + 8 * 2 + 150 + 45);
    EXPECT_DOUBLE_EQ(clear(64, false, false), 0.25 * 6 + 0);        // a major third, a chord tone
    EXPECT_DOUBLE_EQ(clear(62, true, true), 0.25 * 8 + 8 * 5 + 90 + 45);  // later voice: nearest 7
    EXPECT_DOUBLE_EQ(clear(62, true, false), 0.25 * 8 + 8 * 5 + 45);
}

TEST(BasicTriadsRedistributedCandidates, FiltersAndUtilities) {
    EXPECT_EQ(collect_in_window_on_side({47.5, 48, 60, 61, 79, 79.5}, 48, 79, false, false, 60, std::nullopt),
              (List{61, 79}));
    EXPECT_EQ(collect_in_window_on_side({59, 60, 61}, 48, 79, false, true, 60, std::nullopt), (List{59, 61}));
    EXPECT_EQ(collect_in_window_on_side({59, 60, 61}, 48, 79, true, false, 60, std::nullopt), (List{59}));
    EXPECT_EQ(collect_in_window_on_side({61, 62}, 48, 79, false, false, 60, List{2}), (List{62}));
    // 57 is exactly 72 - 15 and stays, 80 stays because nothing bounds the list from above, and
    // NaN is dropped.
    EXPECT_EQ(pitches_within_15_of_top({57, 56.9, 80, std::nan("")}, 72), (List{57, 80}));
    EXPECT_TRUE(pitches_within_15_of_top({}, 72).empty());

    List first{59, 60, 61, std::nan("")};
    // Both calls pass the same flags: the first voice obeys the false one and stays above 60, the
    // second obeys the true one and may lie on either side.
    keep_first_voice_side_candidates(first, {false, true}, 60, std::nullopt);
    EXPECT_EQ(first, (List{61}));
    List second{59, 60, 61};
    keep_second_voice_side_candidates(second, {false, true}, 60, std::nullopt);
    EXPECT_EQ(second, (List{59, 61}));

    std::vector<Voicing> voicings;
    for (int i = 0; i < 30; ++i) voicings.push_back({double(i), double(i + 1), double(i + 2)});
    std::vector<std::size_t> five{4, 3, 2, 1, 0}, thirty;
    for (std::size_t i = 0; i < 30; ++i) thirty.push_back(29 - i);
    EXPECT_EQ(take_ranked_voicings(five, 18, voicings).size(), 5u);
    const auto head = take_ranked_voicings(thirty, 18, voicings);
    ASSERT_EQ(head.size(), 18u);
    EXPECT_EQ(head.front()[0], 29);
    EXPECT_THROW(take_ranked_voicings({30}, 18, voicings), EngineInvariantError);
    EXPECT_EQ(pairwise_abs_differences({60, 64, 67}, {59, 64, 69}, 0), (List{1, 0, 2}));
    EXPECT_THROW(pairwise_abs_differences({60, 64, 67}, {59, 64}, 0), EngineInvariantError);
}

}  // namespace

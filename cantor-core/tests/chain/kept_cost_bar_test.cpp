/*
 * Checks that KeptCostBar reports the K-th smallest cost offered so far, and infinity until K
 * costs have come in.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/kept_cost_bar.hpp"

namespace {

using cantor::engine::KeptCostBar;

TEST(KeptCostBar, HoldsTheKthSmallestOffered) {
    struct Case {
        const char* name;
        std::size_t keep;
        std::vector<double> offers;
        double bar;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // With K = 3, the offers 5, 1 and 9 set the bar at 9. Then 2 pushes out 9 and leaves 5, and 7
    // changes nothing.
    const std::vector<Case> cases{
        {"fewer than K offered leaves no bar", 3, {5, 1}, inf},
        {"K offered: the largest of them", 3, {5, 1, 9}, 9},
        {"smaller offers push the bar down", 3, {5, 1, 9, 2, 7}, 5},
        {"equal costs each take a place", 2, {4, 4, 4}, 4},
        {"keeping none lets nothing in", 0, {1}, -inf},
    };
    for (const Case& c : cases) {
        KeptCostBar bar(c.keep);
        for (double x : c.offers) bar.offer(x);
        EXPECT_EQ(bar.value(), c.bar) << c.name;
    }
}

}  // namespace

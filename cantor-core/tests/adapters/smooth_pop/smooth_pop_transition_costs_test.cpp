#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/smooth_pop_transition_costs.hpp"

namespace {

using namespace cantor::engine;

const double kInf = std::numeric_limits<double>::infinity();

TEST(SmoothPopTransitionCosts, SingleAboveBaseCost) {
    SingleAboveBaseCapture c{96, 96, 40, 100, false, std::nullopt};
    EXPECT_EQ(single_above_transition_base_cost(c, 60, 60, 60, {}), kInf);
    // Twelve above: the octave fit, the wide-leap term and the consonance bonus.
    EXPECT_DOUBLE_EQ(single_above_transition_base_cost(c, 72, 72, 60, {}), 520 + 120 - 8);
}

TEST(SmoothPopTransitionCosts, PairCostAdmissionAndPlacement) {
    PairAboveCapture c;
    c.ceiling = PairAboveCeilingCapture{84, false, std::nullopt, 84, 96, std::nullopt};
    c.comfort = 100;
    const PairChord chord{{0, 4, 7}, 0.0, 4.0, 7.0};
    EXPECT_EQ(pair_above_transition_pair_cost(c, 67, 67, 60, 67, 67, chord, 1), kInf);
    EXPECT_EQ(pair_above_transition_pair_cost(c, 55, 64, 60, 55, 64, chord, 1), kInf);  // crossing off
    c.crossing = true;
    const double both_below = pair_above_transition_pair_cost(c, 52, 55, 60, 52, 55, chord, 1);
    c.comfort = 50;  // the pair ceiling now lies above the comfort pitch
    const double both_below_high = pair_above_transition_pair_cost(c, 52, 55, 60, 52, 55, chord, 1);
    EXPECT_LT(both_below, kInf);
    // The placement term grows by 1480 - 380; p2 now also lies 5 over the comfort pitch.
    EXPECT_DOUBLE_EQ(both_below_high - both_below, (1480.0 - 380.0) + 72 + 28 * 5);
}

}  // namespace

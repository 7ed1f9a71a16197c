/*
 * Checks a search that picks one candidate per slot so that slot costs and the costs of moving
 * between neighbours add up to the least. Each call also scores the current sequence with the same
 * two functions, and the improvement is the current cost less the best. The tests cover ties,
 * chains with no finite cost, slots without candidates, the order of the cost calls and a current
 * sequence that is too short. Small lambdas stand in for real costs, so the sums can be followed
 * by hand.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;

// As a cost, infinity forbids a pitch or a move; NaN is expected to do the same.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double no_motion(double, double, std::size_t, std::size_t) { return 0.0; }
double distance(double a, double b, std::size_t, std::size_t) { return std::fabs(a - b); }

TEST(FinalPassSequenceOptimizer, ZeroSlotsCallsNothing) {
    int calls = 0;
    // The comma operator counts the call and still returns 0.0, so any use of either function
    // shows in the total.
    const auto r = optimize_sequence({}, {}, [&](double, std::size_t) { return ++calls, 0.0; },
                                     [&](double, double, std::size_t, std::size_t) { return ++calls, 0.0; });
    EXPECT_FALSE(r.path);
    EXPECT_EQ(r.best_cost, kInf);
    EXPECT_EQ(r.current_cost, kInf);
    // Both costs are infinite here, and subtracting them would give NaN, so the improvement is
    // pinned to 0.
    EXPECT_EQ(r.improvement, 0.0);
    EXPECT_EQ(calls, 0);
}

TEST(FinalPassSequenceOptimizer, NearEqualCostsKeepTheEarlierCandidate) {
    // Slot costs 3, 2 and 2.0000005: the third is not cheaper by more than 1e-6.
    const auto slot = [](double v, std::size_t) { return v == 10 ? 3.0 : v == 11 ? 2.0 : 2.0000005; };
    const auto r = optimize_sequence({{10, 11, 12}}, {10}, slot, no_motion);
    ASSERT_TRUE(r.path);
    EXPECT_EQ(*r.path, std::vector<double>({11}));
    EXPECT_EQ(r.current_cost, 3.0);
    EXPECT_EQ(r.improvement, 1.0);

    // The later predecessor is cheaper, but by less than 1e-6: the earlier one is kept.
    const auto slot2 = [](double v, std::size_t) { return v == 1 ? 0.0000004 : 0.0; };
    // Starting from 2 is cheaper by 0.0000004, so a plain minimum would give 2, 5; the margin of
    // 1e-6 keeps 1.
    const auto r2 = optimize_sequence({{1, 2}, {5}}, {1, 5}, slot2, no_motion);
    ASSERT_TRUE(r2.path);
    EXPECT_EQ(*r2.path, std::vector<double>({1, 5}));
}

TEST(FinalPassSequenceOptimizer, PicksTheCheapestChain) {
    // Staying near 60 beats jumping to the cheaper but distant 70 and back.
    const auto slot = [](double v, std::size_t s) { return s == 1 && v == 70 ? 0.0 : 1.0; };
    // Choosing slot by slot would take 70 for its cost of 0, but the moves there and back cost 10
    // each: 22 in all against 5 through 61.
    const auto r = optimize_sequence({{60}, {61, 70}, {60}}, {60, 70, 60}, slot, distance);
    ASSERT_TRUE(r.path);
    EXPECT_EQ(*r.path, std::vector<double>({60, 61, 60}));
    EXPECT_EQ(r.best_cost, 1 + 1 + 1 + 1 + 1.0);
    EXPECT_EQ(r.current_cost, 1 + 0 + 10 + 1 + 10.0);
    EXPECT_EQ(r.improvement, 22.0 - 5.0);
}

struct InfeasibleCase {
    std::string name;
    std::vector<std::vector<double>> lists;
    double forbidden_slot_value;  // slot cost +inf (or NaN) for this value
    bool nan;
    bool broken_transition;
};

TEST(FinalPassSequenceOptimizer, InfeasibleChainsGiveNoPathButStillTheCurrentCost) {
    const std::vector<InfeasibleCase> cases = {
        {"every candidate of a slot forbidden", {{60}, {61, 62}, {60}}, -1, false, false},
        {"NaN slot costs forbid too", {{60}, {61, 62}, {60}}, -1, true, false},
        {"no finite transition between survivors", {{60}, {61}, {60}}, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slot = [&](double v, std::size_t s) {
            // Only the sign of the field is read: when negative, each value but 50 is forbidden in
            // the middle slot. That rules out 61 and 62 but leaves the current 50 at cost 1.
            if (c.forbidden_slot_value < 0 && s == 1 && v != 50) return c.nan ? kNaN : kInf;
            return 1.0;
        };
        const auto transition = [&](double, double, std::size_t a, std::size_t) {
            return c.broken_transition && a == 0 ? kInf : 0.0;
        };
        const auto r = optimize_sequence(c.lists, {60, 50, 60}, slot, transition);
        EXPECT_FALSE(r.path);
        EXPECT_EQ(r.best_cost, kInf);
        // Without a path there is nothing to gain, so this is 0 and not 3 minus infinity.
        EXPECT_EQ(r.improvement, 0.0);
        // With the broken transition the current sequence crosses the same infinite move from slot
        // 0, so its cost is not 3 there.
        if (!c.broken_transition) {
            EXPECT_EQ(r.current_cost, 3.0);
        }
    }
}

TEST(FinalPassSequenceOptimizer, AnEmptySlotKeepsItsPitch) {
    const auto slot = [](double v, std::size_t) { return v == 64 ? 5.0 : 0.0; };
    // The empty slot is tried in the middle and at the end. Its current pitch costs 0, and
    // replacing 64 in the first slot saves the whole 5.
    for (const auto& lists : {std::vector<std::vector<double>>{{60, 62}, {}, {60}},
                              std::vector<std::vector<double>>{{62}, {60}, {}}}) {
        const auto r = optimize_sequence(lists, {64, 57, 59}, slot, no_motion);
        ASSERT_TRUE(r.path);
        EXPECT_EQ(r.current_cost, 5.0);
        EXPECT_EQ(r.improvement, 5.0);
    }
    const auto r = optimize_sequence({{60, 62}, {}, {60}}, {64, 57, 59}, slot, no_motion);
    // The empty slot contributes its current 57. In the first slot 60 and 62 both cost 0, so the
    // earlier one wins.
    EXPECT_EQ(*r.path, std::vector<double>({60, 57, 60}));
}

TEST(FinalPassSequenceOptimizer, ForbiddenCurrentValueMakesTheImprovementInfinite) {
    const auto slot = [](double v, std::size_t) { return v == 99 ? kInf : 0.0; };
    const auto r = optimize_sequence({{60}, {62}}, {99, 62, 1, 2}, slot, no_motion);  // extra values ignored
    ASSERT_TRUE(r.path);
    EXPECT_EQ(r.current_cost, kInf);
    // Infinity less a finite best cost stays infinite, so a caller comparing with a threshold sees
    // any path as a gain.
    EXPECT_EQ(r.improvement, kInf);
}

TEST(FinalPassSequenceOptimizer, CallsCostsInTheFixedOrder) {
    std::string log;
    const auto slot = [&](double v, std::size_t s) {
        log += "u" + std::to_string(s) + ":" + std::to_string(static_cast<int>(v)) + " ";
        // Forbids 2, so no move from it is priced and t2 must be absent from the log.
        return v == 2 ? kInf : 0.0;
    };
    const auto transition = [&](double a, double b, std::size_t, std::size_t) {
        log += "t" + std::to_string(static_cast<int>(a)) + ">" + std::to_string(static_cast<int>(b)) + " ";
        return 0.0;
    };
    optimize_sequence({{1, 2}, {3, 4}}, {1, 3}, slot, transition);
    // Each candidate's slot cost comes first, then its moves from the surviving predecessors. The
    // last three entries score the current sequence 1, 3, after the search is done.
    EXPECT_EQ(log, "u0:1 u0:2 u1:3 t1>3 u1:4 t1>4 u0:1 u1:3 t1>3 ");
}

TEST(FinalPassSequenceOptimizer, ShortCurrentSequenceIsABrokenInvariant) {
    // Two slots need two current pitches, as the current cost reads one per slot; extra values are
    // tolerated, missing ones throw.
    EXPECT_THROW(optimize_sequence({{60}, {62}}, {60}, [](double, std::size_t) { return 0.0; }, no_motion),
                 EngineInvariantError);
}

}  // namespace

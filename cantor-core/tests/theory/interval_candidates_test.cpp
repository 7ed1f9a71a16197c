/*
 * Checks two lookups of candidate offsets and one cost formula against worked tables. The two
 * offset functions take the same flag, index and count and are run over the same rows, so a row
 * shows where they agree and where they part. The leap cost is built up from an empty table to one
 * with tiers, a special size and a default rate.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/interval_candidates.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TEST(IntervalCandidates, UpperOffsetTables) {
    struct Case {
        const char* name;
        bool flag;
        double index, count;
        List first, second;
    };
    // The two result lists differ in two kinds of row: a single voice with the flag set, where 5
    // gives way to 10, and the second of two with the flag clear, where the second list also has
    // 17.
    const std::vector<Case> cases = {
        {"single, set", true, 0, 1, {5, 7, 8, 9, 12, 14, 17}, {7, 8, 9, 10, 12, 14, 17}},
        {"single, clear", false, 0, 1, {3, 4, 5, 7, 9, 12}, {3, 4, 5, 7, 9, 12}},
        {"count 0 is a single voice", true, 3, 0, {5, 7, 8, 9, 12, 14, 17}, {7, 8, 9, 10, 12, 14, 17}},
        {"two, first, set", true, 0, 2, {3, 4, 5, 7, 9, 12}, {3, 4, 5, 7, 9, 12}},
        {"two, second, set", true, 1, 2, {7, 8, 9, 10, 12, 14, 17}, {7, 8, 9, 10, 12, 14, 17}},
        {"two, first, clear", false, 0, 2, {3, 4, 5, 7, 9}, {3, 4, 5, 7, 9}},
        {"two, second, clear", false, 1, 2, {7, 8, 9, 10, 12, 14}, {7, 8, 9, 10, 12, 14, 17}},
        {"two, NaN index is above 0", false, NAN, 2, {7, 8, 9, 10, 12, 14}, {7, 8, 9, 10, 12, 14, 17}},
        {"three, index 2, set", true, 2, 3, {12, 14, 17, 19}, {12, 14, 17, 19}},
        {"three, index 2, clear", false, 2, 3, {12, 14, 17, 19}, {12, 14, 17, 19}},
        {"three, index 0, set", true, 0, 3, {3, 4, 5, 7}, {3, 4, 5, 7}},
        {"three, index 1, clear", false, 1, 3, {7, 8, 9, 10, 12, 14}, {7, 8, 9, 10, 12, 14}},
        {"NaN count takes the second table", true, 1, NAN, {7, 8, 9, 10, 12}, {7, 8, 9, 10, 12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upper_offset_candidates(c.flag, c.index, c.count), c.first) << c.name;
        EXPECT_EQ(upper_offset_candidates_b(c.flag, c.index, c.count), c.second) << c.name;
    }
}

TEST(IntervalCandidates, TieredLeapCost) {
    // With no tiers and nothing set, a leap costs nothing. The last argument multiplies the total:
    // an adjustment of 5 at size 12 gives 5 * 2 = 10, while 11.999 does not earn it.
    LeapCostTable empty;
    EXPECT_EQ(tiered_leap_cost(7, empty, 2), 0);
    empty.special_adjustment = 5;
    EXPECT_EQ(tiered_leap_cost(12, empty, 2), 10);
    EXPECT_EQ(tiered_leap_cost(11.999, empty, 2), 0);

    LeapCostTable table;
    table.default_rate = 1.5;
    table.special_adjustment = 4;
    table.special_size = 9;
    // The values of a tier are its start, an optional point to measure from, a fixed cost, a rate,
    // and an optional extra rate on the whole size. The third tier repeats the start 5 with costs
    // of 99, so choosing it by mistake would show at once.
    table.tiers = {{0, std::nullopt, 1, 2, std::nullopt}, {5, 3.0, 10, 1, 0.5}, {5, std::nullopt, 99, 99, std::nullopt}};
    struct Case {
        const char* name;
        double size, cost;
    };
    // Size 5 costs 2 + 10 + 2.5 = 14.5, and size 9 costs 6 + 10 + 4.5 + 4 = 24.5. The default rate
    // of 1.5 adds nothing once a tier applies. Sizes that are not positive and finite cost 0.
    const std::vector<Case> cases = {
        {"first tier", 2, (2 - 0) * 2 + 1},
        {"exactly the second start uses the second tier (earlier of equal starts)", 5, (5 - 3) * 1 + 10 + 0.5 * 5},
        {"special size", 9, (9 - 3) * 1 + 10 + 0.5 * 9 + 4},
        {"zero", 0, 0},
        {"negative", -3, 0},
        {"infinite", INFINITY, 0},
        {"NaN", NAN, 0},
    };
    // Dividing by the multiplier gives back the unweighted cost. The comparison allows for
    // rounding because the division need not undo the multiplication exactly.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(tiered_leap_cost(c.size, table, 3) / 3, c.cost) << c.name;

    LeapCostTable late;
    late.default_rate = 2;
    late.tiers = {{10, std::nullopt, 0, 1, std::nullopt}};
    EXPECT_EQ(tiered_leap_cost(4, late, 1), 8);  // no tier starts at or below 4: default rate
}

}  // namespace

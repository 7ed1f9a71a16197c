/*
 * Checks the filters and orderings that narrow a list of candidate pitches or intervals. The
 * filters and orders work in place on the caller's list, while the grid scan combines upper and
 * lower intervals around a pitch into new pairs. Most inputs put a value on each side of a limit,
 * so a change from an inclusive to a strict comparison shows up as a different list.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"

namespace {

using namespace cantor::engine;

using List = std::vector<double>;
// No set at all means every pitch class is allowed. That differs from an empty List, which lets
// nothing through bounded_candidates yet allows everything in the grid scan.
const std::optional<List> kAny;
const double kNaN = std::nan("");

struct FilterCase {
    std::string name;
    List input;
    List expected;
};

// The filter is a plain function pointer, so the lambdas passed in cannot capture; their bounds
// and flags have to be written inside them.
void expect_cases(const std::vector<FilterCase>& cases, void (*filter)(List&)) {
    for (const auto& c : cases) {
        List list = c.input;
        filter(list);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(SharedCandidateFilters, ReachAndStackTop) {
    List reach{40, 67, 68, kNaN};
    candidates_within_reach(reach, 55, 12);
    EXPECT_EQ(reach, List({40, 67})) << "keeps everything below, 12 above, and drops NaN";

    List top{67, 70, 66, 63, 72, 76};
    stack_top_candidates(top, 64, 57, std::nullopt, 84, kAny);
    EXPECT_EQ(top, List({67, 72, 76})) << "a third or more above, no tritone within reach, a fifth over the melody";
    List bounded{67, 68, 71, 72};
    // Two candidates isolate one rule each: 72 is in the chord but over the upper voice at 71, and
    // 68 is under 71 but has class 8, outside the chord.
    stack_top_candidates(bounded, 64, 57, 71.0, 84, List{0, 4, 7});
    EXPECT_EQ(bounded, List({67})) << "below the upper voice and in the chord";
}

TEST(SharedCandidateFilters, BoundedAndAboveReference) {
    expect_cases({{"flag clear drops the reference and below", {58, 60, 61, 70, 71}, {61, 70}}},
                 [](List& l) { bounded_candidates(l, 50, 70, 60, false, kAny); });
    expect_cases({{"flag set drops only the reference", {58, 60, 61, 49}, {58, 61}}},
                 [](List& l) { bounded_candidates(l, 50, 70, 60, true, kAny); });
    expect_cases({{"an empty set passes nothing", {58, 61}, {}}},
                 [](List& l) { bounded_candidates(l, 50, 70, 60, true, List{}); });
    expect_cases({{"octave below: keeps 49 and 59, drops 48 and 60", {48, 49, 59, 60, 61}, {49, 59, 61}}},
                 [](List& l) { candidates_above_reference(l, 0, 127, kAny, 60, true); });
    expect_cases({{"flag clear: only above 60", {48, 59, 60, 61, 72}, {61, 72}}},
                 [](List& l) { candidates_above_reference(l, 0, 127, kAny, 60, false); });
    expect_cases({{"allowed classes and bounds", {61, 62, 64, 76}, {64}}},
                 [](List& l) { candidates_above_reference(l, 0, 70, List{0, 4, 7}, 60, false); });
}

TEST(SharedCandidateFilters, PartnerIntervals) {
    List intervals{3, 4, 40, 50};
    partner_intervals_in_range(intervals, PartnerRange{Side::Above, 60, 100.0, std::nullopt}, false);
    EXPECT_EQ(intervals, List({3, 4, 40}));
}

TEST(SharedCandidateFilters, IntervalGridScan) {
    const GridReferences none{};
    struct Case {
        std::string name;
        double x;
        List upper, lower;
        std::vector<GridPair> expected;
    };
    // A pair is x plus an upper interval and x minus a lower one, with the upper list as the outer
    // loop. In the last case 63 meets 59, 57, 56 and 50, giving spans of 4, 6, 7 and 13, of which
    // the first two are dropped.
    const std::vector<Case> cases = {
        {"an upper third pairs with every lower interval", 60, {3, 4}, {5, 7}, {{63, 55}, {63, 53}, {64, 55}, {64, 53}}},
        {"no third on either side: nothing", 60, {7}, {5}, {}},
        {"upper above 108 skipped, 108 kept", 104, {5, 4}, {8}, {{108, 96}}},
        {"lower below 28 skipped, 28 kept", 31, {7}, {4, 3}, {{38, 28}}},
        {"span 4 and a tritone span are rubs; 7 and 13 are not", 60, {3}, {1, 3, 4, 10}, {{63, 56}, {63, 50}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interval_grid_candidate_scan(true, c.x, std::nullopt, c.upper, c.lower, none, 99), c.expected)
            << c.name;
    }
    EXPECT_TRUE(interval_grid_candidate_scan(false, 60, std::nullopt, {3}, {5}, none, 99).empty());
    EXPECT_FALSE(interval_grid_candidate_scan_entry(false, 60, std::nullopt, {3}, {5}, none));

    // The pitch set is the classes of the given pitches; an empty list allows everything.
    EXPECT_EQ(interval_grid_candidate_scan(true, 60, List{52, 76}, {3, 4}, {5, 8}, none, 99),
              std::vector<GridPair>({{64, 52}}));
    EXPECT_EQ(interval_grid_candidate_scan(true, 60, List{}, {3}, {5}, none, 99).size(), 1u);

    GridReferences near{};
    // With x at 60 the pair is 63 and 55. Entry 0 is set relative to the upper pitch and entry 3,
    // further down, relative to the lower one, where 12 away exceeds the limit of 11 passed to the
    // scan.
    near[0] = 63 + 11.0;
    EXPECT_TRUE(interval_grid_candidate_scan_entry(true, 60, std::nullopt, {3}, {5}, near)) << "11 away passes";
    near[0] = 63 + 11.5;
    EXPECT_FALSE(interval_grid_candidate_scan_entry(true, 60, std::nullopt, {3}, {5}, near)) << "11.5 away drops";
    near = {};
    near[3] = 55 - 12.0;
    EXPECT_TRUE(interval_grid_candidate_scan(true, 60, std::nullopt, {3}, {5}, near, 11).empty());
}

TEST(SharedCandidateFilters, GospelOrders) {
    GospelBelowInputs in{67, 60, std::nullopt, std::nullopt, {0, 4, 7}};
    // The first term is the distance from 60. The 34 appears for 62, 61 and 66, whose classes 2, 1
    // and 6 are outside the chord.
    EXPECT_EQ(gospel_below_candidate_cost(in, 60), 0);
    EXPECT_EQ(gospel_below_candidate_cost(in, 62), 2 + 34);
    EXPECT_EQ(gospel_below_candidate_cost(in, 61), 1 + 18 + 2400 + 34);
    EXPECT_EQ(gospel_below_candidate_cost(in, 66), 6 + 18 * 4 + 2400 + 1500 + 34);
    GospelBelowInputs far = in;
    far.previous = 60 - 14.0;
    // Subtracting the cost without a previous pitch leaves just the term for the leap from it. At
    // 9 away that is 0.42 * 0.8 * 9, with none of the large charges seen at 14.
    EXPECT_DOUBLE_EQ(gospel_below_candidate_cost(far, 60) - gospel_below_candidate_cost(in, 60),
                     0.42 * (0.8 * 14 + 1120 + 84 * 3));
    far.previous = 60 - 9.0;
    EXPECT_DOUBLE_EQ(gospel_below_candidate_cost(far, 60) - gospel_below_candidate_cost(in, 60), 0.42 * 7.2);

    List below{60, 48, 60.0, 55, 72};
    gospel_below_candidate_order(below, in);
    EXPECT_EQ(below, List({60, 60, 55, 48, 72}));

    const GospelAboveInputs above{60, 64, std::nullopt, List{0, 4, 7}, 84};
    List up{67, 64, 60, 61};
    gospel_above_candidate_order(up, above);
    EXPECT_EQ(up, List({64, 67, 60, 61}));
}

TEST(SharedCandidateFilters, ChordMemberThenNearest) {
    List list{61, 64, 63, 60, 67};
    // Chord members come first, each group by distance from 62. Ties keep their input order: 64
    // and 60 are both 2 away, 61 and 63 both 1 away.
    chord_member_then_nearest_order(list, {0, 4, 7}, 62);
    EXPECT_EQ(list, List({64, 60, 67, 61, 63}));
    List plain{70, 61, 64};
    chord_member_then_nearest_order(plain, {}, 62);
    EXPECT_EQ(plain, List({61, 64, 70}));
    List with_nan{kNaN, 64, 61};
    // A NaN target makes every distance NaN, so no order is expected, just a normal return.
    EXPECT_NO_THROW(chord_member_then_nearest_order(with_nan, {0, 4, 7}, kNaN));
}

}  // namespace

/*
 * Tests three kinds of helper for choosing notes in four-part voicing: a filter that thins a
 * candidate list in place, cost functions that rate one candidate, and orderings that arrange
 * candidates or pair moves. Costs may be negative. The orderings throw EngineInvariantError on the
 * unusable input tried here, a NaN pitch and a voice index out of range.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_candidate_lists.hpp"
#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TEST(FourPartCandidateLists, SidedOptionalPitchClass) {
    // The list is taken by value, so the filter works on a copy that is then returned for
    // comparison.
    const auto run = [](List l, bool above, bool filter, std::optional<List> set) {
        collect_sided_optional_pc(l, 48, 72, 60, above, filter, set);
        return l;
    };
    // The range 48 to 72 includes its ends, so 72 stays and 73 goes.
    EXPECT_EQ(run({48, 59, 60, 61, 72, 73}, true, false, std::nullopt), List({61, 72})) << "the reference drops";
    EXPECT_EQ(run({48, 59, 60, 61}, false, false, List{}), List({48, 59})) << "filter off ignores an empty set";
    EXPECT_EQ(run({48, 59}, false, true, List{}), List({})) << "filter on, empty set drops all";
    EXPECT_EQ(run({48, 59}, false, true, std::nullopt), List({48, 59})) << "filter on, absent set drops none";
    EXPECT_EQ(run({52, 53, 55}, false, true, List{0, 4, 7}), List({52, 55}));
}

TEST(FourPartCandidateOrderings, Keys) {
    const BelowHotspotOrder hot{70, 59, {59, 67}, 2, 52};
    EXPECT_EQ(below_hotspot_candidate_cost(hot, 52), 0) << "18 below the anchor, 7 below the neighbour";
    // 64 and 52 share pitch class 4. With 67 in its place, as above, the same candidate costs 0.
    const BelowHotspotOrder doubling{70, 59, {59, 64}, 2, 52};
    EXPECT_EQ(below_hotspot_candidate_cost(doubling, 52), 36) << "the class another voice sounds";
    const BelowHotspotOrder high{71, 67, {67}, 2, 60};
    EXPECT_EQ(below_hotspot_candidate_cost(high, 60), 260) << "11 below the anchor";
    const BelowHotspotOrder low{63, 59, {59}, 2, 52};
    // The penalties add up: 63 less 52 is 11, the distance that already cost 260 in the case
    // before.
    EXPECT_EQ(below_hotspot_candidate_cost(low, 52), 260 + 180) << "and at or below 52 on a second";

    Quartal2vBelowOrder q{72, {0, 4, 7}, 0, std::nullopt, std::nullopt, false, 67};
    EXPECT_EQ(quartal_2v_below_candidate_cost(q, 67), -56) << "a fourth below";
    // 72 less 64 gives w = 8, and the factor 3 is the distance from 64 to the 67 given as the last
    // member.
    EXPECT_EQ(quartal_2v_below_candidate_cost(q, 64), 1.25 * 3 + 18 * 1 + 42) << "w = 8";
    Quartal2vBelowOrder q1{90, {6}, 1, std::nullopt, std::nullopt, false, 78};
    EXPECT_EQ(quartal_2v_below_candidate_cost(q1, 78), -38) << "k = 1, melody 90, w = 12";
    // The order is changed in place, and previous now equals the candidate rated next.
    q1.previous = 71;
    EXPECT_EQ(quartal_2v_below_candidate_cost(q1, 71), 26 + 9 * 0 + 2 * 20 + 96 - 12) << "w = 19";

    const RedistributedOrder r{60, 50, std::nullopt, true, false, false, {0, 4, 7}};
    // 48 is 2 away from the 50 in second place; adding a guide at 52 brings the cost to 3.
    EXPECT_EQ(basic_triads_redistributed_candidate_cost(r, 48), 2);
    RedistributedOrder guided = r;
    guided.guide = 52;
    EXPECT_EQ(basic_triads_redistributed_candidate_cost(guided, 48), 3);
    const RedistributedOrder wide_near{60, 61, std::nullopt, false, true, true, {}};
    // The candidate equals the second member, yet it costs 48 + 90 + 45 = 183.
    EXPECT_EQ(basic_triads_redistributed_candidate_cost(wide_near, 61), 8 * 6 + 90 + 45) << "near still pays";
}

TEST(FourPartCandidateOrderings, Orders) {
    List c{55, 52, 59};
    four_part_imperfect_first_order(c, 48, 60);
    // 55 is nearer to 60 than 52 is, 5 against 8, and still comes last.
    EXPECT_EQ(c, List({59, 52, 55})) << "52 before 55 whatever the target; 59 nearest";
    // Comparisons with NaN are false, so it has no consistent place in an order.
    List bad{55, std::nan("")};
    EXPECT_THROW(four_part_imperfect_first_order(bad, 48, 60), EngineInvariantError);

    const std::vector<Voice> voices = {{"a", {{60, 0, 1, {}, {}}, {64, 1, 1, {}, {}}}}, {"b", {{52, 0, 1, {}, {}}, {62, 1, 1, {}, {}}}}};
    std::vector<FourPartPairMove> moves = {{0, 0, 1, 0, 2}, {0, 1, 1, 1, 1}, {0, 0, 1, 0, 1}, {0, 1, 1, 1, 1}};
    // The lower priority value goes first, then the smaller distance between the two notes: 64
    // less 62 is 2, 60 less 52 is 8. The duplicate move is kept.
    four_part_pair_move_order(moves, voices);
    EXPECT_EQ(moves[0].first_note, 1u) << "equal priority: the smaller distance";
    EXPECT_EQ(moves[1].first_note, 1u);
    EXPECT_EQ(moves[2].first_note, 0u);
    EXPECT_EQ(moves[3].priority, 2);
    // Index 5 lies outside the two voices, so the distance for that move cannot be looked up.
    std::vector<FourPartPairMove> stray = {{5, 0, 1, 0, 0}, {0, 0, 1, 0, 0}};
    EXPECT_THROW(four_part_pair_move_order(stray, voices), EngineInvariantError);
}

}  // namespace

/*
 * Tests the close-harmony pass for two voices above the melody, from its smallest parts up to the
 * whole. Leap, move and pair costs are checked against sums written out by hand, then the
 * candidate lists, pair tests and orderings that use such costs, and last the pass itself on a
 * short and a long line. Pitch pairs are given as near voice then far voice, the near one being
 * closer to the melody. The pass rewrites the voices it is handed, so the last test reads its
 * results from the same vectors.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/thirds/thirds_test_support.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/base/engine_error.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// Pitch classes in semitones, a major triad on 0; where a call takes root and fifth beside it,
// they are 0 and 7.
const List kC = {0, 4, 7};

TEST(ThirdsAboveCosts, LeapAndTransition) {
    // Below 10 semitones the cost is 0.9 for each, so 9.99 gives 8.991; it then jumps to 189 at 10
    // and 1058.8 at 12. It does not rise throughout: 24 costs less than 23, so ranking code must
    // not assume that the wider leap is the dearer one.
    const std::vector<std::pair<double, double>> leaps = {
        {9, 8.1}, {9.99, 8.991}, {10, 189}, {12, 1058.8}, {23, 1816.7}, {24, 1725.6}};
    for (const auto& [d, cost] : leaps) EXPECT_NEAR(stepped_leap_cost(d), cost, 1e-9) << d;
    EXPECT_EQ(two_voice_transition_cost(64, 67, 64, 67, 60, 60), 0);
    EXPECT_NEAR(two_voice_transition_cost(64, 67, 76, 79, 60, 72), 2 * 1058.8 + 340 + 220 + 280, 1e-9);
    // Side changes and a spacing change of 7.
    EXPECT_NEAR(two_voice_transition_cost(64, 67, 59, 62, 60, 60), 2 * 4.5 + 150 + 0, 1e-9);
    // Only the far voice moves, from 67 to 74: 7 x 0.9 = 6.3. The gap between the voices grows
    // from 3 to 10, which brings the 100.
    EXPECT_NEAR(two_voice_transition_cost(64, 67, 64, 74, 60, 60), 0.9 * 7 + 100, 1e-9);
}

TEST(ThirdsAboveCandidates, CostTable) {
    struct Case {
        const char* name;
        double x;
        bool far;
        double current;
        std::optional<double> previous;
        double near;
        double expected;
    };
    // The melody is 60 in each row. The first row pays just for its move from the previous pitch:
    // 62 to 64 is 2 x 0.9 = 1.8, weighted by 0.45 to 0.81. The second moves one semitone, hence
    // 0.405, and its leading 3 is the distance from the current pitch 64 down to 61.
    const std::vector<Case> cases = {
        {"near voice on its third", 64, false, 64, 62, 0, 0.81},
        {"near voice a semitone up", 61, false, 64, 62, 0, 3 + 2 * 11 + 0.405 + 16 + 1600 + 520 + 1100},
        {"far voice not over the near", 64, true, 67, 67, 64, 3 + 3 * 13 + 0.45 * 0.9 * 3 + 1600},
        {"near voice under the melody", 55, false, 64, std::nullopt, 0, 132},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(thirds_above_candidate_cost(c.x, 60, c.far, c.current, c.previous, kC, c.near), c.expected, 1e-9)
            << c.name;

    struct Filter {
        const char* name;
        bool crossing, far;
        std::optional<List> scale;
        List expected;
    };
    // The pitches sit on both sides of each strict limit for a melody of 60: 44 and 45 around 60 -
    // 16, 48 and 49 around 60 - 12, 60 and 61 around the melody itself. 84 is the ceiling and must
    // survive.
    const List raw = {40, 44, 45, 48, 49, 60, 61, 84};
    const std::vector<Filter> filters = {
        {"inclusive bounds, above only", false, false, std::nullopt, {61, 84}},
        {"near voice over m - 16 at the ceiling", true, false, std::nullopt, {45, 48, 49, 60, 61, 84}},
        {"far voice over m - 12 at the ceiling", true, true, std::nullopt, {49, 60, 61, 84}},
        {"scale drops even the current pitch", false, false, List{0}, {84}},
    };
    for (const Filter& f : filters) {
        // The filter edits its list in place, so each case starts from a new copy.
        List pitches = raw;
        filter_thirds_above_candidates(pitches, 40, 84, f.scale, f.crossing, 60, f.far);
        EXPECT_EQ(pitches, f.expected) << f.name;
    }

    // Nothing passes: one fallback pitch, a third or fifth over the melody capped at the ceiling.
    const ThirdsPassBounds none_in{40, 108, List{0.5}};
    // No whole pitch has class 0.5, so this scale empties the list. The near voice (false) then
    // gets 60 + 4 = 64; for the far voice (true) a fifth over 104 would be 111, which the ceiling
    // cuts to 108.
    EXPECT_EQ(thirds_above_voice_candidates(false, 64, 67, 60, kC, 0, 7, false, std::nullopt, none_in), (List{64}));
    EXPECT_EQ(thirds_above_voice_candidates(true, 64, 67, 104, kC, 0, 7, false, std::nullopt, none_in), (List{108}));
    const ThirdsPassBounds open{40, 108, std::nullopt};
    const List near = thirds_above_voice_candidates(false, 64, 67, 60, kC, 0, 7, false, 64, open);
    // Stops the test here on an empty list, since the next check reads its first element.
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near[0], 64);
    EXPECT_LE(near.size(), 32u);
}

TEST(ThirdsAboveCosts, PairTestsAndCosts) {
    const ThirdsPassBounds open{40, 108, std::nullopt};
    // Infinity marks a pair that may not be used: first the near voice over the far one, then the
    // near voice on the melody pitch with crossing off.
    EXPECT_TRUE(std::isinf(thirds_above_pair_cost(67, 64, 64, 67, 60, kC, 0, 7, false, 0, open)));
    EXPECT_TRUE(std::isinf(thirds_above_pair_cost(60, 67, 60, 67, 60, kC, 0, 7, false, 0, open)));
    // Root under the near voice: 20 off on beats 0 and 2, 10 off elsewhere; the fifth 6 off.
    const double base = thirds_above_pair_cost(72, 79, 72, 79, 69, {0, 4, 9}, std::nullopt, std::nullopt, false, 4, open);
    EXPECT_DOUBLE_EQ(thirds_above_pair_cost(72, 79, 72, 79, 69, {0, 4, 9}, 0.0, std::nullopt, false, 4, open), base - 20);
    // The base was taken at start 4 and is compared here at start 3. That works because the start
    // changes nothing while neither root nor fifth is given.
    EXPECT_DOUBLE_EQ(thirds_above_pair_cost(72, 79, 72, 79, 69, {0, 4, 9}, 0.0, std::nullopt, false, 3, open), base - 10);
    EXPECT_DOUBLE_EQ(thirds_above_pair_cost(72, 79, 72, 79, 69, {0, 4, 9}, std::nullopt, 0.0, false, 3, open), base - 6);

    EXPECT_TRUE(is_thirds_above_pair(63, 67, 60));
    EXPECT_FALSE(is_thirds_above_pair(65, 69, 60));
    // Both steps are thirds, 3 + 3, yet the far voice lands a tritone over the melody, so this
    // pair fails here and in the close-stack test below.
    EXPECT_FALSE(is_thirds_above_pair(63, 66, 60));
    EXPECT_TRUE(is_close_thirds_stack(64, 67, 60));
    EXPECT_TRUE(is_close_thirds_stack(63, 68, 60));
    EXPECT_FALSE(is_close_thirds_stack(63, 66, 60));
    EXPECT_FALSE(is_close_thirds_stack(64, 79, 60));
    EXPECT_EQ(close_thirds_stack_cost(64, 67, 60, 64, 67, std::nullopt, std::nullopt, kC), 18 * 4 + 8 * 7 + 4);
    EXPECT_EQ(close_thirds_stack_cost(64, 79, 60, 64, 79, std::nullopt, std::nullopt, kC), 18 * 4 + 8 * 19 + 44 + 1200);
}

TEST(ThirdsAboveCosts, TransitionOrderAndChosenPairs) {
    const AbovePair prev{64, 67};
    // The far pitches of a and b differ by 5e-7, too little to count as a different move, so the
    // costs 5 and 3 decide. c has the lowest cost but needs octave leaps from prev, and the move
    // is compared first.
    const ScoredAbovePair a{64, 67, 5}, b{64, 67.0000005, 3}, c{76, 79, 0};
    EXPECT_TRUE(compare_thirds_above_pairs_by_transition(b, a, prev, 60, 60));  // move tie: by pair cost
    EXPECT_FALSE(compare_thirds_above_pairs_by_transition(a, b, prev, 60, 60));
    EXPECT_TRUE(compare_thirds_above_pairs_by_transition(a, c, prev, 60, 60));

    const std::vector<std::vector<AbovePair>> records = {{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}}};
    // The trailing return type keeps this a reference; without it the lambda would copy the whole
    // record on each call.
    const auto options = [](const std::vector<AbovePair>& r) -> const std::vector<AbovePair>& { return r; };
    // Choices arrive as doubles: 2.7 is cut to index 2 and NaN reads as 0. The next check shows a
    // negative choice reading as 0 too.
    EXPECT_EQ(gather_chosen_pairs(records, 0, 2, {2.7, std::nan("")}, options),
              (std::vector<AbovePair>{{5, 6}, {7, 8}}));
    EXPECT_EQ(gather_chosen_pairs(records, 0, 1, {-1}, options), (std::vector<AbovePair>{{1, 2}}));
    EXPECT_TRUE(gather_chosen_pairs(records, 1, 1, {0, 0}, options).empty());
    EXPECT_THROW(gather_chosen_pairs(records, 1, 2, {0, 1}, options), EngineInvariantError);
}

// The head first_by_move_then_cost keeps is the head of the whole merge sort, whether it takes
// its partial sort (moves of whole pitches) or falls back to the merge sort.
TEST(ThirdsAboveCosts, FirstByMoveThenCostKeepsTheMergeSortsHead) {
    struct Case {
        const char* name;
        List moves;
        List costs;
    };
    // These rows aim at spots where two sorts could part: sums that differ only by rounding, and a
    // chain whose neighbours are 7e-7 apart but whose ends are 2.1e-6 apart. If ties do not carry
    // along such a chain, the result depends on which items get compared.
    std::vector<Case> cases = {
        {"empty", {}, {}},
        {"rounded sums tie", {0.9 * 3 + 0.9 * 4, 0.9 * 7, 6.3, 0.9 * 7 + 150}, {5, 4, 4, 0}},
        {"a chain of near ties", {1.0, 1.0000007, 1.0000014, 1.0000021}, {4, 3, 2, 1}},
        {"fractional moves", {0.45, 0.4500004, 2.05, 0.45}, {1, 0, 3, 2}},
        {"a NaN move", {3, std::nan(""), 1, 3}, {1, 0, 2, 0}},
        {"an infinite cost", {2, 2, 1}, {std::numeric_limits<double>::infinity(), 1, 7}},
    };
    // A slot's pairs as the pass scores them: moves from whole pitches, many equal costs.
    Case grid{"whole pitches", {}, {}};
    const ThirdsPassBounds open{.floor = 40, .ceiling = 108, .scale = std::nullopt};
    for (double l = 58; l <= 80; ++l) {
        for (double u = l + 1; u <= l + 14; ++u) {
            grid.moves.push_back(two_voice_transition_cost(64, 67, l, u, 60, 62));
            // Dividing by 50 and rounding folds close costs onto one whole number, so many pairs
            // tie on both keys and their input order has to decide.
            grid.costs.push_back(std::round(thirds_above_pair_cost(l, u, 64, 67, 62, kC, 0, 7, true, 0, open) / 50));
        }
    }
    cases.push_back(grid);
    for (const Case& c : cases) {
        std::vector<std::size_t> items(c.moves.size());
        for (std::size_t k = 0; k < items.size(); ++k) items[k] = k;
        std::vector<std::size_t> merged = items;
        stable_merge_by(merged, [&](std::size_t a, std::size_t b) {
            return smaller_move_then_cost(c.moves[a], c.costs[a], c.moves[b], c.costs[b]);
        });
        // The last count asks for one more item than exists, so the head must be the whole list;
        // for the empty case each count does.
        for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{18}, items.size() + 1}) {
            const std::vector<std::size_t> head(merged.begin(), merged.begin() + std::min(count, merged.size()));
            EXPECT_EQ(first_by_move_then_cost(items, c.moves, c.costs, count), head) << c.name << " " << count;
        }
    }
}

TEST(ThirdsAbovePass, MendsAFourthAndLeapsOnALongLine) {
    // C major melody E G E G ...: the near voice a fourth over the melody is mended onto a third.
    ThirdsFixture f({64, 67, 64, 67});
    f.side = "above";
    cantor::engine::testing::set_side(f.context, f.side);
    std::vector<Voice> voices = {voice_of({69, 71, 67, 71}), voice_of({72, 74, 72, 74})};
    final_pass_simple_harmony_3rds_2v_above(voices, 2, f.context);
    // Checks the shape of each slot, not exact pitches, so a change in costs may pick another
    // valid pair without breaking this.
    for (std::size_t i = 0; i < 4; ++i) {
        const double m = f.melody[i].pitch;
        EXPECT_TRUE(is_thirds_above_pair(voices[0].notes[i].pitch, voices[1].notes[i].pitch, m)) << i;
    }

    // 128 slots with octave leaps in the far voice at every second slot: the walk ends, leaps gone.
    List melody, near, far;
    // The far voice swings between 72 and 86, 14 semitones, while the near voice moves by 4. Each
    // far step must come out under 12, with the near voice still over the melody.
    for (int i = 0; i < 128; ++i) {
        melody.push_back(i % 2 ? 67 : 64);
        near.push_back(i % 2 ? 71 : 67);
        far.push_back(i % 2 ? 86 : 72);
    }
    ThirdsFixture g(melody);
    g.side = "above";
    cantor::engine::testing::set_side(g.context, g.side);
    std::vector<Voice> line = {voice_of(near), voice_of(far)};
    final_pass_simple_harmony_3rds_2v_above(line, 2, g.context);
    for (std::size_t i = 1; i < 128; ++i) {
        EXPECT_LT(std::fabs(line[1].notes[i].pitch - line[1].notes[i - 1].pitch), 12.0) << i;
        EXPECT_GT(line[0].notes[i].pitch, melody[i]) << i;
    }
}

}  // namespace

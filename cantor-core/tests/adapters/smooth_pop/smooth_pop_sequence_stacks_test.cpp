#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"

namespace {

using namespace cantor::engine;

constexpr double kInf = std::numeric_limits<double>::infinity();

StackCandidate stack(double in, double top, double bot, double m, bool inner_above = false, bool top_above = false) {
    return StackCandidate{in, top, bot, kInf, m, inner_above, top_above};
}

TEST(SmoothPopSequenceStacks, OctavePlacementsFloorTheAnchor) {
    const auto a = smooth_pop::octave_placements(61, 47);
    EXPECT_EQ(std::vector<double>(a.begin(), a.end()), (std::vector<double>{1, 13, 25, 37, 49, 61, 73}));
    const auto b = smooth_pop::octave_placements(4, -1);  // floor(-1 / 12) = -1
    EXPECT_EQ(std::vector<double>(b.begin(), b.end()), (std::vector<double>{-44, -32, -20, -8, 4, 16, 28}));
}

TEST(SmoothPopSequenceStacks, MelodyDoublingShape) {
    struct Case {
        const char* name;
        double bottom;
        bool expected;
    };
    const std::vector<Case> cases{{"bottom an octave under", 48, true},
                                  {"bottom two octaves under", 36, true},
                                  {"other pitch class", 47, false},
                                  {"less than an octave under", 50, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(is_melody_doubling_stack(64, 67, c.bottom, 60, {}), c.expected) << c.name;
    }
    EXPECT_FALSE(is_melody_doubling_stack(64, 67, 48, 60, {0, 4}));  // top not a chord tone
}

TEST(SmoothPopSequenceStacks, CoverageCounts) {
    // Only non-chord tones: no coverage even with colour tones on.
    EXPECT_EQ(chord_coverage_score({62, 65, 50}, 61, {0, 4, 7}, true, 0), 0.0);
    // Melody on the root, inner the third, top a colour tone (9), bottom the fifth.
    EXPECT_EQ(chord_coverage_score({64, 69, 55}, 60, {0, 4, 7}, true, 0), 4.0);
    EXPECT_EQ(chord_coverage_score({64, 69, 55}, 60, {0, 4, 7}, false, 0), 3.0);
    // A repeated chord class counts each time it is sounded.
    EXPECT_EQ(chord_tones_sounded({64, 67, 48}, 61, {0, 4, 4, 7}), 4.0);
}

TEST(SmoothPopSequenceStacks, RegressionTest) {
    // The same harsh pair before and after is no regression; introducing it is.
    EXPECT_FALSE(stack_change_regresses({61, 67, 50}, {61, 67, 48}, 60));
    EXPECT_TRUE(stack_change_regresses({61, 67, 48}, {64, 67, 48}, 60));
    // Opening the upper pair past an octave.
    EXPECT_TRUE(stack_change_regresses({64, 79, 48}, {64, 72, 48}, 60));
    // Moving a low cluster elsewhere is no regression.
    EXPECT_FALSE(stack_change_regresses({48, 58, 45}, {48, 50, 38}, 40));
    // Becoming a melody-doubling stack is.
    EXPECT_TRUE(stack_change_regresses({64, 67, 48}, {64, 67, 43}, 60));
}

TEST(SmoothPopSequenceStacks, CandidateCostRejections) {
    const StackChordTones none;
    const Stack cur{64, 67, 48};
    struct Case {
        const char* name;
        StackCandidate q;
    };
    const std::vector<Case> rejected{{"bottom at the melody", stack(64, 67, 60, 60)},
                                     {"bottom above inner", stack(64, 67, 65, 66)},
                                     {"inner above top", stack(68, 67, 48, 60)},
                                     {"top on the melody", stack(58, 60, 48, 60)},
                                     {"inner under a melody it must clear", stack(59, 67, 48, 60, true)},
                                     {"top under a melody it must clear", stack(55, 59, 48, 60, false, true)}};
    for (const Case& c : rejected) {
        EXPECT_EQ(stack_candidate_cost(std::nullopt, c.q, cur, c.q.melody, none), kInf) << c.name;
    }
    // Without the flag the inner voice may sit under the melody, at a price.
    const double under = stack_candidate_cost(std::nullopt, stack(57, 67, 48, 60), cur, 60, none);
    EXPECT_TRUE(std::isfinite(under));
    EXPECT_GT(under, 2400.0);
    // A pitch class outside the allowed set.
    EXPECT_EQ(stack_candidate_cost(std::vector<double>{0, 4, 7}, stack(64, 66, 48, 60), cur, 60, none), kInf);
}

TEST(SmoothPopSequenceStacks, CandidateCostTerms) {
    const StackChordTones none;
    // Current stack, no motion: 15 |4 - 4| + 12 |7 - 7| + 11 |12 - 12| + 15 |3 - 3| + 9 |16 - 17| = 9,
    // plus the melody-doubling penalty 780.
    EXPECT_DOUBLE_EQ(stack_candidate_cost(std::nullopt, stack(64, 67, 48, 60), {64, 67, 48}, 60, none), 789.0);
}

TEST(SmoothPopSequenceStacks, TransitionCost) {
    const StackCandidate a = stack(64, 67, 48, 60);
    EXPECT_DOUBLE_EQ(stack_transition_cost(a, a), -22.0);
    // Inner up an octave: 1.02 x 12 + 270 (leap) + 180 (octave) + spacing 1.3 x 12 + 1.2 x 12.
    EXPECT_DOUBLE_EQ(stack_transition_cost(a, stack(76, 79, 48, 60)),
                     1.02 * 12 + 0.95 * 12 + 270 + 250 + 20 + 180 + 140 + 520 + 1.3 * 12 - 12.0);
    // Two moves of an octave or more add 260 x 2.
    const double one = stack_transition_cost(a, stack(76, 80, 48, 60));
    EXPECT_DOUBLE_EQ(one, 1.02 * 12 + 0.95 * 13 + 270 + 180 + 2 * 20 + 250 + 520 + 1.3 * 12 + 1.2 * 1 - 12.0);
    // A move of 9.5 has no leap penalty; a bottom move of 10 pays (10 - 9) x 14 + 92.
    const double small = stack_transition_cost(a, stack(64, 67, 57.5, 60));
    const double ten = stack_transition_cost(a, stack(64, 67, 58, 60));
    EXPECT_DOUBLE_EQ(ten - small, 1.24 * 0.5 + 106 + 1.3 * 0.5);
    // Melody-doubling stacks moving in parallel with the melody by a step.
    const double parallel = stack_transition_cost(a, stack(66, 69, 50, 62));
    EXPECT_DOUBLE_EQ(parallel, 1.02 * 2 + 0.95 * 2 + 1.24 * 2 - 22 + 340 + 240);
    // A single octave move of the bottom under a repeated melody pitch: no doubling or multi-leap terms.
    EXPECT_DOUBLE_EQ(stack_transition_cost(a, stack(64, 67, 36, 60)), 1.24 * 12 + 290 + 24 + 220 + 1.3 * 12 - 12);
}

TEST(SmoothPopSequenceStacks, TransitionFloorSkipsOnlyPredecessorsThatCannotWin) {
    // Doubling stacks moving by steps, octave and double leaps, spacing credits, off-grid pitches.
    const std::vector<StackCandidate> stacks = {
        stack(64, 67, 48, 60), stack(66, 69, 50, 62), stack(64, 67, 48, 60.5), stack(76, 79, 48, 60),
        stack(76, 80, 36, 60), stack(65, 72, 53, 62), stack(63.5, 70, 44, 58), stack(67, 71, 55, 64),
        stack(88, 100, 24, 72), stack(62, 66, 50, 61),
    };
    for (const StackCandidate& p : stacks) {
        for (const StackCandidate& q : stacks) {
            EXPECT_GE(stack_transition_cost(p, q), kStackTransitionFloor);
            EXPECT_EQ(stack_transition_cost(stack_move_of(p), stack_move_of(q)), stack_transition_cost(p, q));
        }
    }
    // Slots offering every stack, with node costs that leave near ties: the path, its cost and the
    // current sequence's cost are the same with the floor as without.
    const std::size_t n = stacks.size();
    for (double spread : {0.0, 1e-7, 3.0, 40.0}) {
        std::vector<std::vector<double>> lists(6);
        for (auto& l : lists)
            for (std::size_t i = 0; i < n; ++i) l.push_back(static_cast<double>(i));
        const std::vector<double> current(lists.size(), 0.0);
        const auto node = [&](double v, std::size_t s) { return spread * std::fmod(v * 7.0 + s * 3.0, 5.0); };
        const auto edge = [&](double a, double b, std::size_t, std::size_t) {
            return stack_transition_cost(stacks[static_cast<std::size_t>(a)], stacks[static_cast<std::size_t>(b)]);
        };
        const SequenceOptimum plain = optimize_sequence(lists, current, node, edge);
        const SequenceOptimum fast = optimize_sequence(lists, current, node, edge, kStackTransitionFloor);
        EXPECT_EQ(plain.path, fast.path) << spread;
        EXPECT_EQ(plain.best_cost, fast.best_cost) << spread;
        EXPECT_EQ(plain.current_cost, fast.current_cost) << spread;
    }
}

TEST(SmoothPopSequenceStacks, RoomForTheUpperPair) {
    EXPECT_TRUE(has_room_for_upper_pair(std::nullopt, 70, 84, 88));
    // The inner voice may only reach 1, 2 or 6 above the melody.
    EXPECT_FALSE(has_room_for_upper_pair(std::nullopt, 70, 72, 88));
    EXPECT_FALSE(has_room_for_upper_pair(std::vector<double>{0, 6}, 70, 72, 88));
    // 73 and 76 are clear of 70 but only 3 apart; 77 makes a fourth.
    EXPECT_FALSE(has_room_for_upper_pair(std::nullopt, 70, 73, 76));
    EXPECT_TRUE(has_room_for_upper_pair(std::nullopt, 70, 73, 77));
    EXPECT_FALSE(has_room_for_upper_pair(std::nullopt, 70, 80, 74));
}

}  // namespace

namespace {

using namespace cantor::engine;

TEST(SmoothPopSequenceStacks, CoverageMemoGivesThePlainTermsOfEveryStack) {
    struct Case {
        const char* name;
        double melody;
        StackChordTones chord;
    };
    const std::vector<Case> cases = {
        {"a triad under the melody's class", 72, {0.0, 4.0, 7.0, {0, 4, 7}}},
        {"a seventh with a harsh third", 61, {9.0, 1.0, 4.0, {9, 1, 4, 7}}},
        {"no third", 66, {2.0, std::nullopt, 9.0, {2, 9}}},
        {"off the grid", 70.5, {0.0, 4.0, 7.0, {0, 4, 7}}},
    };
    // Whole-number pitches the memo keeps, one a step off the grid and a negative zero it works
    // out each time.
    std::vector<double> classes;
    for (double c = 0; c < 12; c += 1.0) classes.push_back(c);
    classes.push_back(4.5);
    classes.push_back(-0.0);
    for (const Case& c : cases) {
        StackCoverageMemo memo(c.melody, c.chord);
        // Twice: the first pass meets each set in several orders, the second finds every order kept.
        for (int pass = 0; pass < 2; ++pass) {
            for (double in : classes)
                for (double top : classes)
                    for (double bot : classes) {
                        const StackCoverageTerms plain = stack_coverage_terms(c.melody, c.chord, in, top, bot);
                        const StackCoverageTerms kept = memo.terms(in, top, bot);
                        ASSERT_EQ(kept.cost, plain.cost) << c.name << ": " << in << " " << top << " " << bot;
                        ASSERT_EQ(kept.miss_with_melody, plain.miss_with_melody) << c.name;
                    }
        }
        // And the whole cost, with and without the memo, over stacks around the melody.
        const Stack current{c.melody + 4, c.melody + 9, c.melody - 12};
        for (double in = c.melody - 5; in <= c.melody + 12; in += 1.0)
            for (double top = in + 1; top <= c.melody + 19; top += 1.0)
                for (double bot = c.melody - 24; bot < in; bot += 1.0) {
                    const StackCandidate q{in, top, bot, 0.0, c.melody, false, false};
                    const double plain = stack_candidate_cost(std::nullopt, q, current, c.melody, c.chord);
                    const double fast = stack_candidate_cost(std::nullopt, q, current, c.melody, c.chord, &memo);
                    if (std::isnan(plain)) ASSERT_TRUE(std::isnan(fast));
                    else ASSERT_EQ(fast, plain) << c.name << ": " << in << " " << top << " " << bot;
                }
    }
}

}  // namespace

namespace {

using namespace cantor::engine;

TEST(SmoothPopSequenceStacks, CostTableGivesThePlainCostOfEveryStack) {
    struct Case {
        const char* name;
        OptionalPitchClasses allowed;
        double melody;
        StackChordTones chord;
        bool inner_above, top_above;
    };
    const std::vector<Case> cases = {
        {"a triad, both above", std::nullopt, 67, {0.0, 4.0, 7.0, {0, 4, 7}}, true, true},
        {"a harsh third in a scale", std::vector<double>{0, 2, 4, 5, 7, 9, 11}, 61, {9.0, 1.0, 4.0, {9, 1, 4}}, false, true},
        {"no chord, a high melody", std::nullopt, 86, {}, false, false},
        {"a middle melody off the grid", std::nullopt, 74.5, {2.0, 5.0, 9.0, {2, 5, 9, 0}}, true, false},
    };
    for (const Case& c : cases) {
        std::vector<double> inner, top, bottom;
        for (double p = c.melody - 8; p <= c.melody + 14; p += 1.0) {
            inner.push_back(p);
            top.push_back(p + 3);
        }
        for (double p = c.melody - 40; p <= c.melody; p += 1.0) bottom.push_back(p);
        const Stack current{c.melody + 4, c.melody + 9, c.melody - 12};
        const StackCostTable table(c.allowed, current, c.melody, c.chord, inner, top, bottom);
        for (std::size_t i = 0; i < inner.size(); ++i)
            for (std::size_t j = 0; j < top.size(); ++j)
                for (std::size_t k = 0; k < bottom.size(); ++k) {
                    const StackCandidate q{inner[i], top[j], bottom[k], 0.0, c.melody, c.inner_above, c.top_above};
                    const double plain = stack_candidate_cost(c.allowed, q, current, c.melody, c.chord);
                    ASSERT_EQ(table.cost(i, j, k, c.inner_above, c.top_above), plain)
                        << c.name << ": " << q.inner << " " << q.top << " " << q.bottom;
                    // The floors a search skips stacks by bound every finite cost, up to rounding.
                    if (!std::isfinite(plain)) continue;
                    ASSERT_LE(table.floor(i, j), plain + 1e-6) << c.name << ": " << q.inner << " " << q.top;
                    ASSERT_LE(table.floor(i, j, k), plain + 1e-6)
                        << c.name << ": " << q.inner << " " << q.top << " " << q.bottom;
                }
    }
}

}  // namespace

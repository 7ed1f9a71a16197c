/*
 * Checks how two voices above a melody are chosen: candidate pitches are ranked for one voice,
 * pairs are scored and ordered, and neighbouring slots are linked by a transition cost. The tests
 * call these steps directly with small numbers that can be worked by hand, without running a whole
 * search. They share one environment, with a normal ceiling of 96 and a widened one of 108, and
 * one C major chord. Lower costs are better, and a pair that costs infinity is not listed.
 */
#include "engine/adapters/basic_triads/above_cleanup_pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cantor::engine::two_above {
namespace {

// Passed where the result must not depend on the argument: a NaN that entered the sum would spoil
// it, and NaN equals nothing, not even itself, so the comparison would fail.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

AboveCleanupEnvironment env96() { return {40.0, 96.0, 108.0, std::nullopt}; }
SlotChordSummary c_major() { return {0.0, 7.0, {0, 4, 7}}; }

// Gives -1 for a pitch that is not listed. That would also pass as an early rank, so check for >=
// 0 before comparing two ranks.
std::ptrdiff_t rank_of(const std::vector<double>& list, double x) {
    const auto it = std::find(list.begin(), list.end(), x);
    return it == list.end() ? -1 : it - list.begin();
}

TEST(AboveVoiceCandidates, CostRanksTheRootAndStaysAboveTheMelody) {
    const std::vector<double> lower_intervals{3, 4, 5, 7, 8, 9};
    EXPECT_DOUBLE_EQ(above_candidate_cost(67, 64, 67, 72, lower_intervals, 0, false, c_major()), -6.0);
    EXPECT_DOUBLE_EQ(above_candidate_cost(72, 64, 67, 72, lower_intervals, 0, false, c_major()), 11.0);
    // Widened and under the melody: 24 more; an empty chord makes every candidate a non-chord tone.
    EXPECT_DOUBLE_EQ(above_candidate_cost(60, 64, 60, 72, {4, 5, 7, 9, 12}, 1, true, {}) -
                         above_candidate_cost(60, 64, 60, 72, {4, 5, 7, 9, 12}, 1, false, {}),
                     24.0);

    const std::vector<double> list = above_voice_candidates(0, 67, 72, 64, c_major(), false, env96());
    EXPECT_LE(list.size(), 24u);
    EXPECT_GE(rank_of(list, 67), 0);
    EXPECT_LT(rank_of(list, 67), rank_of(list, 72));
    for (double x : list) EXPECT_GT(x, 64);
}

TEST(AboveVoiceCandidates, LowMelodyReachScaleAndWidening) {
    for (double x : above_voice_candidates(0, 62, 67, 55, c_major(), false, env96())) EXPECT_LE(x - 55, 12);
    for (double x : above_voice_candidates(1, 67, 62, 55, c_major(), false, env96())) EXPECT_LE(x - 55, 17);

    // An empty scale, unlike the nullopt in env96, is a scale that no pitch fits. The answer is
    // then the voice's own pitch, 73, and not an empty list.
    AboveCleanupEnvironment no_scale_fits = env96();
    no_scale_fits.scale_pitch_classes = std::vector<double>{};
    EXPECT_EQ(above_voice_candidates(1, 73, 60, 64, c_major(), false, no_scale_fits), (std::vector<double>{73}));

    const std::vector<double> wide = above_voice_candidates(1, 100, 95, 94, c_major(), true, env96());
    EXPECT_TRUE(std::any_of(wide.begin(), wide.end(), [](double x) { return x > 96 && x <= 108; }));
    EXPECT_TRUE(std::none_of(wide.begin(), wide.end(), [](double x) { return x == 94 || x > 108; }));
}

TEST(AboveCleanupPairs, ScoredPairsAndTheirOrder) {
    std::vector<PitchPair> pairs;
    std::vector<double> scores;
    const PitchPair current{67, 72};
    push_scored_pair({67, 72}, env96(), current, 64, c_major(), pairs, scores);
    push_scored_pair({67, 72}, env96(), current, 64, c_major(), pairs, scores);  // listed already
    push_scored_pair({72, 67}, env96(), current, 64, c_major(), pairs, scores);  // upper under lower: +infinity
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_TRUE(std::isfinite(scores[0]));

    const std::vector<PitchPair> candidates{{60, 64}, {67, 72}};
    // The first two scores differ by 0.0000003 and count as equal, so closeness to the current
    // pair decides: index 1 is that pair itself, index 0 lies 7 and 8 semitones away.
    const std::vector<double> close{3.0000004, 3.0000001}, apart{3.0, 3.1};
    EXPECT_FALSE(pair_choice_order(0, 1, close, candidates, current));  // within 1e-6: the nearer pair first
    EXPECT_TRUE(pair_choice_order(1, 0, close, candidates, current));
    EXPECT_TRUE(pair_choice_order(0, 1, apart, candidates, current));
    EXPECT_EQ(take_ranked_pairs({1, 0}, 1, candidates), (std::vector<PitchPair>{{67, 72}}));
}

TEST(AboveCleanupPairs, TransitionCosts) {
    auto record = [](PitchPair p, double melody) { return SlotPairOptions{c_major(), {p}, 0, p, melody, p}; };
    struct Case {
        const char* name;
        PitchPair from;
        double from_melody;
        PitchPair to;
        double to_melody;
        double cost;
    };
    // The first case shows the weights: the lower voice moves 4 and the upper 5, so 0.55 * 4 +
    // 0.45 * 5 = 4.45; swapped weights would give 4.55. In the last two no voice moves, and the
    // melody of the slot being entered decides the cost.
    const std::vector<Case> cases{
        {"small moves", {60, 67}, 70, {64, 72}, 70, 4.45},
        {"both voices leap an octave", {60, 67}, 70, {72, 79}, 70, 0.45 * 12 + 0.55 * 12 + 1000 + 1070},
        {"lower voice too far over a low melody", {70, 72}, 61, {70, 72}, 55, 465},
        {"no low-melody term from 61", {70, 72}, 55, {70, 72}, 61, 0},
    };
    for (const Case& c : cases) {
        const std::vector<SlotPairOptions> records{record(c.from, c.from_melody), record(c.to, c.to_melody)};
        EXPECT_NEAR(slot_pair_transition_cost(records, kNaN, 0, 0, 1), c.cost, 1e-9) << c.name;
    }
    const std::vector<SlotPairOptions> records{record({67, 72}, 64)};
    EXPECT_EQ(unset_choice_per_slot(records).size(), 1u);
    EXPECT_EQ(slot_pair_score(records, env96(), kNaN, 0), slot_pair_score(records, env96(), 0, 0));
}

TEST(AboveCleanupPairs, StackMetrics) {
    struct Case {
        const char* name;
        double lower, upper, melody;
        StackMetrics expected;
    };
    // An interval of 11 over the melody counts as neither harsh nor mild: 71 over 60 leaves every
    // count at zero. In the third case the mild intervals are 62 over 60 and 64 over 62, and just
    // the second lies between the voices.
    const std::vector<Case> cases{
        {"clean", 64, 71, 60, {}},
        {"semitone and tritone over the melody", 61, 66, 60, {2, 0, 0, 0, 0, 2, 0, 0}},
        {"whole tones", 62, 64, 60, {0, 2, 0, 0, 1, 0, 0, 0}},
        {"at and under the melody", 58, 60, 60, {0, 2, 2, 0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const StackMetrics s = pair_stack_metrics(c.lower, c.upper, c.melody);
        const StackMetrics& e = c.expected;
        EXPECT_EQ(s.harsh_total, e.harsh_total) << c.name;
        EXPECT_EQ(s.mild_total, e.mild_total) << c.name;
        EXPECT_EQ(s.voices_at_or_below_melody, e.voices_at_or_below_melody) << c.name;
        EXPECT_EQ(s.voices_harsh, e.voices_harsh) << c.name;
        EXPECT_EQ(s.voices_mild, e.voices_mild) << c.name;
        EXPECT_EQ(s.harsh_with_melody, e.harsh_with_melody) << c.name;
        EXPECT_EQ(s.upper_at_or_below_melody, e.upper_at_or_below_melody) << c.name;
        EXPECT_EQ(s.upper_below_melody, e.upper_below_melody) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine::two_above

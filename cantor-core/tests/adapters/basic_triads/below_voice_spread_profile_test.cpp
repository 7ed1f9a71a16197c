/*
 * Checks how a spread and a closeness name turn into the gap lists and reaches for two voices
 * under the melody, and how such gap lists then price a candidate pitch. The filters that trim
 * candidate lists before pricing are tested on their own with small literal lists.
 */
#include "engine/adapters/basic_triads/below_voice_spread_profile.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

TEST(BelowVoiceSpreadProfile, SpreadAndCloseness) {
    struct Case {
        const char* spread;
        const char* closeness;
        std::vector<double> upper, lowest;
        double upper_reach, lowest_reach, high_reach;
    };
    // Against the first row, hug takes 2 off the gaps but stops at 3, so 3, 4, 5, 7 becomes 3, 3,
    // 3, 5; roomy adds 3. The lowest reach stays 18 in both.
    const std::vector<Case> cases{
        {"normal", "normal", {3, 4, 5, 7}, {7, 8, 9, 10, 12}, 12, 18, 10},
        {"normal", "hug", {3, 3, 3, 5}, {5, 6, 7, 8, 10}, 10, 18, 8},
        {"normal", "roomy", {6, 7, 8, 10}, {10, 11, 12, 13, 15}, 15, 18, 13},
        {"open", "roomy", {8, 10, 11, 12, 15}, {13, 15, 17, 19, 22}, 18, 22, 16},
    };
    for (const Case& c : cases) {
        const auto p = two_voice_below_spread_profile(StyleId::BasicTriads, c.spread, c.closeness);
        ASSERT_TRUE(p) << c.spread << " " << c.closeness;
        EXPECT_EQ(p->upper_gaps, c.upper) << c.spread << " " << c.closeness;
        EXPECT_EQ(p->lowest_gaps, c.lowest) << c.spread << " " << c.closeness;
        EXPECT_EQ(p->upper_reach, c.upper_reach) << c.spread << " " << c.closeness;
        EXPECT_EQ(p->lowest_reach, c.lowest_reach) << c.spread << " " << c.closeness;
        EXPECT_EQ(p->high_melody_upper_reach, c.high_reach) << c.spread << " " << c.closeness;
    }
    // Names match by exact case, and a style without such a profile gives an empty result, so
    // callers must test it before use.
    EXPECT_FALSE(two_voice_below_spread_profile(StyleId::BasicTriads, "Open", "normal"));
    EXPECT_FALSE(two_voice_below_spread_profile(StyleId::CloseHarmony, "open", "normal"));
}

TEST(BelowVoiceSpreadProfile, CandidateCostAndFilters) {
    const std::vector<double> chord{0, 4, 7}, upper{3, 4, 5, 7}, lowest{7, 8, 9, 10, 12};
    BelowCandidateEnvironment env{60, &chord, 1, 0.0, 7.0, &upper, &lowest, 55};
    // 53 is 7 under the melody, a listed gap: 2 for the move from 55 plus 50 for a class off the
    // chord.
    EXPECT_DOUBLE_EQ(below_candidate_cost(env, 53), 52);
    EXPECT_DOUBLE_EQ(below_candidate_cost(env, 52), 9);
    EXPECT_DOUBLE_EQ(below_candidate_cost(env, 54), 563);
    env.voice = 0;
    env.current = 58;
    EXPECT_DOUBLE_EQ(below_candidate_cost(env, 58), 260 + 50 + 20);  // two under the melody: too close
    EXPECT_DOUBLE_EQ(below_candidate_cost(env, 57), 50 + 1);         // three under: no closeness term

    const auto ceiling = [](double, const char*) { return 84.0; };
    // 33 lies under the 36 passed in, yet stays while the third argument is 48; at 60 it is
    // dropped.
    EXPECT_EQ(keep_lowest_voice_candidates({30, 33, 40}, 60, 48, 36, ceiling, std::nullopt, {}),
              (std::vector<double>{33, 40}));
    EXPECT_EQ(keep_lowest_voice_candidates({33, 40}, 60, 60, 36, ceiling, std::nullopt, {}), (std::vector<double>{40}));
    std::vector<double> above{60, 61, 72, 73};
    // Edits the list in place, and both bounds, 61 and 72, are kept.
    keep_scale_candidates_above(above, 60, 61, 72, std::nullopt);
    EXPECT_EQ(above, (std::vector<double>{61, 72}));
}

}  // namespace
}  // namespace cantor::engine

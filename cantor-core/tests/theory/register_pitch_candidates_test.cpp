#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/register_pitch_candidates.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

RegisterCandidateBounds bounds() {
    RegisterCandidateBounds b;
    b.lowest_voice_index = 2;
    b.bass_floor = 36;
    b.upper_floor = 40;
    b.upper_ceiling = 84;
    b.lowest_ceiling = 72;
    return b;
}

TEST(RegisterPitchCandidates, BestFirstAndBounded) {
    auto upper = register_pitch_candidates(0, 64, 60, {0, 4, 7}, false, false, bounds());
    ASSERT_FALSE(upper.empty());
    EXPECT_EQ(upper.front(), 64) << "a third above, a chord tone, no motion: score 0";
    EXPECT_EQ(register_candidate_cost(60, 64, false, false, false, {0, 4, 7}, 64), 0);
    EXPECT_LE(upper.size(), 16u);
    for (double x : upper) {
        EXPECT_GT(x, 60);
        EXPECT_LE(x, 84);
    }
    for (std::size_t i = 1; i < upper.size(); ++i) {
        EXPECT_LE(register_candidate_cost(60, 64, false, false, false, {0, 4, 7}, upper[i - 1]),
                  register_candidate_cost(60, 64, false, false, false, {0, 4, 7}, upper[i]));
    }
    EXPECT_EQ(std::count(upper.begin(), upper.end(), 67.0), 1) << "no repeats";
}

TEST(RegisterPitchCandidates, NothingSurvivesGivesTheCurrentPitch) {
    RegisterCandidateBounds low = bounds();
    low.upper_ceiling = 50;  // below the melody
    EXPECT_EQ(register_pitch_candidates(0, 90, 60, {0, 4, 7}, false, false, low), (List{90}));
}

TEST(RegisterPitchCandidates, EmptyChordListPenalisesEverySurvivor) {
    auto candidates = register_pitch_candidates(1, 67, 60, {}, false, false, bounds());
    for (double x : candidates) {
        EXPECT_TRUE(x == 67 || std::fabs(x - 67) <= 15) << x;  // only the current pitch and its steps
        EXPECT_GE(register_candidate_cost(60, 67, false, true, false, {}, x), 45);
    }
}

TEST(RegisterPitchCandidates, LowestVoiceFloorsAndReach) {
    struct Case {
        double melody;
        double floor;
    };
    for (const Case& c : std::vector<Case>{{43, 29}, {46, 31}, {50, 33}, {54, 34}, {55, 36}}) {
        auto candidates = register_pitch_candidates(2, c.melody - 12, c.melody, {0, 4, 7}, true, false, bounds());
        for (double x : candidates) {
            EXPECT_GE(x, c.floor) << c.melody;
            EXPECT_LT(x, c.melody);
        }
    }
    auto far = register_pitch_candidates(2, 40, 70, {4}, true, false, bounds());
    for (double x : far) EXPECT_LE(70 - x, 15) << "kept within 15 below the melody when any is";
    // Allowed classes restrict the candidates.
    RegisterCandidateBounds only_c = bounds();
    only_c.allowed_pitch_classes = List{0};
    for (double x : register_pitch_candidates(2, 48, 60, {0, 4, 7}, true, false, only_c)) EXPECT_EQ(std::fmod(x, 12), 0);
    // A voice that may cross takes any pitch but the melody's own.
    for (double x : register_pitch_candidates(0, 62, 60, {0, 4, 7}, false, true, bounds())) EXPECT_NE(x, 60);
}

}  // namespace

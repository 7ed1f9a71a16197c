#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_lower_voice_cost.hpp"

namespace {

using namespace cantor::engine;
using Classes = std::optional<std::vector<double>>;

TEST(SatbLowerVoiceCost, CostsOfAllowedCandidates) {
    const SatbLowerVoiceLimits limits{40.0, 72.0, 70.0, std::nullopt};
    struct Case {
        double candidate, previous, reference;
        Classes chord;
        double cost;
    };
    const Case cases[] = {
        {56, 55, 60, std::nullopt, -6.95},               // a third below: step and side bonus only
        {56, 55, 60, std::vector<double>{0, 4, 7}, 13.05}, // not a chord tone
        {56, 55, 60, std::vector<double>{8}, -18.95},     // a chord tone
        {59, 55, 60, std::nullopt, 1852.2},               // a semitone under the reference
        {71, 55, 60, std::nullopt, 1540.8},               // a major seventh above, with room below
        {40, 40, 60, std::nullopt, 444.0},                 // 20 below: far from every consonance
    };
    for (const auto& c : cases)
        EXPECT_NEAR(satb_lower_voice_cost(limits, c.candidate, c.previous, c.reference, c.chord), c.cost, 1e-9)
            << c.candidate << " under " << c.reference;
}

TEST(SatbLowerVoiceCost, AboveWithoutRoomBelowCostsLess) {
    // Every consonant place under 45 is below the floor.
    const SatbLowerVoiceLimits limits{44.0, 72.0, 70.0, std::nullopt};
    EXPECT_DOUBLE_EQ(satb_lower_voice_cost(limits, 48, 48, 45, std::nullopt), 96.0);
}

TEST(SatbLowerVoiceCost, ForbiddenCandidates) {
    const SatbLowerVoiceLimits open{40.0, 72.0, 70.0, std::nullopt};
    const SatbLowerVoiceLimits diatonic{40.0, 72.0, 70.0, std::vector<double>{0, 2, 4, 5, 7, 9, 11}};
    EXPECT_TRUE(std::isinf(satb_lower_voice_cost(open, 62, 60, 62, std::nullopt)));      // the reference itself
    EXPECT_TRUE(std::isinf(satb_lower_voice_cost(open, 64, 60, 62, std::nullopt)));      // above a reference over 60
    EXPECT_TRUE(std::isinf(satb_lower_voice_cost(open, 39, 40, 50, std::nullopt)));      // under the floor
    EXPECT_TRUE(std::isinf(satb_lower_voice_cost(open, 73, 60, 60, std::nullopt)));      // over the upper ceiling
    EXPECT_TRUE(std::isinf(satb_lower_voice_cost(diatonic, 61, 60, 64, std::nullopt)));  // off the allowed classes
    EXPECT_FALSE(std::isinf(satb_lower_voice_cost(diatonic, 60, 60, 64, std::nullopt)));
}

}  // namespace

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_2v_below_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

BelowSlotFacts c_major_under(double melody) {
    BelowSlotFacts s;
    s.melody = melody;
    s.time = 1.0;
    s.root = 0.0;
    s.fifth = 7.0;
    s.chord = {0, 4, 7};
    return s;
}

TEST(QuartalTwoBelowPricing, PairCostTerms) {
    const BelowSlotFacts s = c_major_under(72);
    // Upper at or above the melody and not above the lower voice: both base terms.
    EXPECT_GE(quartal_below_pair_cost(72, 72, 72, 72, s), 4600.0);
    // The lower voice an octave under the melody: -56, and -44 more with root and fifth known.
    BelowSlotFacts no_fifth = s;
    no_fifth.fifth.reset();
    const double with = quartal_below_pair_cost(67, 60, 67, 60, s);
    const double without = quartal_below_pair_cost(67, 60, 67, 60, no_fifth);
    EXPECT_EQ(without - with, 44.0 + 34.0);  // the root bonus goes with the known fifth too
}

TEST(QuartalTwoBelowPricing, GapProfilesSwitchAt88) {
    EXPECT_EQ(upper_gap_score(7, 88), -64.0);
    EXPECT_EQ(upper_gap_score(7, 87.9), -56.0);
    EXPECT_EQ(lower_gap_score(12, 60, 88), -26.0 - 12.0);
    EXPECT_EQ(lower_gap_score(12, 60, 80), -26.0);
}

TEST(QuartalTwoBelowPricing, TransitionTerms) {
    const BelowPairState a{67, 60, 0, 72};
    // Held, with the octave and fourth under the melody locked: small moves (-18) and the lock (+220).
    EXPECT_DOUBLE_EQ(quartal_below_transition_cost(a, {67, 60, 0, 72}), -18.0 + 220.0);
    // The pair follows the melody up a whole step: kept distances, the same step, the lock again.
    EXPECT_DOUBLE_EQ(quartal_below_transition_cost(a, {69, 62, 0, 74}),
                     1.15 * 2 + 0.95 * 2 - 18.0 + 180.0 + 320.0 + 220.0);
}

TEST(QuartalTwoBelowCleanup, GateAndRepair) {
    struct Case {
        std::string name, side;
        std::size_t count;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"a crowded low pair is repaired", "below", 2, true},
        {"side both", "both", 2, false},
        {"three voices", "below", 3, false},
    };
    for (const Case& c : cases) {
        ContextHolder h({60, 62, 64}, {{0.0, "I", {}}}, 2);
        h.side = c.side;
        cantor::engine::testing::set_side(h.context, h.side);
        h.bounds.side = Side::Below;
        h.bounds.above_voice_count = 0.0;
        h.bounds.below_ceiling = 84.0;
        h.rebind();
        h.context.top_pitch = 96.0;
        std::vector<Voice> voices{voice_of({50, 51, 52, 53}), voice_of({49, 50, 51}), voice_of({40, 40, 40})};
        const std::vector<Voice> before = voices;
        output_adapter_quartal_2v_below_cleanup(voices, c.count, h.context);
        EXPECT_EQ(voices != before, c.changes) << c.name;
        if (!c.changes) continue;
        EXPECT_EQ(voices[0].notes[3].pitch, 53) << "beyond the slot count";
        const std::vector<double> melody{60, 62, 64};
        for (std::size_t k = 0; k < 3; ++k) {
            const double a = voices[0].notes[k].pitch, z = voices[1].notes[k].pitch;
            EXPECT_GT(a, z) << k;
            EXPECT_LT(a, melody[k]) << k;
            EXPECT_GT(a - z, 2.0) << k;
        }
    }
}

}  // namespace

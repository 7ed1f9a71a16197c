/*
 * Pins how far voice ceilings move when the melody lies high, depending on side, voice index and
 * number of voices. The functions take the present ceiling and hand it back unchanged when no
 * raise applies, so several cases expect one of their own arguments. Inputs sit on both sides of
 * the points where the rule changes.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/chain/adapter_register_raises.hpp"

namespace {

using namespace cantor::engine;

const std::string kAbove = "above", kBelow = "below", kBoth = "both";

TEST(AdapterRegisterRaises, UpperGroupMembership) {
    // Without a count, "both" has only voice 0 in the upper group. A count of 2 moves the border
    // behind voice 1, and an absent side leaves the group empty.
    const auto both = build_adapter_bounds({}, 72, 60, kBoth, std::string("basic-triads"), 3);
    EXPECT_FALSE(voice_outside_upper_group(both, 0));
    EXPECT_TRUE(voice_outside_upper_group(both, 1));
    const auto above = build_adapter_bounds(2.0, 72, 60, kAbove, std::string("basic-triads"), 3);
    EXPECT_FALSE(voice_outside_upper_group(above, 1));
    EXPECT_TRUE(voice_outside_upper_group(above, 2));
    const auto none = build_adapter_bounds({}, 72, 60, std::nullopt, std::string("basic-triads"), 3);
    EXPECT_TRUE(voice_outside_upper_group(none, 0));
}

TEST(AdapterRegisterRaises, BelowCeilingForHighMelody) {
    // The first two voices get 92 - 5 = 87 and 92 - 9 = 83. The third voice keeps 70, and so does
    // the first when the melody is at 87.
    EXPECT_EQ(below_ceiling_raise_for_high_melody(0.0, Side::Below, 3, 92, 70, 96), 87);
    EXPECT_EQ(below_ceiling_raise_for_high_melody(1.0, Side::Below, 3, 92, 70, 96), 83);
    EXPECT_EQ(below_ceiling_raise_for_high_melody(2.0, Side::Below, 3, 92, 70, 96), 70);
    EXPECT_EQ(below_ceiling_raise_for_high_melody(0.0, Side::Below, 3, 87, 70, 96), 70);
}

TEST(AdapterRegisterRaises, HighMelodyCeiling) {
    // The result lies 3 under the melody: 88 gives 85, while 100 would give 97 and is held at 96.
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Both, 2, 1, 88, 70, 96, true), 85);
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Both, 2, 1, 100, 70, 96, true), 96);
    // A single voice above gets 88 + 4 = 92 and 95 + 5 = 100; at 106 the result stops at 108.
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Above, 1, 0, 88, 80, 96, false), 92);
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Above, 1, 0, 95, 80, 96, false), 100);
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Above, 1, 0, 106, 80, 96, false), 108);
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Above, 2, 1, 105, 108, 96, false), 112);
    EXPECT_EQ(high_melody_ceiling_raise({}, Side::Both, 3, 2, 100, 120, 96, false), 120);  // outside the group
}

TEST(AdapterRegisterRaises, ModeAndSideCeilings) {
    // 83.9 is still too low for a raise. Once raised, the ceiling depends on the last argument,
    // and the steps from 96 to 93, 90 and 88 are uneven.
    EXPECT_EQ(ceiling_for_high_melody_by_mode(83.9, 70, 0), 70);
    EXPECT_EQ(ceiling_for_high_melody_by_mode(100, 70, 0), 96);
    EXPECT_EQ(ceiling_for_high_melody_by_mode(100, 70, 1), 93);
    EXPECT_EQ(ceiling_for_high_melody_by_mode(100, 70, 2), 90);
    EXPECT_EQ(ceiling_for_high_melody_by_mode(100, 70, 3), 88);
    // The flag alone separates these two calls: the same 90 gives 95 without it and 87 with it.
    EXPECT_EQ(side_ceiling_for_melody_register(Side::Both, 2, 90, 80, false), 95);
    EXPECT_EQ(side_ceiling_for_melody_register(Side::Both, 2, 90, 80, true), 87);
    EXPECT_EQ(above_ceiling_raise_for_melody_register(Side::Above, 2, 1, 70, 80, 96), 86);
}

}  // namespace

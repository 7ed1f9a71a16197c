/*
 * Pins the pitch slots that build_tier2_voice_slots returns for the voices around a melody, given
 * the melody's bounds, a profile, a voice count and a side. One table of cases fixes the exact
 * slots of the table, diatonic and melody-relative layouts. The later tests push the same function
 * with melodies outside the register, enormous counts and NaN. Each test builds its own profiles
 * and shares no state. Most checks compare the whole list, so the number and order of slots matter
 * as much as their bounds.
 */
#include "engine/records/tier2_types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cantor::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaves the other fields at their defaults, so each test spells out any further setting it
// depends on. Passing std::nullopt first keeps the candidate strategy absent while the range
// strategy is set.
VoiceLeadingProfile profile_with(std::optional<std::string> candidate, std::optional<std::string> range_strategy = {}) {
    VoiceLeadingProfile p;
    p.candidateStrategy = std::move(candidate);
    p.voiceRangeStrategy = std::move(range_strategy);
    return p;
}

using Slots = std::vector<VoiceRange>;

TEST(Tier2VoiceSlots, LayoutBySideAndStrategy) {
    const VoiceLeadingProfile plain;
    const VoiceLeadingProfile relative = profile_with(std::nullopt, "melody-relative");
    VoiceLeadingProfile diatonic = profile_with("diatonic-interval");
    diatonic.targetDiatonicInterval = 2;
    // Copied after the target is set, so it carries target 2 as well as the list. Its lower slot
    // is expected at {40, 58}, not at the {49, 68} that target 2 gives below, which shows that the
    // list wins.
    VoiceLeadingProfile diatonic_both = diatonic;
    diatonic_both.voiceIntervals = std::vector<double>{2, 7};
    VoiceLeadingProfile no_offsets = relative;
    no_offsets.voiceOffsets = std::vector<double>{};
    VoiceLeadingProfile relative_with_diatonic = diatonic;
    relative_with_diatonic.voiceRangeStrategy = "melody-relative";
    VoiceLeadingProfile both_fallback = profile_with("diatonic-interval");
    both_fallback.voiceIntervals = std::vector<double>{3};

    struct Case {
        const char* name;
        VoiceLeadingProfile profile;
        // The count is a double so that fractions, negative numbers and NaN can be passed as they
        // are.
        double lo, hi, n;
        Side placement;
        // Number of voices above the melody when the side is Both. Left absent, the cases with two
        // or three voices put one above and the rest below.
        std::optional<double> above;
        Slots expected;
    };
    // Counts act differently per layout. The default table has six rows and is sliced: -1 keeps
    // the first five and 2.9 keeps two. The generated slots above the melody round up instead, so
    // 2.5 gives three. Four above out of three voices leaves 3 - 4 = -1 for the lower half, which
    // then takes five rows, nine slots in all.
    const Case cases[] = {
        {"default table, melody ignored", plain, 10, 100, 3, Side::None, std::nullopt, {{60, 79}, {55, 74}, {48, 67}}},
        {"melody-interval table has three rows", profile_with("melody-interval"), 60, 67, 5, Side::Below, std::nullopt,
         {{55, 69}, {50, 64}, {47, 62}}},
        {"negative count drops the last rows", plain, 60, 67, -1, Side::None, std::nullopt,
         {{60, 79}, {55, 74}, {48, 67}, {40, 60}, {36, 55}}},
        {"fractional count truncates in tables", plain, 60, 67, 2.9, Side::Below, std::nullopt, {{60, 79}, {55, 74}}},
        {"melody-relative below", relative, 60, 67, 2, Side::Below, std::nullopt, {{53, 68}, {48, 63}}},
        {"melody-relative widens a narrow slot", relative, 60, 60, 1, Side::Below, std::nullopt, {{53, 67}}},
        {"melody-relative above mirrors offsets", relative, 60, 67, 1, Side::Above, std::nullopt, {{59, 74}}},
        {"melody-relative above widens downwards", relative, 60, 60, 1, Side::Above, std::nullopt, {{53, 67}}},
        {"empty offsets give no slots", no_offsets, 60, 67, 3, Side::Below, std::nullopt, {}},
        {"melody-relative beats the candidate strategy", relative_with_diatonic, 60, 67, 1, Side::Below, std::nullopt,
         {{53, 68}}},
        {"diatonic above", diatonic, 60, 67, 2, Side::Above, std::nullopt, {{59, 78}, {64, 83}}},
        {"diatonic below", diatonic, 60, 67, 2, Side::Below, std::nullopt, {{49, 68}, {44, 63}}},
        {"default above rounds a fraction up", plain, 60, 67, 2.5, Side::Above, std::nullopt,
         {{59, 80}, {64, 84}, {69, 84}}},
        {"both: one above, then the table", plain, 60, 67, 3, Side::Both, std::nullopt, {{59, 80}, {60, 79}, {55, 74}}},
        {"both with diatonic intervals", diatonic_both, 60, 67, 2, Side::Both, std::nullopt, {{59, 78}, {40, 58}}},
        {"both diatonic falls back to the target, then 5", both_fallback, 60, 67, 2, Side::Both, std::nullopt,
         {{61, 80}, {49, 68}}},
        {"both with four above of three", plain, 60, 67, 3, Side::Both, 4.0,
         {{59, 80}, {64, 84}, {69, 84}, {74, 84}, {60, 79}, {55, 74}, {48, 67}, {40, 60}, {36, 55}}},
        {"both with one voice acts as below", plain, 60, 67, 1, Side::Both, std::nullopt, {{60, 79}}},
        {"NaN count: no diatonic slots", diatonic, 60, 67, kNaN, Side::Above, std::nullopt, {}},
        {"NaN count: no default-above slots", plain, 60, 67, kNaN, Side::Above, std::nullopt, {}},
        {"NaN count takes no table rows", plain, 60, 67, kNaN, Side::Below, std::nullopt, {}},
        {"zero count", plain, 60, 67, 0, Side::Above, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // The case name is printed on failure, since the table runs as a single test.
        EXPECT_EQ(build_tier2_voice_slots(c.lo, c.hi, c.profile, c.n, c.placement, c.above), c.expected) << c.name;
    }
}

TEST(Tier2VoiceSlots, InvertedSlotsCollapseToTheRegisterEdge) {
    const VoiceLeadingProfile plain;
    // A melody above the ceiling: the clamped slot [89, 84] would hold no pitch at all.
    EXPECT_EQ(build_tier2_voice_slots(90, 92, plain, 2, Side::Above, std::nullopt), (Slots{{84, 84}, {84, 84}}));
    VoiceLeadingProfile diatonic = profile_with("diatonic-interval");
    diatonic.targetDiatonicInterval = 2;
    // A melody far below the floor, voices below it.
    EXPECT_EQ(build_tier2_voice_slots(20, 24, diatonic, 1, Side::Below, std::nullopt), (Slots{{40, 40}}));
    const VoiceLeadingProfile relative = profile_with(std::nullopt, "melody-relative");
    // The first melody-relative slot starts 7 below the melody (53 for a melody at 60). Here that
    // is 93, still over the ceiling of 84, so both ends land on 84.
    EXPECT_EQ(build_tier2_voice_slots(100, 100, relative, 1, Side::Below, std::nullopt), (Slots{{84, 84}}));
    for (double lo : {0.0, 30.0, 60.0, 95.0, 127.0}) {
        for (Side side : {Side::Above, Side::Below, Side::Both}) {
            for (const auto& profile : {plain, diatonic, relative}) {
                // Three voices is a limit for the floor check below: the default table's fifth row
                // is {36, 55}, so a count of five with the plain profile would break the
                // expectation of 40 without any inverted slot.
                for (const auto& slot : build_tier2_voice_slots(lo, lo + 7, profile, 3, side, 2.0)) {
                    EXPECT_LE(slot.min, slot.max) << lo << " " << side_text(side);
                    EXPECT_GE(slot.min, 40);
                    EXPECT_LE(slot.max, 84);
                }
            }
        }
    }
}

TEST(Tier2VoiceSlots, AbsurdCountsStayBounded) {
    VoiceLeadingProfile diatonic = profile_with("diatonic-interval");
    VoiceLeadingProfile diatonic_both = diatonic;
    diatonic_both.voiceIntervals = std::vector<double>{2, 7};
    const VoiceLeadingProfile plain;
    const double inf = std::numeric_limits<double>::infinity();
    // Converting 1e300 or infinity to an integer type is undefined in C++, so the count has to be
    // bounded while it is still a double.
    for (double n : {1e9, 1e300, inf}) {
        EXPECT_EQ(build_tier2_voice_slots(60, 67, diatonic, n, Side::Above, std::nullopt).size(), kTier2MaxSlots);
        EXPECT_EQ(build_tier2_voice_slots(60, 67, diatonic_both, n, Side::Both, std::nullopt).size(), kTier2MaxSlots);
        EXPECT_EQ(build_tier2_voice_slots(60, 67, plain, n, Side::Above, std::nullopt).size(), kTier2MaxSlots);
        // The table runs out after its six rows, so here the size comes from the table and not
        // from kTier2MaxSlots.
        EXPECT_EQ(build_tier2_voice_slots(60, 67, plain, n, Side::Below, std::nullopt).size(), 6u);
        // Both sides: each half is bounded; the below half with a huge negative count takes nothing.
        EXPECT_EQ(build_tier2_voice_slots(60, 67, plain, 3, Side::Both, n).size(), kTier2MaxSlots);
    }
    // Dropping more rows than the table has must leave an empty list, not wrap round to a large
    // count.
    EXPECT_TRUE(build_tier2_voice_slots(60, 67, plain, -1e300, Side::Below, std::nullopt).empty());
    // Six voices, the most a request asks for, are laid out in full.
    EXPECT_EQ(build_tier2_voice_slots(60, 67, diatonic, 6, Side::Below, std::nullopt).size(), 6u);
}

TEST(Tier2VoiceSlots, NaNBoundsStayNaN) {
    const auto slots = build_tier2_voice_slots(kNaN, kNaN, profile_with("diatonic-interval"), 1, Side::Above, std::nullopt);
    // Stops the test before slots[0] is read from an empty list. The bounds are then checked with
    // isnan because NaN compares unequal even to itself, so a comparison of whole slots could not
    // succeed.
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_TRUE(std::isnan(slots[0].min));
    EXPECT_TRUE(std::isnan(slots[0].max));
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks which intervals the sixths contract grants a voice, given the placement, the number of
 * voices, the melody pitch, the scale and the chord. One call returns a target, a variant whose
 * kind says how the slot is to be filled or why it falls back; a second call turns the same inputs
 * into the intervals one voice may take. The tests go through one voice, two on one side and two
 * around the melody, often asking both calls about the same slot.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

const List kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Turns an absent target into "none", so that a label check also guards the dereference and the
// std::get that follow it.
std::string label(const std::optional<WideSixthsTarget>& t) { return t ? std::string(wide_sixths_kind_label(*t)) : "none"; }

TEST(WideSixthsContract, OneVoice) {
    // One voice cannot be on both sides, so the answer is a fallback with a reason. Unsupported
    // voice counts such as 3 or 1.5 give no target whatsoever.
    auto both = wide_sixths_contract_targets(Side::Both, 1, 60, kCMajor, List{0, 4, 7}, false);
    ASSERT_EQ(label(both), "bounded-fallback");
    EXPECT_EQ(std::get<WideSixthsBoundedFallback>(*both).reason, "ui-disabled-placement");
    EXPECT_EQ(label(wide_sixths_contract_targets(Side::Above, 3, 60, kCMajor, std::nullopt, false)), "none");
    EXPECT_EQ(label(wide_sixths_contract_targets(Side::Above, 1.5, 60, kCMajor, std::nullopt, false)), "none");
    auto no_scale = wide_sixths_contract_targets(Side::Above, 1, 60, List{}, std::nullopt, false);
    EXPECT_EQ(std::get<WideSixthsBoundedFallback>(*no_scale).reason, "missing-scale-truth");

    auto exact = wide_sixths_contract_targets(Side::Above, 1, 60, kCMajor, std::nullopt, false);
    ASSERT_EQ(label(exact), "exact-sixth");
    // Over 60 the choice is between 68 and 69; only 69 has its class, 9, in C major.
    EXPECT_EQ(std::get<WideSixthsExactSixth>(*exact).sixth, 9);
    // The melody 61 is itself outside C major. No exact sixth comes back, although 53 and 52
    // beneath it are both scale tones.
    EXPECT_EQ(label(wide_sixths_contract_targets(Side::Below, 1, 61, kCMajor, std::nullopt, false)), "bounded-fallback");

    const List d_minor = {2, 5, 9};
    // The sixth over D is B, 9 up, which is in the scale but not in the D minor chord. The last
    // flag decides: set, it trades the sixth for the chord's fifth, A, 7 up; clear, it keeps the
    // 9.
    EXPECT_EQ(label(wide_sixths_contract_targets(Side::Above, 1, 62, kCMajor, d_minor, true)), "above-support-rescue");
    EXPECT_EQ(label(wide_sixths_contract_targets(Side::Above, 1, 62, kCMajor, d_minor, false)), "exact-sixth");
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Above, 1, 62, kCMajor, d_minor, Side::Above, false, 0, true), (List{7}));
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Above, 1, 62, kCMajor, d_minor, Side::Above, false, 0, false), (List{9}));
    // The voice is on the other side from the placement, so there is no list at all, which differs
    // from an empty one.
    EXPECT_FALSE(wide_sixths_contract_intervals(Side::Above, 1, 62, kCMajor, d_minor, Side::Below, false, 0, false));
}

TEST(WideSixthsContract, TwoVoicesOnOneSide) {
    auto rescue = wide_sixths_contract_targets(Side::Above, 2, 62, kCMajor, List{2, 5, 9}, false);
    ASSERT_EQ(label(rescue), "above-support-rescue");
    EXPECT_EQ(std::get<WideSixthsAboveSupportRescue>(*rescue).support, 3.0);

    // Same chord and same melody class as the next case, but an octave lower. At 50 the low
    // register gives the rescue kind; at 62 the anchored triad is kept.
    auto deep = wide_sixths_contract_targets(Side::Below, 2, 50, kCMajor, List{7, 11, 2}, false);
    ASSERT_EQ(label(deep), "above-support-rescue");
    EXPECT_EQ(std::get<WideSixthsAboveSupportRescue>(*deep).side, Side::Below);
    auto kept = wide_sixths_contract_targets(Side::Below, 2, 62, kCMajor, List{7, 11, 2}, false);
    ASSERT_EQ(label(kept), "sixth-anchored-triad");
    EXPECT_EQ(std::get<WideSixthsAnchoredTriad>(*kept).support, 3);
    EXPECT_EQ(std::get<WideSixthsAnchoredTriad>(*kept).sixth, 9);
    // Voice 0 takes the sixth, 9, and voice 1 the same class an octave further down, 9 + 12 = 21.
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Below, 2, 62, kCMajor, List{7, 11, 2}, Side::Below, true, 1, false), (List{21}));
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Below, 2, 62, kCMajor, List{7, 11, 2}, Side::Below, true, 0, false), (List{9}));
    EXPECT_FALSE(wide_sixths_contract_intervals(Side::Below, 2, 62, kCMajor, List{7, 11, 2}, Side::Below, false, 0, false));
    // Melody E below in C major: sixth 9 (G), support 4 (C); the farther voice may take 16 or 21.
    auto four = wide_sixths_contract_targets(Side::Below, 2, 64, kCMajor, List{0, 4, 7}, false);
    ASSERT_EQ(label(four), "sixth-anchored-triad");
    EXPECT_EQ(std::get<WideSixthsAnchoredTriad>(*four).support, 4);
    EXPECT_EQ(std::get<WideSixthsAnchoredTriad>(*four).sixth, 9);
    // 16 is the support 4 plus an octave, reaching the chord tone C at 48; 21 is the sixth plus an
    // octave, reaching G at 43.
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Below, 2, 64, kCMajor, List{0, 4, 7}, Side::Below, true, 1, false),
              (List{16, 21}));
    auto no_support = wide_sixths_contract_targets(Side::Above, 2, 60, kCMajor, List{1, 6}, false);
    EXPECT_EQ(std::get<WideSixthsBoundedFallback>(*no_support).reason, "missing-triad-support");
}

TEST(WideSixthsContract, TwoVoicesAround) {
    const List c_triad = {0, 4, 7};
    auto e = wide_sixths_contract_targets(Side::Both, 2, 64, kCMajor, c_triad, false);
    ASSERT_EQ(label(e), "split-sixth-support");
    const auto& split_e = std::get<WideSixthsSplitSupport>(*e);
    EXPECT_EQ(split_e.anchor, Side::Above);
    // 64 + 8 is C and 64 - 9 is G, so both voices land on chord tones.
    EXPECT_EQ(split_e.above_interval, 8);
    EXPECT_EQ(split_e.below_interval, 9);

    auto g = wide_sixths_contract_targets(Side::Both, 2, 67, kCMajor, c_triad, false);
    const auto& split_g = std::get<WideSixthsSplitSupport>(*g);
    EXPECT_EQ(split_g.anchor, Side::Above);
    EXPECT_EQ(split_g.above_interval, 9);
    // Under G, 7 down reaches the chord tone C, while 8 down would give B, which is not in the
    // chord. The lower voice therefore takes a fifth and the sixth stays above.
    EXPECT_EQ(split_g.below_interval, 7);

    // This scale lacks classes 5, 6, 10 and 11, which are exactly those of the four sixths around
    // 62: 53, 54, 70 and 71. A sixth on either side is ruled out.
    auto blocked = wide_sixths_contract_targets(Side::Both, 2, 62, List{0, 2, 4, 7, 9}, c_triad, false);
    EXPECT_EQ(std::get<WideSixthsBoundedFallback>(*blocked).reason, "split-support-blocked");
    auto no_scale = wide_sixths_contract_targets(Side::Both, 2, 62, std::nullopt, c_triad, false);
    EXPECT_EQ(std::get<WideSixthsBoundedFallback>(*no_scale).reason, "missing-scale-truth");

    EXPECT_EQ(wide_sixths_contract_intervals(Side::Both, 2, 67, kCMajor, c_triad, Side::Below, true, 0, false), (List{7}));
    // A side that is neither above nor below gets the lower voice's interval.
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Both, 2, 67, kCMajor, c_triad, Side::Other, true, 0, false), (List{7}));
    EXPECT_EQ(wide_sixths_contract_intervals(Side::Both, 2, 67, kCMajor, c_triad, Side::Above, true, 0, false), (List{9}));
    EXPECT_EQ(single_pitch_vec(5), (List{5}));
}

}  // namespace

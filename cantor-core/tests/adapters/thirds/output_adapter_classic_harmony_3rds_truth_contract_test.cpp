/*
 * Checks how a side, a voice count, a melody pitch, a scale and a chord lead to one contract form:
 * an exact third, a close triad, a compact split or a bounded fallback with a reason number.
 * Further tests cover the lookup that reduces a form to the distance for one asked voice, and the
 * table of distances allowed per layout. The numbers in all of them are semitones from the melody,
 * not pitches, and are positive below the melody too.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "engine/adapters/thirds/thirds_target_distances.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

const List kCMajorScale = {0, 2, 4, 5, 7, 9, 11};

TEST(ClassicThirdsContract, Forms) {
    const List c_triad = {0, 4, 7};
    // Three voices, or a side outside above, below and both, have no contract, which shows as a
    // missing form name.
    EXPECT_FALSE(classic_thirds_form_name(classic_thirds_contract_targets(Side::Above, 3, 64, kCMajorScale, c_triad)));
    EXPECT_FALSE(classic_thirds_form_name(classic_thirds_contract_targets(Side::Other, 1, 64, kCMajorScale, c_triad)));

    // One voice around the melody does have a contract, but only the fallback, with reason 0.
    auto both_one = classic_thirds_contract_targets(Side::Both, 1, 64, kCMajorScale, c_triad);
    ASSERT_TRUE(std::holds_alternative<ClassicThirdsBoundedFallback>(both_one));
    EXPECT_EQ(std::get<ClassicThirdsBoundedFallback>(both_one).reason, 0);

    // Over 64 the thirds are 67 and 68; C major holds only 67, so the interval is 3.
    auto exact = classic_thirds_contract_targets(Side::Above, 1, 64, kCMajorScale, c_triad);
    ASSERT_TRUE(std::holds_alternative<ClassicThirdsExactThird>(exact));
    EXPECT_EQ(std::get<ClassicThirdsExactThird>(exact).interval, 3);
    EXPECT_EQ(classic_thirds_form_name(exact), "exact-third");

    // Over E the chord's G lies 3 up and its C 8 up, giving 67 and 72.
    auto triad = classic_thirds_contract_targets(Side::Above, 2, 64, kCMajorScale, c_triad);
    ASSERT_TRUE(std::holds_alternative<ClassicThirdsCloseTriad>(triad));
    EXPECT_EQ(std::get<ClassicThirdsCloseTriad>(triad).near, 3);
    EXPECT_EQ(std::get<ClassicThirdsCloseTriad>(triad).far, 8);

    // The same chord split around E puts G 3 over it and C 4 under it, and both distances are
    // stored as positive numbers.
    auto split = classic_thirds_contract_targets(Side::Both, 2, 64, kCMajorScale, c_triad);
    ASSERT_TRUE(std::holds_alternative<ClassicThirdsCompactSplit>(split));
    EXPECT_EQ(std::get<ClassicThirdsCompactSplit>(split).upper, 3);
    EXPECT_EQ(std::get<ClassicThirdsCompactSplit>(split).lower, 4);

    // Harsh span 3 + 9 with no fourth alternative keeps the triad; with G in the chord it falls back.
    auto harsh = classic_thirds_contract_targets(Side::Above, 2, 62, kCMajorScale, List{11, 2, 5});
    ASSERT_TRUE(std::holds_alternative<ClassicThirdsCloseTriad>(harsh));
    EXPECT_EQ(std::get<ClassicThirdsCloseTriad>(harsh).far, 9);
    // The added G lies 5 semitones over D, which supplies the fourth that the previous chord
    // lacked.
    auto fourth = classic_thirds_contract_targets(Side::Above, 2, 62, kCMajorScale, List{7, 11, 2, 5});
    ASSERT_TRUE(std::holds_alternative<ClassicThirdsBoundedFallback>(fourth));
    EXPECT_EQ(std::get<ClassicThirdsBoundedFallback>(fourth).reason, 3);

    // No scale and no chord: only the interval terms; (3, 4) and (4, 3) tie and the earlier wins.
    auto bare = classic_thirds_contract_targets(Side::Both, 2, 64, std::nullopt, List{});
    // There is no assertion on the form before this read; std::get throws if another form came
    // back, and the test fails that way.
    EXPECT_EQ(std::get<ClassicThirdsCompactSplit>(bare).upper, 3);
    EXPECT_EQ(std::get<ClassicThirdsCompactSplit>(bare).lower, 4);
    // A chromatic note with both thirds in the scale has no unique third.
    auto chromatic = classic_thirds_contract_targets(Side::Above, 1, 61, kCMajorScale, c_triad);  // E and F both fit
    EXPECT_EQ(std::get<ClassicThirdsBoundedFallback>(chromatic).reason, 1);
}

// The result is a one-element list holding a distance, or nothing. The first flag after the chord
// tells whether the asked voice is above the melody, the second whether its position in the stack
// is known, and the last number is that position, 0 for near and 1 for far.
TEST(ClassicThirdsContract, PitchForTheAskedVoice) {
    const List c_triad = {0, 4, 7};
    EXPECT_EQ(classic_thirds_contract_pitch(Side::Above, 1, 64, kCMajorScale, c_triad, true, false, 0), (List{3}));
    EXPECT_FALSE(classic_thirds_contract_pitch(Side::Above, 1, 64, kCMajorScale, c_triad, false, false, 0));
    EXPECT_EQ(classic_thirds_contract_pitch(Side::Above, 2, 64, kCMajorScale, c_triad, true, true, 1), (List{8}));
    // A position between near and far picks neither voice, and on the next line an unknown
    // position leaves the triad just as undecided.
    EXPECT_FALSE(classic_thirds_contract_pitch(Side::Above, 2, 64, kCMajorScale, c_triad, true, true, 0.5));
    EXPECT_FALSE(classic_thirds_contract_pitch(Side::Above, 2, 64, kCMajorScale, c_triad, true, false, 0));
    // A split needs no position, because the side alone tells the two voices apart: below gives 4.
    EXPECT_EQ(classic_thirds_contract_pitch(Side::Both, 2, 64, kCMajorScale, c_triad, false, false, 0), (List{4}));
    EXPECT_FALSE(classic_thirds_contract_pitch(Side::Above, 3, 64, kCMajorScale, c_triad, true, true, 0));
}

TEST(ThirdsTargetDistances, Rows) {
    // A row is reached through two dereferences, so the helper copies it into a list; the
    // expectations then compare contents.
    auto get = [](Side placement, double count, Side side, bool known, double position) {
        auto table = thirds_target_distances(placement, count, side, known, position);
        return table ? std::optional<List>(**table) : std::nullopt;
    };
    // One voice above may take its third one or two octaves wider, 3 + 12 = 15 and 3 + 24 = 27,
    // while the row for one voice below ends at 15.
    EXPECT_EQ(get(Side::Above, 1, Side::Above, false, 0), (List{3, 4, 15, 16, 27, 28}));
    EXPECT_EQ(get(Side::Below, 1, Side::Below, false, 0), (List{3, 4, 15}));
    EXPECT_EQ(get(Side::Both, 1, Side::Above, false, 0), (List{3, 4}));
    EXPECT_EQ(get(Side::Both, 2, Side::Below, false, 0), (List{3, 4, 5, 15, 16, 17, 27, 28, 29}));
    // With two voices on one side the position chooses the row: near gets the thirds, far gets 7
    // to 9. Without a known position, or when the asked side is not the placement, there is no
    // row.
    EXPECT_EQ(get(Side::Above, 2, Side::Above, true, 0), (List{3, 4}));
    EXPECT_EQ(get(Side::Below, 2, Side::Below, true, 1), (List{7, 8, 9}));
    EXPECT_FALSE(get(Side::Above, 2, Side::Above, false, 0));
    EXPECT_FALSE(get(Side::Above, 2, Side::Below, true, 0));
    EXPECT_FALSE(get(Side::Above, 3, Side::Above, true, 0));
}

}  // namespace

/*
 * Checks the costs that rank pitches when voices lie on both sides of the melody: a whole upper
 * and middle pair over a bass, one voice's candidates, and a single pitch above or below. Lower is
 * better, and expected values are written as sums so that each term can be traced. The pair tests
 * start from one C major input and change a single field at a time, so a difference in cost
 * belongs to that field.
 */
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

ThreeVoicePairInput c_major_over_bass(double melody, double bass) {
    ThreeVoicePairInput in;
    in.bass = bass;
    in.melody = melody;
    in.chord_pitch_classes = {0, 4, 7};
    in.root = 0.0;
    return in;
}

// Setting the current pitches to the candidates makes the motion term zero, leaving only placement
// and chord terms. The input is taken by value, so the caller's copy keeps its own current
// pitches.
double pair_cost(double x0, double u, ThreeVoicePairInput in) {
    in.current_upper = x0;
    in.current_middle = u;
    return three_voice_pair_cost(x0, u, in);
}

TEST(ThreeVoicePairCost, WholeCostsOfTwoStacks) {
    const ThreeVoicePairInput in = c_major_over_bass(72, 48);
    // (76, 67): every tone present; middle -18, bass root -36, middle-melody terms 432 + 240 + 154,
    // upper pair -20.
    EXPECT_DOUBLE_EQ(pair_cost(76, 67, in), 752);
    // (76, 64): the fifth missing (190), middle -18, bass -36, middle-melody 432 + 168 + 22, and the
    // upper pair on one class within an octave (620).
    EXPECT_DOUBLE_EQ(pair_cost(76, 64, in), 1378);
}

TEST(ThreeVoicePairCost, PlacementTermsMoveTheCostByTheirAmounts) {
    ThreeVoicePairInput in = c_major_over_bass(72, 48);
    // An upper voice at the melody pays 2200 at the end, only 280 under a ceiling below M + 2.
    const double at_melody = pair_cost(72, 64, in);
    // 73 is below 72 + 2, which selects the cheaper charge. The middle voice is 64 in both calls,
    // so its terms cancel in the subtraction.
    in.ceiling = 73;
    EXPECT_DOUBLE_EQ(at_melody - pair_cost(72, 64, in), 2200 - 280);

    // Moving from the current pitches costs 1.35 a semitone per voice.
    ThreeVoicePairInput moved = c_major_over_bass(72, 48);
    // Only the upper voice moves, from 79 to 76; the middle one stays at 67 and adds nothing.
    moved.current_upper = 79;
    moved.current_middle = 67;
    EXPECT_DOUBLE_EQ(three_voice_pair_cost(76, 67, moved), 752 + 1.35 * 3);

    // A class outside the allowed set pays 900.
    ThreeVoicePairInput allowed = c_major_over_bass(72, 48);
    // 76 has class 4, which the list lacks, while 67 has class 7, so the charge falls once.
    allowed.allowed_pitch_classes = List{0, 7};
    EXPECT_DOUBLE_EQ(pair_cost(76, 67, allowed), 752 + 900);
}

TEST(VoiceCandidateOrder, SideTermsAndBassRoles) {
    // The current pitch is 52, so 48 costs 4 for motion less 18 as the root, and 55 costs 3 less 8
    // as the fifth. The root wins at -14 against -5 although it is the longer move.
    VoiceCandidateOrder bass{{0, 4, 7}, false, 72, false, true, 0.0, 52};
    EXPECT_DOUBLE_EQ(voice_candidate_cost(bass, 48), 4 - 18);
    EXPECT_DOUBLE_EQ(voice_candidate_cost(bass, 55), 3 - 8);
    EXPECT_TRUE(voice_candidate_less(48, 55, bass));
    bass.root.reset();
    EXPECT_DOUBLE_EQ(voice_candidate_cost(bass, 48), 4);

    const VoiceCandidateOrder upper{{0, 4, 7}, true, 72, false, false, std::nullopt, 72};
    EXPECT_DOUBLE_EQ(voice_candidate_cost(upper, 70), 2 + 16 + 8 * 5);
    const VoiceCandidateOrder middle{{0, 4, 7}, false, 72, true, false, 0.0, 67};
    EXPECT_DOUBLE_EQ(voice_candidate_cost(middle, 70), 3 + 16 + 7 * 2);
    // Sorting needs a strict order; a comparison that called equal items less would break it.
    EXPECT_FALSE(voice_candidate_less(67, 67, middle)) << "equal costs are not less";
}

TEST(SlotOptionIndices, OneRampPerRecord) {
    const std::vector<List> records{{5, 6, 7}, {}, {1}};
    // The empty record still gets its own empty row, which keeps row i matched to record i.
    const auto rows = slot_option_indices(records, [](const List& r) -> const List& { return r; });
    EXPECT_EQ(rows, (std::vector<List>{{0, 1, 2}, {}, {0}}));
}

TEST(BothSidePitchCost, Cases) {
    const List chord{0, 4, 7};
    struct Case {
        const char* name;
        BothSidePitchCost c;
        double x;
        double expected;
    };
    // Sums run motion, distance fit, chord membership, then clash. For 78 over 60 the distance is
    // 18, nine past the nearest fitting one, hence 9 * 22; the current pitch is also 78, so motion
    // is 0.
    const std::vector<Case> cases{
        {"above at a major third fits", {true, 60, true, 64, &chord, 0.0, 7.0}, 64, 0},
        {"above at a tritone pays the fit and 320", {true, 60, true, 64, &chord, 0.0, 7.0}, 66, 2 + 22 + 50 + 320},
        {"above within 3 pays 260", {true, 60, true, 60, &chord, 0.0, 7.0}, 62, 2 + 22 + 50 + 260},
        {"a tritone beyond the octave pays 120", {true, 60, true, 78, &chord, 0.0, 7.0}, 78, 9 * 22 + 50 + 120},
        {"below at a fifth on the root", {false, 67, false, 60, &chord, 0.0, 7.0}, 60, 0},
        {"below on the third pays 8, crowded 220", {false, 67, false, 60, &chord, 0.0, 7.0}, 64, 4 + 28 + 220 + 8},
        {"below on the third without a fifth given", {false, 67, false, 60, &chord, 0.0, std::nullopt}, 64,
         4 + 28 + 220},
        {"below a tritone pays 260", {false, 66, false, 60, &chord, 0.0, 7.0}, 60, 14 + 260},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(both_side_pitch_cost(c.x, c.c), c.expected) << c.name;
}

}  // namespace

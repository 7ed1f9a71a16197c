/*
 * Checks a generator of candidate pitches for one voice set against a melody note, together with
 * the cost function that ranks them. The first tests generate a list and check it for range, order
 * and repeats, pricing the results with register_candidate_cost where cost matters. bounds()
 * supplies the shared limits, which some tests copy and change locally. The last test prices
 * single pitches and writes each expected cost as a sum of its terms, so a failure points to the
 * term that moved.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/register_pitch_candidates.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// Voice 2 is the lowest here, so calls with index 0 or 1 exercise the upper voices.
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
    // The generator takes the current pitch before the melody, while the cost function takes the
    // melody first: 64, 60 here is 60, 64 there.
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
    // A voice that may not cross must lie above 60, yet the ceiling is 50, so no pitch qualifies.
    // The fallback returns 90 although it breaks that ceiling too.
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
    // The current pitch lies 30 below the melody, but class 4 also offers 64, only 6 below, so the
    // far pitches, 40 included, must drop out.
    auto far = register_pitch_candidates(2, 40, 70, {4}, true, false, bounds());
    for (double x : far) EXPECT_LE(70 - x, 15) << "kept within 15 below the melody when any is";
    // Allowed classes restrict the candidates.
    RegisterCandidateBounds only_c = bounds();
    only_c.allowed_pitch_classes = List{0};
    for (double x : register_pitch_candidates(2, 48, 60, {0, 4, 7}, true, false, only_c)) EXPECT_EQ(std::fmod(x, 12), 0);
    // A voice that may cross takes any pitch but the melody's own.
    for (double x : register_pitch_candidates(0, 62, 60, {0, 4, 7}, false, true, bounds())) EXPECT_NE(x, 60);
}

TEST(RegisterCandidateCost, BassAndUpperVoiceTerms) {
    const std::vector<double> none{}, c_major{0, 4, 7}, a_flat{8, 0, 3};
    struct Case {
        const char* name;
        double melody, current;
        bool bass, later, excused;
        // A reference, so the lists named above must outlive the table; a temporary list in a row
        // would be gone before the loop reads it.
        const std::vector<double>& chord;
        double x, expected;
    };
    // For the bass at 57 under 60, coming from 50: 7 for the move, 26 and 10 for each of the 2
    // semitones by which the distance 3 falls short of 5, and 35 because class 9 is outside the
    // chord, 114 in all.
    const std::vector<Case> cases = {
        {"bass an octave below", 60, 50, true, false, false, c_major, 48, 2},
        {"bass outside the chord pays 35", 60, 50, true, false, false, none, 48, 2 + 35},
        {"bass rising toward the melody", 60, 50, true, false, false, c_major, 57, 7 + 26 * 2 + 10 * 2 + 35},
        {"bass crowding a low melody", 50, 48, true, false, false, c_major, 48, 26 * 3 + 10 * 3 + 180},
        {"no crowding above 54: a fifth below", 55, 48, true, false, false, c_major, 48, 0},
        {"bass far below", 70, 50, true, false, false, none, 50, 10 * 5 + 220 + 42 * 5 + 35},
        {"first voice, a minor third", 60, 63, false, false, false, c_major, 63, 0 + 45},
        {"first voice, a tritone fits by one", 60, 66, false, false, false, none, 66, 8 + 45},
        {"later voice prefers the fifth", 60, 64, false, true, false, c_major, 64, 8 * 3},
        {"excused just above", 60, 61, false, false, true, none, 61, 8 * 3 + 90 + 45},
        {"excused just below", 60, 58, false, false, true, none, 58, 8 * 2 + 150 + 45},
        {"excused four below pays neither", 60, 56, false, false, true, a_flat, 56, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(register_candidate_cost(c.melody, c.current, c.bass, c.later, c.excused, c.chord, c.x), c.expected)
            << c.name;
    }
}

}  // namespace

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/basic_triads_pair_score.hpp"

namespace {

using namespace cantor::engine;

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kCMajor = {0, 4, 7};

PairScoreContext context() { return PairScoreContext{48, 84, 96, std::nullopt}; }

double score(PitchPair pair, double melody = 60, bool hm = false, std::optional<PitchPair> previous = std::nullopt,
             const PairScoreContext& ctx = context()) {
    return score_basic_triads_pair(ctx, pair, pair, previous, melody, kCMajor, hm, 0.0, 7.0);
}

TEST(BasicTriadsPairScore, Admission) {
    struct Case {
        const char* name;
        PitchPair pair;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"E and G above C", {64, 67}, true},
        {"D is no chord tone", {62, 67}, false},
        {"equal to the melody", {60, 67}, false},
        {"upper below lower", {67, 64}, false},
        {"the melody's class an octave up", {64, 72}, true},
        {"above the ceiling", {79, 88}, false},
        {"below the melody", {55, 64}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(std::isfinite(score(c.pair)), c.admitted) << c.name;

    PairScoreContext only_g = context();
    only_g.allowed_pitch_classes = std::vector<double>{7};
    EXPECT_EQ(score({64, 67}, 60, false, std::nullopt, only_g), kInf);
    PairScoreContext floor = context();
    floor.floor = 65;
    EXPECT_EQ(score({64, 67}, 60, false, std::nullopt, floor), kInf);
}

// Whole costs worked by hand from the rules.
TEST(BasicTriadsPairScore, WorkedCosts) {
    // Voices -16 each; stack score -31 (complete coverage -18, third -5, two held chord tones -8);
    // spacing 3: (5 - 3) * 200 + 760 and 12 * 1.
    EXPECT_DOUBLE_EQ(score({64, 67}), -32 - 31 + 1160 + 12);
    // Voices -16 each; stack +5 (one tone missing -4, third -5, melody root doubled +22, held -8);
    // spacing 8: fit 0, -24.
    EXPECT_DOUBLE_EQ(score({64, 72}), -32 + 5 - 24);
    // Previous pair: a lower leap of 12 (670) and a spacing change of 12 (110); a leap of 8 costs 48.
    EXPECT_DOUBLE_EQ(score({64, 67}, 60, false, PitchPair{52, 67}), 1109 + 670 + 110);
    EXPECT_DOUBLE_EQ(score({64, 67}, 60, false, PitchPair{57, 64}), 1109);
    EXPECT_DOUBLE_EQ(score({64, 67}, 60, false, PitchPair{56, 64}), 1109 + 48);
}

TEST(BasicTriadsPairScore, HighMelodyModeAdmitsPairsBelow) {
    // Melody B flat (82) clashes with the third E by a tritone; root and fifth voiced without the third:
    // -180. Side terms of the upper voice below the melody: 18 * 3 + 390.
    EXPECT_DOUBLE_EQ(score({72, 79}, 82, true), (22 - 16 + 110) + (16 - 16 + 18 * 3 + 390) - 180 - 24 - 22);
    EXPECT_EQ(score({72, 79}, 82, false), kInf) << "outside high-melody mode the voices must lie above";
}

TEST(BasicTriadsPairScore, MelodyNotAChordTone) {
    // Melody D (62): a lower voice one or two semitones above it is never admitted.
    EXPECT_EQ(score({64, 67}, 62), kInf);
    EXPECT_TRUE(std::isfinite(score({67, 72}, 62)));
    // A chord of two entries never sets the third flags, so no third-clash terms apply.
    const double two = score_basic_triads_pair(context(), {67, 72}, {67, 72}, std::nullopt, 61, {0, 7}, false, 0.0, 7.0);
    EXPECT_TRUE(std::isfinite(two));
}

}  // namespace

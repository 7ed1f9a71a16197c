/*
 * Pins the scores given to finished lines set against a melody, using values worked out by hand.
 * Short lines go through compute_quality_metrics, while spacing, the weighted total and the
 * tension of a numeral are also called on their own. Note i of a line pairs with note i of the
 * melody, and motion is judged between neighbouring notes, so n notes give n - 1 moves.
 */
#include "engine/routes/quality_metrics.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// Notes start one beat apart and last one beat, so lines of equal length stay aligned without
// rests.
GeneratedVoice line(std::vector<double> pitches, double index = 0) {
    GeneratedVoice v;
    v.voiceIndex = index;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back({pitches[i], double(i), 1, true});
    return v;
}

TEST(QualityMetrics, NoLinesScoreTheNeutralValues) {
    const QualityScore s = compute_quality_metrics({}, {60, 62, 64});
    EXPECT_EQ(s.contraryMotionRatio, 0);
    EXPECT_EQ(s.stepwiseMotionRatio, 0);
    EXPECT_EQ(s.commonToneRetention, 0);
    EXPECT_EQ(s.spacingQuality, 1);
    EXPECT_EQ(s.parallelPerfectViolations, 0);
    EXPECT_EQ(s.voiceCrossingViolations, 0);
    EXPECT_EQ(s.leapRecoveryRate, 0);
    EXPECT_EQ(s.phraseArcScore, 50);
    EXPECT_EQ(s.avgBuildQuality, 0.5);
    EXPECT_EQ(s.avgResolutionQuality, 0.5);
    EXPECT_EQ(s.overallScore, 50);
}

TEST(QualityMetrics, Measures) {
    struct Case {
        const char* name;
        std::vector<GeneratedVoice> lines;
        std::vector<double> melody;
        // common is summed over the lines for each move, so it can pass 1: two held lines over one
        // move give 2.0.
        double contrary, stepwise, common, spacing, parallels, crossings, leaps;
    };
    // In the first case the line moves by 0 and -2 while the melody rises twice: oblique 0.5 and
    // contrary 1 average 0.75. In the third, 60 over 55 is a fourth, while 60 over 41 is 19
    // semitones, an octave plus 7, so one parallel counts. In the last, the leap of +10 is
    // answered by -2 and the final -10 by nothing, giving 0.5.
    const std::vector<Case> cases = {
        {"one line: a repeated pitch is a step and oblique motion", {line({55, 55, 53})}, {60, 62, 64},
         (0.5 + 1.0) / 2.0, 1.0, 0.5, 1.0, 0, 0, 0},
        {"parallel octaves with the melody are counted", {line({48, 50, 52})}, {60, 62, 64}, 0, 1.0, 0, 1.0, 2, 0, 0},
        {"a fourth is no parallel; a twelfth is a fifth", {line({55, 57}), line({41, 43}, 1)}, {60, 62}, 0, 1.0, 0, 1.0,
         1, 0, 0},
        {"a crossing", {line({60, 60}), line({64, 64}, 1)}, {72, 72}, 0.5, 1.0, 2.0, 1.0, 0, 2, 0},
        {"an answered leap and an unanswered last leap", {line({60, 70, 68, 58})}, {72, 72, 72, 72}, 0.5, 1.0 / 3.0, 0,
         1.0, 0, 0, 0.5},
    };
    for (const auto& c : cases) {
        const QualityScore s = compute_quality_metrics(c.lines, c.melody);
        EXPECT_DOUBLE_EQ(s.contraryMotionRatio, c.contrary) << c.name;
        EXPECT_DOUBLE_EQ(s.stepwiseMotionRatio, c.stepwise) << c.name;
        EXPECT_DOUBLE_EQ(s.commonToneRetention, c.common) << c.name;
        EXPECT_DOUBLE_EQ(s.spacingQuality, c.spacing) << c.name;
        EXPECT_EQ(s.parallelPerfectViolations, c.parallels) << c.name;
        EXPECT_EQ(s.voiceCrossingViolations, c.crossings) << c.name;
        EXPECT_DOUBLE_EQ(s.leapRecoveryRate, c.leaps) << c.name;
    }
}

TEST(QualityMetrics, SpacingAllowsAWideBassPair) {
    EXPECT_EQ(spacing_quality({line({72}), line({67}, 1), line({48}, 2)}), 1.0);  // 5, then 19 at the bottom
    EXPECT_EQ(spacing_quality({line({72}), line({52}, 1), line({48}, 2)}), 0.5);  // 20 is too wide for an upper pair
    EXPECT_EQ(spacing_quality({line({60}), line({59}, 1)}), 0.0);
}

TEST(QualityMetrics, OverallScoreWeights) {
    QualityScore s;
    s.contraryMotionRatio = 1;
    s.stepwiseMotionRatio = 1;
    s.commonToneRetention = 2;
    s.spacingQuality = 1;
    s.leapRecoveryRate = 1;
    s.parallelPerfectViolations = 0;
    s.voiceCrossingViolations = 0;
    EXPECT_EQ(overall_quality_score(s), 100);
    // Together these two counts take away 35 of the 100 points.
    s.parallelPerfectViolations = 10;
    s.voiceCrossingViolations = 12;
    EXPECT_EQ(overall_quality_score(s), 65);
    // Leap recovery carries 10 points, so 65 loses 9.95 and the total is rounded to a whole
    // number.
    s.leapRecoveryRate = 0.005;  // 55.05 points
    EXPECT_EQ(overall_quality_score(s), 55);
}

TEST(QualityMetrics, PhraseArcLabelsFromChordStates) {
    EXPECT_EQ(numeral_tension("V7"), 0.85);
    EXPECT_EQ(numeral_tension("vii\xC2\xB0"), 0.75);
    EXPECT_EQ(numeral_tension("X"), 0.5);
    EXPECT_EQ(numeral_tension("IVMaj7"), 0.5);
    const auto lines = std::vector<GeneratedVoice>{line({55, 57, 55})};
    // An empty chord list gives the same neutral arc of 50 as a one-note melody, which has no move
    // to judge.
    const auto none = compute_quality_metrics(lines, {60, 62, 64}, std::vector<VoicedChord>{});
    EXPECT_EQ(none.phraseArcScore, 50);
    const auto melodyOfOne = compute_quality_metrics(lines, {60});
    EXPECT_EQ(melodyOfOne.phraseArcScore, 50);
    EXPECT_EQ(melodyOfOne.contraryMotionRatio, 0);
}

}  // namespace
}  // namespace cantor::engine

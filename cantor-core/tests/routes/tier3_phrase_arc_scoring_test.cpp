/*
 * Pins the arithmetic of score_phrase_arc, which takes tensions, target tensions, chord labels and
 * an interval. Most cases leave out inputs the term under test does not need, and expected values
 * are written as weighted sums so that each part can be traced. The last test joins the four terms
 * into the rounded score out of 100.
 */
#include "engine/routes/tier3_phrase_arc_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cantor::engine {
namespace {

// Empty tensions win over the target and label that are supplied: every term is 0.5, hence 50.
TEST(PhraseArcScore, NoTensionsGiveTheNeutralScore) {
    const auto r = score_phrase_arc({}, {0.5}, {"I"}, 0.0);
    EXPECT_EQ(r.score, 50.0);
    EXPECT_EQ(r.buildQuality, 0.5);
    EXPECT_EQ(r.climaxQuality, 0.5);
    EXPECT_EQ(r.resolutionQuality, 0.5);
    EXPECT_EQ(r.shapeMatch, 0.5);
    EXPECT_EQ(r.peakIndex, 0u);
}

TEST(PhraseArcScore, BuildQuality) {
    struct Case {
        const char* name;
        std::vector<double> tensions;
        double expected;
    };
    // Only the first half of the tensions counts. In the rising case that is 0.2 to 0.8, and 0.6 *
    // 2 + 0.3 = 1.5 is clamped to 1; the later fall costs nothing. With two values the half holds
    // one, leaving no step to measure, so the result is 0.5.
    const std::vector<Case> cases = {
        {"one value", {0.8}, 0.5},
        {"two values: half is one", {0.2, 0.8}, 0.5},
        // half = 2: one flat step (0.2) and clamp(0 * 2 + 0.3) = 0.3
        {"flat", {0.2, 0.2, 0.2, 0.2}, 0.2 * 0.6 + 0.3 * 0.4},
        // half = 2: one rising step and clamp(0.6 * 2 + 0.3) = 1
        {"rising", {0.2, 0.8, 0.4, 0.2}, 1.0 * 0.6 + 1.0 * 0.4},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(score_phrase_arc(c.tensions, {}, {}, 0.0).buildQuality, c.expected) << c.name;
    }
}

TEST(PhraseArcScore, ClimaxQuality) {
    // One value: position term 0.7 * 0.2 = 0.14; "V" is dominant; tension 0.8 gives the full 0.3.
    EXPECT_DOUBLE_EQ(score_phrase_arc({0.8}, {}, {"V"}, 0.0).climaxQuality, 0.3 + 0.5 + 0.14);
    // "vii°" is not dominant, "viio" is; a peak tension of 0 counts as 0.5.
    EXPECT_DOUBLE_EQ(score_phrase_arc({0.0}, {}, {"vii\xC2\xB0"}, 0.0).climaxQuality, 0.5 / 0.8 * 0.3 + 0.15 + 0.14);
    // The spelling alone moves the label term from 0.15 to 0.5; the tension term stays at 0.5 /
    // 0.8 * 0.3 = 0.1875.
    EXPECT_DOUBLE_EQ(score_phrase_arc({0.0}, {}, {"viio"}, 0.0).climaxQuality, 0.5 / 0.8 * 0.3 + 0.5 + 0.14);
    // No labels at all.
    EXPECT_EQ(score_phrase_arc({0.8}, {}, {}, 0.0).climaxQuality, 0.5);
}

TEST(PhraseArcScore, ResolutionTerms) {
    // Release with tp = tf = 0.2: clamp(0.2) * 0.35 = 0.07; final label "I" 0.4.
    const double release = 0.2 * 0.35;
    struct Case {
        const char* name;
        double interval;
        std::string label;
        double expected;
    };
    // Intervals wider than an octave score like their reduced form, so 18 matches 6. The interval
    // part is at most 0.25, falling to 0.075 for a second and 0.025 for a tritone.
    const std::vector<Case> cases = {
        {"octave", 12, "I", 0.25 + release + 0.4},
        {"twelfth", 19, "I", 0.25 + release + 0.4},
        {"fifth below", -7, "I", 0.25 + release + 0.4},
        {"tritone", 6, "I", 0.025 + release + 0.4},
        {"compound tritone", 18, "I", 0.025 + release + 0.4},
        {"second", 2, "I", 0.075 + release + 0.4},
        {"ending on V", 0, "V", 0.25 + release + 0.4 * 0.2},
        {"ending on viio", 0, "viio", 0.25 + release + 0.4 * 0.2},
        {"ending on vii\xC2\xB0 (five bytes)", 0, "vii\xC2\xB0", 0.25 + release + 0.2},
        {"an empty label reads as I", 0, "", 0.25 + release + 0.4},
    };
    for (const auto& c : cases) {
        // A single tension is both peak and final value, which keeps the release part equal in
        // every row.
        EXPECT_DOUBLE_EQ(score_phrase_arc({0.2}, {}, {c.label}, c.interval).resolutionQuality, c.expected) << c.name;
    }
}

TEST(PhraseArcScore, ScoreIsRoundedAndShapeFollowsTheTarget) {
    const auto exact = score_phrase_arc({0.2, 0.2}, {0.2, 0.2}, {"I", "I"}, 0.0);
    EXPECT_EQ(exact.shapeMatch, 1.0);
    // Two tensions fix build quality at 0.5. Climax and resolution are read back from the result,
    // so this checks the weights 0.25, 0.25, 0.3 and 0.2 and the rounding, not those two terms.
    const double raw = (0.5 * 0.25 + exact.climaxQuality * 0.25 + exact.resolutionQuality * 0.3 + 1.0 * 0.2) * 100.0;
    EXPECT_EQ(exact.score, std::floor(raw + 0.5));
    EXPECT_LT(score_phrase_arc({0.2, 0.2}, {0.9, 0.9}, {"I", "I"}, 0.0).shapeMatch, 1.0);
}

}  // namespace
}  // namespace cantor::engine

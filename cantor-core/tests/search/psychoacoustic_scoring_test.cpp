/*
 * Pins the weights of the harmonic template table and the harmonicity score, which comes out as
 * the mean template weight over a list of pitches. The expected values are written as the same
 * square roots in both tests.
 */
#include "engine/search/psychoacoustic_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace cantor::engine;

namespace {

TEST(HarmonicTemplate, RowZeroHoldsTheStrongPartials) {
    const auto& row = harmonic_template_table()[0];
    const std::vector<std::pair<int, double>> expected = {
        {0, 1.0}, {7, 1 / std::sqrt(3.0)}, {4, 1 / std::sqrt(5.0)}, {10, 1 / std::sqrt(7.0)},
        {2, 1.0 / 3.0}, {6, 1 / std::sqrt(11.0)}, {1, 0}, {3, 0}, {5, 0}, {8, 0}, {9, 0}, {11, 0}};
    for (const auto& [cls, weight] : expected) EXPECT_EQ(row[cls], weight) << "class " << cls;
    // Row 5 is checked as row 0 turned by five classes: the weight a fifth above the row's own
    // class lands on (7 + 5) % 12 = 0.
    EXPECT_EQ(harmonic_template_table()[5][(7 + 5) % 12], 1 / std::sqrt(3.0));
}

TEST(Harmonicity, Cases) {
    struct Case {
        const char* name;
        std::vector<double> pitches;
        double expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"single pitch", {64}, 1},
        {"octaves", {48, 60, 72}, 1},
        {"major triad", {60, 64, 67}, (1 + 1 / std::sqrt(5.0) + 1 / std::sqrt(3.0)) / 3},
        {"semitone", {60, 61}, 0.5},
        {"fractional class counts but adds nothing", {60, 60.5}, 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(harmonicity_score(c.pitches), c.expected) << c.name;
}

}  // namespace

/*
 * Pins tension_values, which gives each position as a fraction of the phrase it falls in.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/tension_curve.hpp"

namespace {

using namespace cantor::engine;

std::vector<Note> melody_of(const std::vector<double>& pitches, double duration = 1.0) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), duration, {}, {}});
    return notes;
}

TEST(TensionCurve, PositionsInsidePhrases) {
    EXPECT_EQ(tension_values({0, 4, 8, 12}, {0, 8}, 16), (std::vector<double>{0, 0.5, 0, 0.5}));
    EXPECT_EQ(tension_values({2.5}, {0}, 10), (std::vector<double>{0.25}));
    EXPECT_EQ(tension_values({0, 3}, {0}, melody_end({})), (std::vector<double>{0, 0}));
    // Positions outside the span are measured from the nearest phrase: -2 / 8 = -0.25 before the
    // first, (20 - 8) / 8 = 1.5 past the last.
    EXPECT_EQ(tension_values({-2, 20}, {0, 8}, 16), (std::vector<double>{-0.25, 1.5}));  // not clamped
    // Two boundaries at one position: the later one governs and reaches to the next boundary.
    EXPECT_EQ(tension_values({4, 6}, {0, 4, 4, 8}, 16), (std::vector<double>{0, 0.5}));
    // Without boundaries the whole span counts as one phrase, so 5 / 10.
    EXPECT_EQ(tension_values({5}, {}, 10), (std::vector<double>{0.5}));
    EXPECT_EQ(melody_end(melody_of({60, 62}, 1.5)), 2.5);
}

}  // namespace

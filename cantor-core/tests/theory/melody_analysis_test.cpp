/*
 * Checks how a melody is cut into stretches of one register, and the two helpers behind the
 * expected values: the band of a pitch and the median of a list. A new segment starts when the
 * band changes, so a band can come back later as a segment of its own.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/melody_analysis.hpp"

namespace {

using namespace cantor::engine;

std::vector<Note> melody_of(const std::vector<double>& pitches, double duration = 1.0) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), duration, {}, {}});
    return notes;
}

TEST(MelodyAnalysis, RegisterSegmentsFollowListOrder) {
    EXPECT_TRUE(melody_register_segments({}).empty());
    auto segments = melody_register_segments(melody_of({60, 62, 64, 74, 76, 60}));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], (MelodyRegisterSegment{"middle", 0, 3, 62}));
    EXPECT_EQ(segments[1], (MelodyRegisterSegment{"high", 3, 5, 75}));
    EXPECT_EQ(segments[2], (MelodyRegisterSegment{"middle", 5, 6, 60}));

    // The median counts notes, not time: (60 + 65) / 2 = 62.5, although the first note lasts eight
    // times as long.
    std::vector<Note> uneven = {{60, 0, 4, {}, {}}, {65, 1, 0.5, {}, {}}};
    auto two = melody_register_segments(uneven);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].end, 1.5);  // the last note's end, though the first lasts longer
    EXPECT_EQ(two[0].medianPitch, 62.5);
}

TEST(MelodyAnalysis, BandsAndMedian) {
    struct Case {
        double pitch;
        const char* band;
    };
    // Each band includes its lower bound: 48 is low, 55 middle, 72 high and 79 veryHigh, while
    // fractions just beneath fall into the band below.
    for (const Case& c : std::vector<Case>{{72, "high"}, {71.9, "middle"}, {48, "low"}, {47.5, "veryLow"},
                                           {79, "veryHigh"}, {55, "middle"}, {54.9, "low"}}) {
        EXPECT_STREQ(register_band(c.pitch), c.band) << c.pitch;
    }
    EXPECT_EQ(median_pitch({}), 0.0);
    EXPECT_EQ(median_pitch({67}), 67.0);
    // The input need not be sorted. With four values the middle two are averaged: 61 and 65 give
    // 63.
    EXPECT_EQ(median_pitch({70, 60, 65}), 65.0);
    EXPECT_EQ(median_pitch({70, 60, 65, 61}), 63.0);
}

}  // namespace

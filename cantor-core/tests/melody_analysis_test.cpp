/*
 * Runs short hand-made melodies through the melody helpers: splitting into register segments,
 * finding repeated motifs by their intervals, placing times inside phrases, and turning pitches
 * and voice notes into text. Most expected values are exact and small enough to work out by hand.
 * The tests share only melody_of, which puts one note on each beat.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/converters.hpp"
#include "engine/melody_analysis.hpp"
#include "engine/motivic_memory.hpp"
#include "engine/tension_curve.hpp"

namespace {

using namespace cantor::engine;

// Note i starts at beat i whatever the duration, so a duration above 1 makes neighbours overlap.
std::vector<Note> melody_of(const std::vector<double>& pitches, double duration = 1.0) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), duration, {}, {}});
    return notes;
}

TEST(MelodyAnalysis, RegisterSegmentsFollowListOrder) {
    EXPECT_TRUE(melody_register_segments({}).empty());
    auto segments = melody_register_segments(melody_of({60, 62, 64, 74, 76, 60}));
    // Coming back to an earlier band opens a new segment, so the final 60 is not merged with the
    // first three notes. Each segment ends where its last note ends: the first holds starts 0 to 2
    // and ends at 3.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], (MelodyRegisterSegment{"middle", 0, 3, 62}));
    EXPECT_EQ(segments[1], (MelodyRegisterSegment{"high", 3, 5, 75}));
    EXPECT_EQ(segments[2], (MelodyRegisterSegment{"middle", 5, 6, 60}));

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
    // The lower edge belongs to the band above it: 72 is high while 71.9 is middle, and 55 is
    // middle while 54.9 is low.
    for (const Case& c : std::vector<Case>{{72, "high"}, {71.9, "middle"}, {48, "low"}, {47.5, "veryLow"},
                                           {79, "veryHigh"}, {55, "middle"}, {54.9, "low"}}) {
        EXPECT_STREQ(register_band(c.pitch), c.band) << c.pitch;
    }
    EXPECT_EQ(median_pitch({}), 0.0);
    EXPECT_EQ(median_pitch({67}), 67.0);
    EXPECT_EQ(median_pitch({70, 60, 65}), 65.0);
    // With an even count the two middle values are averaged: sorted 60, 61, 65, 70 gives (61 + 65)
    // / 2 = 63.
    EXPECT_EQ(median_pitch({70, 60, 65, 61}), 63.0);
}

TEST(MotivicMemory, WindowsComparedByIntervalShape) {
    // The four windows have intervals (2, 2), (2, -4), (-4, 2) and (2, 2), so only the first and
    // last reach 0.9.
    auto matches = find_repeated_motifs(melody_of({60, 62, 64, 60, 62, 64}), 3, 0.9);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].first.index, 0.0);
    EXPECT_EQ(matches[0].second.index, 3.0);
    EXPECT_EQ(matches[0].second.startTime, 3.0);
    EXPECT_EQ(matches[0].first.intervals, (std::vector<double>{2, 2}));
    EXPECT_EQ(matches[0].similarity, 1.0);

    auto all = find_repeated_motifs(melody_of({60, 62, 64, 60, 62, 64}), 3, 0.75);
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::pair<double, double>> order;
    for (const auto& m : all) order.push_back({m.first.index, m.second.index});
    // Pairs come ordered by their second window and then by their first, so (1, 2) stands before
    // (0, 3).
    EXPECT_EQ(order, (std::vector<std::pair<double, double>>{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}));
    // The intervals (2, -4) and (-4, 2) differ by 6 in both steps, which gives 1 - 12/48 = 0.75,
    // and a similarity equal to the threshold is kept.
    EXPECT_EQ(all[2].similarity, 0.75);  // (1, 2): exactly the threshold

    auto transposed = find_repeated_motifs(melody_of({60, 62, 64, 67, 69, 71}), 3, 0.99);
    ASSERT_EQ(transposed.size(), 1u);  // 67 69 71 repeats the shape of 60 62 64
    EXPECT_EQ(transposed[0].first.index, 0.0);
    EXPECT_EQ(transposed[0].second.index, 3.0);
    // Four notes hold a single window of four, which has nothing to be compared with. The two
    // lines after it cover a window longer than the melody and a window of one note, which has no
    // interval.
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, 62, 64, 65}), 4, 0.5).empty());
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, 62, 64}), 4, 0.5).empty());
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, 62, 64}), 1, 0.5).empty());
    // Four windows would make six pairs at threshold 0 if all similarities were numbers. A NaN
    // interval gives a NaN similarity, so some pairs must drop out.
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, NAN, 64, 60, NAN, 64}), 3, 0.0).size() < 6u);
}

TEST(MotivicMemory, SimilarityCapsEachStepAt24) {
    // A difference of 30 counts as 24, giving 1 - 24/24 = 0. Without the cap the similarity would
    // be negative.
    EXPECT_EQ(motif_similarity({30}, {0}), 0.0);
    EXPECT_EQ(motif_similarity({6, 0}, {0, 0}), 1.0 - 6.0 / 48.0);
    EXPECT_EQ(motif_similarity({}, {}), 1.0);
    // Motifs of different length do not match at all, even when one begins like the other.
    EXPECT_EQ(motif_similarity({1}, {1, 2}), 0.0);
    EXPECT_TRUE(std::isnan(motif_similarity({NAN}, {0})));
    EXPECT_EQ(successive_intervals({60}), std::vector<double>{});
    EXPECT_EQ(successive_intervals({60, 67, 55}), (std::vector<double>{7, -12}));
}

TEST(TensionCurve, PositionsInsidePhrases) {
    // A value is the distance from the phrase start divided by the phrase length: beat 4 in the
    // phrase from 0 to 8 gives 0.5, and beat 8 starts the next phrase at 0. The last phrase runs
    // to the given end, 16.
    EXPECT_EQ(tension_values({0, 4, 8, 12}, {0, 8}, 16), (std::vector<double>{0, 0.5, 0, 0.5}));
    EXPECT_EQ(tension_values({2.5}, {0}, 10), (std::vector<double>{0.25}));
    EXPECT_EQ(tension_values({0, 3}, {0}, melody_end({})), (std::vector<double>{0, 0}));
    // Beat -2 is measured from the first phrase, -2/8 = -0.25, and beat 20 from the last, (20 -
    // 8)/8 = 1.5.
    EXPECT_EQ(tension_values({-2, 20}, {0, 8}, 16), (std::vector<double>{-0.25, 1.5}));  // not clamped
    // Two boundaries at one position: the later one governs and reaches to the next boundary.
    EXPECT_EQ(tension_values({4, 6}, {0, 4, 4, 8}, 16), (std::vector<double>{0, 0.5}));
    // With no boundaries the whole span from 0 to the end counts as one phrase.
    EXPECT_EQ(tension_values({5}, {}, 10), (std::vector<double>{0.5}));
    EXPECT_EQ(melody_end(melody_of({60, 62}, 1.5)), 2.5);
}

TEST(Converters, PitchNamesWithOctave) {
    struct Case {
        double pitch;
        const char* name;
    };
    // A fractional pitch has no note letter, so only its octave is written: 60.5 gives "4".
    // Octaves round downward, which puts -1 in octave -2 and not -1.
    for (const Case& c : std::vector<Case>{{60, "C4"}, {61, "C#4"}, {69, "A4"}, {0, "C-1"}, {-1, "B-2"}, {60.5, "4"},
                                           {61.5, "4"}, {127, "G9"}, {12, "C0"}, {11, "B-1"}, {NAN, "NaN"},
                                           {INFINITY, "inf"}}) {
        EXPECT_EQ(pitch_name_with_octave(c.pitch), c.name) << c.pitch;
    }
}

TEST(Converters, VoiceNoteDescriptionsAndValueFilter) {
    EXPECT_TRUE(describe_voice_notes({}).empty());
    auto texts = describe_voice_notes({{"third", "above", 1, 76, 4, 16}, {"bass", "below", 0, 48.5, 11.5, 11.5}});
    // The pitch goes through the same naming, so 48.5 shows as the bare octave 3, while the
    // interval is written with its fraction.
    EXPECT_EQ(texts, (std::vector<std::string>{"v1=E5(above/third,ic=4)", "v0=3(below/bass,ic=11.5)"}));

    std::vector<double> values = {0, 4, 7, 11};
    keep_values_in_set(values, {0, 7});
    EXPECT_EQ(values, (std::vector<double>{0, 7}));
    std::vector<double> none = {0, 4};
    keep_values_in_set(none, {});
    EXPECT_TRUE(none.empty());
    std::vector<double> with_nan = {NAN, 3};
    keep_values_in_set(with_nan, {NAN, 3});
    // NaN is not equal to itself, so it is removed even though the set lists it.
    EXPECT_EQ(with_nan, (std::vector<double>{3}));
}

}  // namespace

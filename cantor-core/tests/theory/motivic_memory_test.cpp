/*
 * Checks the search for repeated motifs, which slides a window over the melody and compares
 * windows by the steps between their notes, so a transposed copy counts as a repeat. The stored
 * list from find_repeated_motifs serves as the reference for the two visitor forms. One must
 * report the same matches in the same order; the other must report just the strongest accepted
 * match for each later window.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/motivic_memory.hpp"

namespace {

using namespace cantor::engine;

// Notes start one beat apart, so a window's index and its start time are the same number in these
// tests.
std::vector<Note> melody_of(const std::vector<double>& pitches, double duration = 1.0) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), duration, {}, {}});
    return notes;
}

TEST(MotivicMemory, WindowsComparedByIntervalShape) {
    // Six notes give four windows, with steps {2, 2}, {2, -4}, {-4, 2} and {2, 2}. Only the first
    // and last are alike enough for 0.9; the next best pairs differ by 6 in one step and score 1 -
    // 6/48 = 0.875.
    auto matches = find_repeated_motifs(melody_of({60, 62, 64, 60, 62, 64}), 3, 0.9);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].first.index, 0.0);
    EXPECT_EQ(matches[0].second.index, 3.0);
    EXPECT_EQ(matches[0].second.startTime, 3.0);
    EXPECT_EQ(matches[0].first.intervals, (std::vector<double>{2, 2}));
    EXPECT_EQ(matches[0].similarity, 1.0);

    // At 0.75 all six pairs pass, overlapping windows included. The weakest, (1, 2), differs by 6
    // in both steps: 1 - 12/48 = 0.75, so the threshold itself is included.
    auto all = find_repeated_motifs(melody_of({60, 62, 64, 60, 62, 64}), 3, 0.75);
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::pair<double, double>> order;
    for (const auto& m : all) order.push_back({m.first.index, m.second.index});
    // Pairs are ordered by the later window first, then by the earlier one. Callers that keep the
    // first of equally strong matches depend on this order.
    EXPECT_EQ(order, (std::vector<std::pair<double, double>>{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(all[2].similarity, 0.75);  // (1, 2): exactly the threshold

    auto transposed = find_repeated_motifs(melody_of({60, 62, 64, 67, 69, 71}), 3, 0.99);
    ASSERT_EQ(transposed.size(), 1u);  // 67 69 71 repeats the shape of 60 62 64
    EXPECT_EQ(transposed[0].first.index, 0.0);
    EXPECT_EQ(transposed[0].second.index, 3.0);
    // Four notes hold a single window of four, which has nothing to be compared with. The next two
    // lines cover a window longer than the melody and a window of one note, which has no steps.
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, 62, 64, 65}), 4, 0.5).empty());
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, 62, 64}), 4, 0.5).empty());
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, 62, 64}), 1, 0.5).empty());
    // Even a threshold of 0.0 must not admit every pair here: a NaN step can make the similarity
    // NaN, and NaN is not at or above any threshold.
    EXPECT_TRUE(find_repeated_motifs(melody_of({60, NAN, 64, 60, NAN, 64}), 3, 0.0).size() < 6u);
}

TEST(MotivicMemory, SimilarityCapsEachStepAt24) {
    // The difference of 30 counts as 24, giving 1 - 24/24 = 0; without the cap the result would be
    // negative. The divisor is 24 for each step, hence 48 on the next line.
    EXPECT_EQ(motif_similarity({30}, {0}), 0.0);
    EXPECT_EQ(motif_similarity({6, 0}, {0, 0}), 1.0 - 6.0 / 48.0);
    // Two empty shapes count as identical, which avoids dividing by zero steps. Shapes of unequal
    // length score 0 instead of being compared over their common part.
    EXPECT_EQ(motif_similarity({}, {}), 1.0);
    EXPECT_EQ(motif_similarity({1}, {1, 2}), 0.0);
    EXPECT_TRUE(std::isnan(motif_similarity({NAN}, {0})));
    EXPECT_EQ(successive_intervals({60}), std::vector<double>{});
    EXPECT_EQ(successive_intervals({60, 67, 55}), (std::vector<double>{7, -12}));
}

}  // namespace

namespace {

// The visitor hands over exactly the stored matches, in the same order, for whole and fractional
// windows and for thresholds that keep all, some or none of the pairs.
TEST(MotivicMemory, VisitorSeesTheStoredMatchesInOrder) {
    const std::vector<double> pitches = {60, 62, 64, 60, 62, 64, 67, 65, 64, 62, 60, 62, 64, 60};
    for (const double window : {2.0, 3.0, 3.5, 4.0}) {
        for (const double threshold : {0.0, 0.75, 0.9, 1.0}) {
            SCOPED_TRACE("window " + std::to_string(window) + ", threshold " + std::to_string(threshold));
            std::vector<MotifMatch> visited;
            for_each_repeated_motif(melody_of(pitches), window, threshold,
                                    [&](const MotifWindow& first, const MotifWindow& second, double similarity) {
                                        visited.push_back({first, second, similarity});
                                    });
            // Comparing whole vectors checks the order, the window contents and the exact
            // similarity together, not just the number of matches.
            EXPECT_EQ(visited, find_repeated_motifs(melody_of(pitches), window, threshold));
        }
    }
}

}  // namespace

namespace {

// Each later window's strongest taken match is the one a caller keeping the first strongest of
// all the matches ends with, on melodies with exact repeats (where the search stops early), with
// near repeats only, with NaN steps, and under a filter that turns down the nearest earlier
// windows; the answer whether anything matched counts the pairs the filter turns down.
TEST(MotivicMemory, StrongestMatchIsTheFirstStrongestOfAll) {
    const std::vector<std::vector<double>> melodies = {
        {60, 62, 64, 60, 62, 64, 67, 65, 64, 62, 60, 62, 64, 60, 62, 64},
        {60, 62, 65, 61, 64, 66, 62, 63, 67, 60, 65, 61},
        {60, NAN, 64, 60, 62, 64, NAN, 62, 60, 62, 64},
        {60, 72, 60, 72, 84},
    };
    for (std::size_t m = 0; m < melodies.size(); ++m) {
        for (const double window : {3.0, 4.0}) {
            for (const double threshold : {0.0, 0.75, 0.95}) {
                for (const double gap : {0.0, 3.0}) {
                    SCOPED_TRACE("melody " + std::to_string(m) + ", window " + std::to_string(window) +
                                 ", threshold " + std::to_string(threshold) + ", gap " + std::to_string(gap));
                    // The later index is greater than the earlier, so a gap of 0 accepts every
                    // pair. A gap of 3 needs windows at least four apart, which turns down the
                    // nearest candidates and forces the search to look further back.
                    const auto accept = [&](const MotifWindow& first, const MotifWindow& second) {
                        return second.index - first.index > gap;
                    };
                    // Slots are addressed by the later window's index. There is one per note, more
                    // than there are windows, so the last ones stay empty in both lists.
                    std::vector<std::optional<MotifMatch>> expected(melodies[m].size());
                    bool any = false;
                    for (const MotifMatch& match : find_repeated_motifs(melody_of(melodies[m]), window, threshold)) {
                        any = true;
                        auto& kept = expected[static_cast<std::size_t>(match.second.index)];
                        // With >= an equal later match does not replace the kept one. Matches for
                        // one later window arrive with the earlier index rising, so a tie goes to
                        // the earliest window.
                        if (!accept(match.first, match.second) || (kept && kept->similarity >= match.similarity)) continue;
                        kept = match;
                    }
                    std::vector<std::optional<MotifMatch>> got(melodies[m].size());
                    const bool matched = for_each_strongest_motif(
                        melody_of(melodies[m]), window, threshold, accept,
                        [&](const MotifWindow& first, const MotifWindow& second, double similarity) {
                            auto& slot = got[static_cast<std::size_t>(second.index)];
                            EXPECT_FALSE(slot.has_value()) << "one visit per later window";
                            slot = MotifMatch{first, second, similarity};
                        });
                    EXPECT_EQ(matched, any);
                    // Empty slots are compared too, so a visit for a window whose matches were all
                    // turned down would fail here.
                    EXPECT_EQ(got, expected);
                }
            }
        }
    }
}

}  // namespace

// Candidate lists of the redistributed family: sides, bounds, fallbacks, cut-offs and order.
#include "engine/adapters/basic_triads/redistributed_voice_candidates.hpp"

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace cantor::engine;
using namespace cantor::engine::redistributed;

const std::vector<double> kC{0, 4, 7};

// The family's candidate orders as it calls them: the anchor cost with its own inputs, the motion
// cost with the current stack as targets.
double anchor_key(double x, double c, std::optional<double> neighbour, double m, bool bass, std::size_t voice,
                  bool below, const std::vector<double>& chord) {
    return redistributed_candidates::redistributed_anchor_cost(
        voice_anchor_cost_inputs(c, neighbour, m, bass, voice, below, chord), x);
}

double motion_key(double x, double anchor, std::optional<double> second, const RedistributedStack& s,
                  std::size_t voice) {
    return redistributed_candidates::redistributed_motion_cost(x, anchor, second, {s.lower, s.upper, s.bass}, voice);
}

RedistributedWork wide_work() {
    RedistributedWork w;
    w.above_ceiling = 96.0;
    w.below_ceiling = 84.0;
    w.upper_floor = 40.0;
    w.bass_floor = 28.0;
    return w;
}

TEST(RedistributedVoiceCandidates, SidesOfTheMelody) {
    const RedistributedWork work = wide_work();
    struct Case {
        const char* name;
        std::size_t voice;
        bool bass, below;
        double c;
    };
    const std::vector<Case> cases{
        {"lower voice kept above", kLower, false, false, 55},
        {"lower voice allowed below", kLower, false, true, 55},
        {"upper voice kept above", kUpper, false, false, 58},
        {"upper voice allowed below", kUpper, false, true, 58},
        {"bass", kBass, true, false, 48},
    };
    for (const Case& c : cases) {
        const double m = 60.0;
        const std::vector<double> got = redistributed_voice_candidates(work, c.voice, c.c, m, kC, c.bass, c.below, 62.0);
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_LE(got.size(), 10u) << c.name;
        bool any_under = false;
        for (double x : got) {
            EXPECT_NE(x, m) << c.name;
            if (c.bass) { EXPECT_LT(x, m) << c.name; }
            else if (!c.below) { EXPECT_GT(x, m) << c.name; }
            any_under = any_under || x < m;
        }
        if (c.below) { EXPECT_TRUE(any_under) << c.name << ": the list may reach under the melody"; }
        for (std::size_t i = 1; i < got.size(); ++i) {
            EXPECT_LE(anchor_key(got[i - 1], c.c, 62.0, m, c.bass, c.voice, c.below, kC),
                      anchor_key(got[i], c.c, 62.0, m, c.bass, c.voice, c.below, kC))
                << c.name << " in key order";
        }
    }
}

TEST(RedistributedVoiceCandidates, FallbacksAndBassReach) {
    RedistributedWork work = wide_work();
    // A floor above the ceiling leaves nothing: the current pitch comes back, outside its bounds.
    work.upper_floor = 90.0;
    work.above_ceiling = 80.0;
    EXPECT_EQ(redistributed_voice_candidates(work, kLower, 30.0, 60.0, kC, false, false, std::nullopt),
              std::vector<double>{30.0});
    EXPECT_EQ(widened_voice_candidates(work, {}, kLower, false, false, 64.0, std::nullopt, {31, 70, 48}, 60.0, kC),
              std::vector<double>{31.0});

    // A scale without the current pitch's class filters it out; it returns only as the fallback.
    work = wide_work();
    work.scale_pitch_classes = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    for (double x : redistributed_voice_candidates(work, kLower, 66.0, 60.0, kC, false, false, std::nullopt))
        EXPECT_NE(x, 66.0);
    work.above_ceiling = 61.0;
    work.upper_floor = 61.0;  // only 61, off the scale
    EXPECT_EQ(redistributed_voice_candidates(work, kLower, 66.0, 60.0, kC, false, false, std::nullopt),
              std::vector<double>{66.0});

    // The bass keeps to 15 under the melody when it can, and goes lower only when it cannot.
    work = wide_work();
    for (double x : redistributed_voice_candidates(work, kBass, 43.0, 60.0, kC, true, false, std::nullopt))
        EXPECT_LE(60.0 - x, 15.0) << x;
    work.below_ceiling = 44.0;
    const std::vector<double> deep = redistributed_voice_candidates(work, kBass, 43.0, 60.0, kC, true, false, std::nullopt);
    ASSERT_FALSE(deep.empty());
    for (double x : deep) { EXPECT_LE(x, 44.0); }
}

TEST(RedistributedVoiceCandidates, WidenedListsFollowTheAnchors) {
    const RedistributedWork work = wide_work();
    const RedistributedStack current{64, 72, 48};
    const std::vector<double> got =
        widened_voice_candidates(work, {64, 67}, kUpper, false, false, 79.0, 76.0, current, 60.0, kC);
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.size(), 12u);
    for (std::size_t i = 1; i < got.size(); ++i) {
        EXPECT_LE(motion_key(got[i - 1], 79.0, 76.0, current, kUpper), motion_key(got[i], 79.0, 76.0, current, kUpper));
    }
    for (double x : got) { EXPECT_GT(x, 60.0); }
}

TEST(RedistributedVoiceCandidates, SortKeys) {
    struct Case {
        const char* name;
        double key;
        double expected;
    };
    const std::vector<Case> cases{
        // |64 - 64| + 0.25 x 2 + 8 x fit(4 from the melody) 0.
        {"lower chord tone a third over", anchor_key(64, 64, 66.0, 60, false, kLower, false, kC), 0.5},
        // Upper off the chord, 2 above the melody with the below flag: fit 8 x 5, +90, +45.
        {"upper off the chord just above", anchor_key(62, 62, std::nullopt, 60, false, kUpper, true, kC),
         40.0 + 90.0 + 45.0},
        // Bass a third under a low melody: 26 x 2, fit 10 x 2, +180 for the crowding.
        {"bass crowding a low melody", anchor_key(45, 45, std::nullopt, 48, true, kBass, false, {9, 0, 4}),
         52.0 + 20.0 + 180.0},
        // Bass 17 under: fit 10 x 2 and 42 x 2 + 220.
        {"bass far under", anchor_key(43, 43, std::nullopt, 60, true, kBass, false, kC), 20.0 + 304.0},
        // An exact octave from the anchor: 0.4 x 574 + 120; 0.22 x 0.85 x 3 to the second anchor.
        {"widened octave from the anchor", motion_key(76, 64, 79.0, {76, 80, 48}, kLower),
         0.4 * 574.0 + 120.0 + 0.22 * 0.85 * 3.0},
        {"widened bass uses the heavier leap", motion_key(36, 48, std::nullopt, {64, 72, 36}, kBass),
         0.4 * 814.0 + 120.0},
    };
    for (const Case& c : cases) { EXPECT_DOUBLE_EQ(c.key, c.expected) << c.name; }
}

TEST(RedistributedVoiceCandidates, PoolRetentionAndStackPicks) {
    const std::vector<double> pool{58, 60, 61, 66, 72};
    const std::optional<std::vector<double>> scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    const auto kept = [&](bool second, const std::optional<std::vector<double>>& allowed) {
        std::vector<double> out = pool;
        if (second) redistributed_candidates::keep_second_voice_side_candidates(out, {false, true}, 60, allowed);
        else redistributed_candidates::keep_first_voice_side_candidates(out, {false, true}, 60, allowed);
        return out;
    };
    EXPECT_EQ(kept(false, std::nullopt), (std::vector<double>{61, 66, 72}));
    EXPECT_EQ(kept(true, std::nullopt), (std::vector<double>{58, 61, 66, 72}));
    EXPECT_EQ(kept(true, scale), (std::vector<double>{72}));
    EXPECT_EQ(redistributed_candidates::pitches_within_15_of_top({40, 45, 50}, 60), (std::vector<double>{45, 50}));
    const std::vector<RedistributedStack> stacks{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    EXPECT_EQ(redistributed_candidates::take_ranked_voicings({2, 0, 1}, 2, stacks),
              (std::vector<RedistributedStack>{{7, 8, 9}, {1, 2, 3}}));
    EXPECT_EQ(redistributed_candidates::take_ranked_voicings({1}, 5, stacks),
              (std::vector<RedistributedStack>{{4, 5, 6}}));
}

}  // namespace

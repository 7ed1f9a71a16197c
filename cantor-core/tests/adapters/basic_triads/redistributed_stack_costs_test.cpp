// The redistributed family's stack cost, motion cost and slot tests, against hand-worked figures.
#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::redistributed;

const std::vector<double> kC{0, 4, 7};
constexpr BelowFlags kClear{false, false, false};

double stack_score(const RedistributedStack& s, const std::vector<double>& chord, double m) {
    const std::vector<double> voices{s.lower, s.upper, s.bass};
    StackScoreInput in;
    in.voice_pitches = &voices;
    in.chord_pitch_classes = &chord;
    in.previous_pitches = &voices;
    in.melody_pitch = m;
    in.emphasize_top_third = true;
    return *score_three_voice_stack(in);
}

TEST(RedistributedStackCost, HandWorkedStacks) {
    const RedistributedWork work;
    // (64, 67, 48) under melody 60 in C major costs nothing: every term is at its best and the upper
    // pair is too close for the stack score.
    struct Case {
        const char* name;
        RedistributedStack candidate;
        RedistributedStack reference;
        std::vector<double> chord;
        double expected;
        bool scored = false;  // wide enough for the stack score, added on top
    };
    const std::vector<Case> cases{
        {"the reference voicing", {64, 67, 48}, {64, 67, 48}, kC, 0.0},
        {"lower moved by an octave pays only its motion", {64, 67, 48}, {52, 67, 48}, kC, 13.2},
        // +2400 not under the melody, 160 x 5 + 900 too close, 16 x 5 from the nearest fifth.
        {"a bass on the melody", {64, 67, 60}, {64, 67, 60}, kC, 4180.0},
        // Three non-chord tones; the melody counts as outside, so the lower voice 4 above pays 280.
        {"no chord", {64, 67, 48}, {64, 67, 48}, {}, 2200.0 + 280.0 + 2200.0 + 1600.0},
        // Lower at m + 2: non-chord 2200, fit 12, closeness 3200, a whole tone 260, within 2 above
        // 1800, and the chord's third left out 180; the pair a fourth apart takes the stack score.
        {"lower a whole tone over a chord-tone melody", {62, 67, 48}, {62, 67, 48}, kC, 7652.0, true},
        // The same over a G major triad, so the melody is off the chord: fit 12, closeness 7200 + 900
        // + 280, the whole tone 260, and 4200 within 2 above; the bass B a minor ninth and more
        // under the melody pays fit 160, distance 960 and the semitone class 3200.
        {"lower a whole tone over a melody off the chord", {62, 67, 35}, {62, 67, 35}, {7, 11, 2}, 17172.0},
    };
    for (const Case& c : cases) {
        const double score = c.scored ? stack_score(c.candidate, c.chord, 60.0) : 0.0;
        EXPECT_DOUBLE_EQ(redistributed_stack_cost(work, c.candidate, c.reference, 60.0, c.chord, kClear),
                         c.expected + score)
            << c.name;
    }
}

TEST(RedistributedStackCost, HarshTermsUseTheDistanceClass) {
    const RedistributedWork work;
    // The upper voice a minor ninth over the melody pays 260 (not 980); the stack is wide enough for
    // the stack score, which is added on top.
    const RedistributedStack s{64, 73, 48};
    const double score = stack_score(s, kC, 60.0);
    // Upper: non-chord 2200, fit 12 x 1, minor ninth 260; coverage: G missing, 180.
    EXPECT_DOUBLE_EQ(redistributed_stack_cost(work, s, s, 60.0, kC, kClear), 180.0 + 2200.0 + 12.0 + 260.0 + score);
}

TEST(RedistributedStackCost, ScaleAndBelowFlags) {
    RedistributedWork work;
    const RedistributedStack base{64, 67, 48};
    EXPECT_DOUBLE_EQ(redistributed_stack_cost(work, base, base, 60.0, kC, kClear), 0.0) << "no scale, no scale term";
    work.scale_pitch_classes = std::vector<double>{0, 2, 5, 7, 9, 11};  // no E
    EXPECT_DOUBLE_EQ(redistributed_stack_cost(work, base, base, 60.0, kC, kClear), 1400.0);

    const RedistributedWork plain;
    // The lower voice a minor third under the melody: with the flag clear it pays 1800 (its table
    // holds 3); with it set 180 for lying 3 to 5 under, and 12 x 1 since that table starts at 4.
    const RedistributedStack under{57, 67, 48};
    const double clear = redistributed_stack_cost(plain, under, under, 60.0, {9, 0, 4}, kClear);
    const double set = redistributed_stack_cost(plain, under, under, 60.0, {9, 0, 4}, {true, false, false});
    EXPECT_DOUBLE_EQ(clear - set, 1800.0 - 12.0 - 180.0);
}

TEST(RedistributedTransitionCost, LeapsAndMelodyIntervals) {
    struct Case {
        const char* name;
        RedistributedStack a, b;
        double ma, mb;
        double expected;
    };
    const std::vector<Case> cases{
        {"no motion", {64, 67, 48}, {64, 67, 48}, 60, 60, 0.0},
        {"steps", {64, 67, 48}, {65, 69, 47}, 60, 60, 0.85 * 4.0},
        {"a sixth in the bass", {64, 67, 48}, {64, 67, 39}, 60, 60, 16.0 + 90.0},
        {"all three up an octave over a held melody", {64, 67, 48}, {76, 79, 60}, 60, 60,
         574.0 + 574.0 + 814.0 + 500.0 + 260.0 + 120.0 + 140.0 + 140.0},
        {"two octaves in the upper voice", {64, 67, 48}, {64, 91, 48}, 60, 60, 72.0 + 980.0 + 140.0},
        {"voices follow the melody up an octave", {64, 67, 48}, {76, 79, 48}, 60, 72, 574.0 + 574.0 + 320.0 + 140.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(redistributed_transition_cost(c.a, c.b, c.ma, c.mb), c.expected) << c.name;
    }
}

TEST(RedistributedSlotTests, ParallelPerfectsAndSoundedTones) {
    struct Case {
        const char* name;
        RedistributedStack a, b;
        double ma, mb;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {"octave lower-to-bass moving up together", {60, 64, 48}, {62, 65, 50}, 67, 67, 1},
        {"octave in contrary motion", {60, 64, 48}, {62, 65, 46}, 67, 67, 0},
        {"one voice of the octave held", {60, 64, 48}, {60, 65, 50}, 67, 67, 0},
        // Melody and bass a fifth class apart (19), then both down by a tone.
        {"fifths with the melody", {60, 64, 48}, {60, 64, 46}, 67, 65, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parallel_perfect_pair_count(c.a, c.b, c.ma, c.mb), c.expected) << c.name;
    }
    EXPECT_EQ(sounded_chord_tone_count({64, 76, 52}, 67, kC), 2u) << "the melody's G counts when no voice holds it";
    EXPECT_EQ(sounded_chord_tone_count({64, 76, 52}, 69, kC), 1u) << "a melody off the chord adds nothing";
}

TEST(RedistributedSlotTests, TriadInForceAtATime) {
    const std::vector<SlotLabel> labels{{"I", 0.0}, {"IV", 4.0}, {"ii", 4.0}, {"bogus", 6.0}, {"V", 8.005}};
    struct Case {
        double t;
        std::vector<double> expected;
    };
    const std::vector<Case> cases{
        {-1.0, {}},            // before the first label
        {0.0, {0, 4, 7}},
        {4.0, {2, 5, 9}},      // of equal starts the later label wins
        {7.0, {2, 5, 9}},      // an unknown numeral leaves the earlier chord in force
        {7.995, {7, 11, 2}},   // 0.01 beat of slack
        {7.98, {2, 5, 9}},
    };
    for (const Case& c : cases) { EXPECT_EQ(slot_triad_pitch_classes(labels, 0.0, c.t), c.expected) << "t " << c.t; }
    EXPECT_EQ(slot_triad_pitch_classes(labels, 2.0, 0.0), (std::vector<double>{2, 6, 9})) << "tonic D";
}

TEST(RedistributedSlotTests, UpperVoiceMayGoBelow) {
    RedistributedWork work;
    work.above_ceiling = 84.0;
    struct Case {
        const char* name;
        std::optional<std::vector<double>> scale;
        double w, m;
        bool expected;
    };
    const std::vector<Case> cases{
        {"melody 4 under the ceiling, even for a voice above it", std::nullopt, 85, 80, true},
        {"voice above the melody", std::nullopt, 70, 60, false},
        {"room above without a scale", std::nullopt, 58, 60, false},
        {"melody at the ceiling", std::nullopt, 58, 84, true},
        {"no scale pitch fits over the melody", std::vector<double>{1}, 75, 78, true},
        {"a scale pitch fits over the melody", std::vector<double>{0, 2, 4, 5, 7, 9, 11}, 75, 78, false},
    };
    for (const Case& c : cases) {
        work.scale_pitch_classes = c.scale;
        EXPECT_EQ(upper_voice_may_go_below(work, c.w, c.m), c.expected) << c.name;
    }
}

TEST(RedistributedSlotTests, NewClashes) {
    const RedistributedStack ref{64, 72, 48};
    struct Case {
        const char* name;
        RedistributedStack candidate;
        RedistributedStack reference;
        bool expected;
    };
    const std::vector<Case> cases{
        {"the reference itself", ref, ref, false},
        {"a semitone over the melody", {61, 72, 48}, ref, true},
        {"a tritone between upper voice and bass", {64, 54, 48}, ref, true},
        {"lower and bass a semitone apart are not watched", {64, 72, 63}, {64, 72, 48}, false},
        {"a harsh interval the reference already has", {61, 72, 48}, {61, 72, 47}, false},
        {"a close low pair", {50, 72, 48}, ref, true},
        {"upper voices spread beyond an octave", {64, 79, 48}, ref, true},
        {"already spread", {64, 79, 48}, {64, 77, 48}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(introduces_new_clash(c.candidate, c.reference, 60.0), c.expected) << c.name;
    }
}

}  // namespace

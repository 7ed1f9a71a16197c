/*
 * Pins down the prices and candidate pitches used to lead three voices under a melody, with stacks
 * written top, middle, bottom. One group of tests prices a single stack and the move between two
 * stacks; another checks which pitches a voice may take, given a floor that sinks with a low
 * melody. The last test covers small helpers that work on whole lists of voicings. Expected costs
 * are left as sums so that a failing term can be told from the others.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/below_transition_candidates.hpp"
#include "engine/adapters/basic_triads/three_voice_below_transition.hpp"
#include "engine/base/pitch_class.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::three_voice_below;
using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BelowTriadStackCost, PricesDistancesCoverageClashesAndTheBass) {
    const List c_major{0, 4, 7};
    const Stack open{67, 64, 60};
    struct Case {
        std::string name;
        Stack stack;
        double start;
        std::optional<List> scale;
        double want;
    };
    // The stack's own price is 14, less 48 on beat 0 or 26 on beat 1. A scale without class 4 adds
    // 2000 for the E at 64, giving 1966: dear, but still finite. Equal or crossed voices, and a
    // top that touches the melody at 72, are barred outright with infinity.
    const std::vector<Case> cases{
        {"root-position triad on beat 0", open, 0, std::nullopt, 14 - 48},
        {"the same off the strong beats", open, 1, std::nullopt, 14 - 26},
        {"a scale without the third", open, 0, List{0, 2, 5, 7, 9, 11}, 14 - 48 + 2000},
        {"two equal pitches", {67, 67, 60}, 0, std::nullopt, kInf},
        {"crossed voices", {64, 67, 60}, 0, std::nullopt, kInf},
        {"the top at the melody", {72, 67, 60}, 0, std::nullopt, kInf},
    };
    for (const Case& c : cases) {
        // EXPECT_DOUBLE_EQ accepts two infinities of the same sign, so barred stacks can share the
        // table with priced ones.
        EXPECT_DOUBLE_EQ(below_triad_stack_cost(c.stack, c.stack, 72, c.scale, c_major, 0.0, 7.0, c.start), c.want)
            << c.name;
    }
}

TEST(BelowTriadTransitionCost, OctaveLeapsAndTheBassWeighMost) {
    // The voices move 2, 4 and 12 semitones. Their leap costs are weighted 1 for the top, 1.2 for
    // the middle and 1.4 for the bottom, and this move also pays the flat 120 and 140.
    EXPECT_DOUBLE_EQ(below_triad_transition_cost({67, 64, 60}, {65, 60, 48}),
                     1.7 + 1.2 * 3.4 + 1.4 * (10.2 + 1300 + 85) + 120 + 140);
    // Moves of 2, 1 and 3 semitones pay no flat extras: 1.7 + 1.2 * 0.85 + 1.4 * 2.55 = 6.29.
    EXPECT_NEAR(below_triad_transition_cost({67, 64, 60}, {69, 65, 57}), 6.29, 1e-9);
    struct Case {
        double d, want;
    };
    // A semitone costs 0.85. From 10 semitones on, 220 is added plus 24 for each semitone past 9,
    // so 11 pays 9.35 + 220 + 48; the octave swaps that for 1300 + 85.
    for (const Case& c : std::vector<Case>{{0, 0}, {9, 7.65}, {10, 8.5 + 220 + 24}, {11, 9.35 + 220 + 48},
                                           {12, 10.2 + 1300 + 85}}) {
        EXPECT_DOUBLE_EQ(voice_leap_cost(c.d), c.want) << c.d;
    }
}

TEST(TriadBelowVoiceCandidates, StayUnderTheMelodyInsideTheRoleWindow) {
    TriadBelowRegister reg;
    reg.below_ceiling = 84;
    const List c_major{0, 4, 7};
    struct Case {
        std::string name;
        int role;
        double x;
        std::array<double, 2> others;
        double h;
        std::optional<double> previous;
    };
    const std::vector<Case> cases{
        {"top at the first slot", kTop, 67, {64, 60}, 72, std::nullopt},
        {"middle with a previous pitch", kMiddle, 64, {67, 60}, 72, 62.0},
        {"bottom under a low melody", kBottom, 36, {45, 41}, 50, 38.0},
    };
    for (const Case& c : cases) {
        const List got = triad_below_voice_candidates(reg, c.role, c.x, c.others, c.h, c_major, 0.0, 4.0, 7.0, c.previous);
        // Stops here on an empty list, since the loop over the pitches below would otherwise pass
        // without checking anything.
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_LE(got.size(), 16u) << c.name;
        const double floor = triad_below_voice_floor(reg, c.role, c.h);
        for (double p : got) {
            // Strict, unlike the floor and the ceiling: a voice may sit on either of those but not
            // on the melody.
            EXPECT_LT(p, c.h) << c.name << " " << p;
            EXPECT_GE(p, floor) << c.name << " " << p;
            EXPECT_LE(p, 84) << c.name << " " << p;
        }
    }
    // The present chord tone at a preferred distance ranks first.
    EXPECT_EQ(triad_below_voice_candidates(reg, kTop, 67, {64, 60}, 72, c_major, 0.0, 4.0, 7.0, std::nullopt).front(), 67);

    // A scale drops what lies outside it.
    TriadBelowRegister scaled = reg;
    scaled.scale = List{0, 2, 4, 5, 7, 9, 11};
    // The present pitch 63 has class 3, which this scale lacks, so even staying put must not be
    // offered.
    for (double p : triad_below_voice_candidates(scaled, kMiddle, 63, {67, 56}, 72, c_major, 0.0, 4.0, 7.0, 61.0))
        EXPECT_TRUE(contains_value(*scaled.scale, pitch_class(p))) << p;

    // A melody at the floor leaves nothing: the one fallback pitch, even at the melody or over it.
    EXPECT_EQ(triad_below_voice_candidates(reg, kBottom, 30, {40, 35}, 24, c_major, 0.0, 4.0, 7.0, std::nullopt),
              (List{24}));
    EXPECT_EQ(triad_below_voice_candidates(reg, kTop, 40, {38, 36}, 30, c_major, 0.0, 4.0, 7.0, std::nullopt),
              (List{33}));
}

TEST(TriadBelowVoiceFloors, FollowTheMelodyBands) {
    TriadBelowRegister reg;  // floors 36 and 40
    struct Case {
        double h, top, middle, bottom;
    };
    // The full floors hold from a melody of 56. One semitone lower, at 55, the middle floor drops
    // from 40 to 36 and the bottom one from 36 to 29, while the top stays at 40.
    for (const Case& c : std::vector<Case>{{45, 33, 29, 24}, {48, 34, 31, 25}, {52, 38, 35, 27}, {55, 40, 36, 29},
                                           {56, 40, 40, 36}}) {
        EXPECT_EQ(triad_below_voice_floor(reg, kTop, c.h), c.top) << c.h;
        EXPECT_EQ(triad_below_voice_floor(reg, kMiddle, c.h), c.middle) << c.h;
        EXPECT_EQ(triad_below_voice_floor(reg, kBottom, c.h), c.bottom) << c.h;
    }
}

TEST(BelowTransitionServices, LowClosePairsAndCurrentIndices) {
    // Closeness depends on both gap and height: 62 over 59 counts, the same three semitones at 66
    // over 63 do not, and neither do the four of 62 over 58.
    EXPECT_TRUE(has_low_close_pair({62, 59, 50}));
    EXPECT_TRUE(has_low_close_pair({70, 58, 60}));  // crossed voices count as close
    EXPECT_FALSE(has_low_close_pair({66, 63, 55}));
    EXPECT_FALSE(has_low_close_pair({62, 58, 50}));

    BelowTransitionSlot a, b;
    a.current = {67, 64, 60};
    a.candidates = {{65, 60, 57}, {67, 64, 60}};
    b.current = {1, 2, 3};
    // The first slot's current stack is its second candidate, hence 1. The second slot has no
    // candidates and still answers 0, so a 0 does not prove that a match exists.
    EXPECT_EQ(below_transition_candidates::current_voicing_indices(std::vector<BelowTransitionSlot>{a, b}), (List{1, 0}));
    const auto taken = below_transition_candidates::take_first_voicings({{{1, 2, 3}, 0}, {{4, 5, 6}, 1}, {{7, 8, 9}, 2}}, 2);
    // Must stop on a wrong size, because the next check reads index 1.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1], (Stack{4, 5, 6}));
}

}  // namespace

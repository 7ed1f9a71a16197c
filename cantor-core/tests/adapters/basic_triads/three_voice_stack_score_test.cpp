#include <array>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

double score(const List& voices, const List& chord, double melody, std::optional<double> root,
             std::optional<double> fifth, bool top = false, const List* previous = nullptr) {
    StackScoreInput input{root, fifth, &voices, &chord, previous, melody, top};
    return score_three_voice_stack(input).value();
}

TEST(ThreeVoiceStackScore, Terms) {
    const List c_major = {0, 4, 7};
    EXPECT_EQ(score({60, 64, 67}, c_major, 79, 0.0, 7.0), -18 - 5 - 6);
    EXPECT_EQ(score({60, 64, 67}, c_major, 77, 0.0, 7.0), -18 + 18 - 6) << "the melody's F clashes with the third";
    EXPECT_EQ(score({60, 67, 76}, c_major, 77, 0.0, 7.0, true), -18 + 28 - 6) << "clashing third on top";
    EXPECT_EQ(score({60, 67, 76}, c_major, 79, 0.0, 7.0, true), -18 - 8 - 6) << "third on top without a clash";
    // Melody on the root, two voices on the root with the third voiced: +8.
    EXPECT_EQ(score({60, 64, 67, 72}, c_major, 84, 0.0, 7.0), -18 - 5 + 8 - 6);
    // The same without the fifth: one missing (-4), a doubled class (+18), the melody root doubled twice (+44).
    EXPECT_EQ(score({60, 64, 72}, c_major, 84, 0.0, 7.0), -4 + 18 - 5 + 8 + 44);
    // Third absent, one voice on the root under a melody root: +6 + 12, and +14 for the missing third;
    // one tone missing (-4) with the melody doubled once (+22 on the root).
    EXPECT_EQ(score({60, 67}, c_major, 84, 0.0, 7.0), -4 + 14 + 18 + 22);
    // Third absent under a clash with root and fifth voiced: -10.
    EXPECT_EQ(score({60, 67}, c_major, 77, 0.0, 7.0), -4 - 10);
    // One tone missing (E) and C doubled: -4 + 18; third absent, no clash, melody G: +14.
    EXPECT_EQ(score({60, 72}, c_major, 79, 0.0, 7.0), -4 + 18 + 14);
    // Two missing: 10 each, the doubling +18, the missing third +14.
    EXPECT_EQ(score({60, 72}, c_major, 62, 0.0, 7.0), 20 + 18 + 14);
}

TEST(ThreeVoiceStackScore, EdgesAndHeldTones) {
    const List c_major = {0, 4, 7};
    const List none;
    StackScoreInput empty_voices{0.0, 7.0, &none, &c_major, nullptr, 60, false};
    EXPECT_FALSE(score_three_voice_stack(empty_voices).has_value());
    const List voices = {60, 64, 67};
    StackScoreInput empty_chord{0.0, 7.0, &voices, &none, nullptr, 60, false};
    EXPECT_FALSE(score_three_voice_stack(empty_chord).has_value());

    const List previous = {60, 65, 67};
    EXPECT_EQ(score(voices, c_major, 79, 0.0, 7.0, false, &previous), -29 - 4 - 4) << "60 and 67 held";
    const List short_previous = {60};
    EXPECT_EQ(score(voices, c_major, 79, 0.0, 7.0, false, &short_previous), -29) << "other length ignored";
    // A two-entry chord: coverage and held tones only.
    EXPECT_EQ(score({60, 67}, {0, 7}, 79, 0.0, 7.0), -18);
}

}  // namespace

namespace {

// The melody-inside score is the stack's score with its top third weighed, taken only inside its
// bounds; each row steps over one bound.
TEST(ThreeVoiceStackScore, MelodyInsideStackOnlyWithinItsBounds) {
    const List c_major = {0, 4, 7};
    struct Case {
        const char* name;
        std::array<double, 3> stack;  // lower, upper, bass
        double melody;
        bool scored;
    };
    const std::vector<Case> cases = {
        {"pair a fifth apart over the melody, bass under it", {67, 76, 48}, 64, true},
        {"pair an octave apart", {64, 76, 48}, 62, true},
        {"pair a fourth apart is too close", {72, 76, 48}, 64, false},
        {"pair a tenth apart is too wide", {64, 79, 48}, 62, false},
        {"upper voice above 84", {79, 88, 48}, 64, false},
        {"upper voice at 84", {76, 84, 48}, 64, true},
        {"lower voice not above the melody", {64, 72, 48}, 64, false},
        {"bass not under the melody", {67, 76, 64}, 64, false},
        {"bass under 36", {67, 76, 35}, 64, false},
        {"bass at 36", {67, 76, 36}, 64, true},
    };
    const std::array<double, 3> previous = {65, 74, 50};
    for (const Case& c : cases) {
        const std::optional<double> got = melody_inside_stack_score(c.stack, previous, c_major, c.melody);
        ASSERT_EQ(got.has_value(), c.scored) << c.name;
        if (!c.scored) continue;
        const List voices(c.stack.begin(), c.stack.end()), before(previous.begin(), previous.end());
        EXPECT_EQ(*got, score(voices, c_major, c.melody, std::nullopt, std::nullopt, true, &before)) << c.name;
    }
}

}  // namespace

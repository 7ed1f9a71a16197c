/*
 * Checks the adapter that revoices a stack of two voices over the melody and one under it, and the
 * candidate and cost helpers for that search. The adapter tests describe a request with Call, and
 * run builds the context, edits the voices in place and returns their pitches line by line. A
 * stack of 64, 67, 55 around 60 serves as the probe: it lacks the chord's root, so it changes
 * whenever the adapter acts. The cost tests then hold the tabulated costs to the plain cost
 * function.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_stack_revoice.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

const std::vector<double> kTriad{0, 4, 7};

// The defaults are a request the adapter acts on. The case tables name fields with designated
// initializers, which must follow declaration order, so reordering these members breaks the build.
struct Call {
    std::string style = "smooth-pop-chords";
    std::string side = "both";
    std::optional<double> above = 2.0;
    double melody = 60;
    double above_ceiling = 86;
    std::vector<double> chord = kTriad;
};

std::vector<std::vector<double>> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    std::vector<Note> melody;
    // The melody repeats one pitch and takes its length from the first line, so lines must hold at
    // least one voice.
    for (std::size_t i = 0; i < lines[0].size(); ++i) melody.push_back(note(c.melody, static_cast<double>(i)));
    AdapterBounds bounds;
    bounds.below_ceiling = 84;
    bounds.above_ceiling = c.above_ceiling;
    AdapterContext ctx;
    set_style(ctx, c.style);
    ctx.above_voice_count = c.above;
    ctx.tonic = 0;
    ctx.melody = &melody;
    set_side(ctx, c.side);
    ctx.records = std::vector<SlotRecord>{{0.0, "", c.chord}};
    ctx.bounds = &bounds;
    ctx.lower = 28;
    ctx.params = SmoothPopSplitStackParams{.common_floor = 40.0, .high_melody_base = 96.0};
    output_adapter_smooth_pop_split_stack_revoice(voices, voices.size(), ctx);
    std::vector<std::vector<double>> out;
    for (const Voice& v : voices) {
        out.emplace_back();
        for (const Note& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
}

TEST(SmoothPopSplitStackRevoice, ASoundStackStaysAndAStackMissingItsRootIsRevoiced) {
    EXPECT_EQ(run(Call{}, {{64}, {67}, {48}}), (std::vector<std::vector<double>>{{64}, {67}, {48}}));
    // The root is sounded only by the melody: the search gives it to a voice.
    const auto after = run(Call{}, {{64}, {67}, {55}});
    const std::vector<double> stack{after[0][0], after[1][0], after[2][0]};
    EXPECT_NE(stack, (std::vector<double>{64, 67, 55}));
    EXPECT_TRUE(contains_value(distinct_pitch_classes(stack), 0.0));
    EXPECT_LT(stack[2], 60);
    EXPECT_LT(stack[0], stack[1]);
    EXPECT_EQ(run(Call{}, {{64}, {67}, {55}}), after) << "the same answer twice";
}

// The count is an optional double, so fractions and NaN can arrive and must not pass for 2. The
// closing check shows the same stack does change once the count is 2 with side above, which proves
// that the unchanged results come from the gate.
TEST(SmoothPopSplitStackRevoice, ActsOnlyForSmoothPopWithExactlyTwoOfThreeVoicesAbove) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        Call call;
    };
    const std::vector<Case> cases = {
        {"no count with side above reads 3", {.side = "above", .above = std::nullopt}},
        {"no count with side both reads 1", {.above = std::nullopt}},
        {"2 with side below", {.side = "below"}},
        {"2.5", {.above = 2.5}},
        {"5 is clamped to 3", {.above = 5.0}},
        {"NaN", {.above = nan}},
        {"another style", {.style = "basic-triads"}},
    };
    const std::vector<std::vector<double>> stack{{64}, {67}, {55}};
    for (const Case& c : cases) EXPECT_EQ(run(c.call, stack), stack) << c.name;
    EXPECT_EQ(run(Call{}, {{64}, {67}}), (std::vector<std::vector<double>>{{64}, {67}})) << "two voices";
    EXPECT_NE(run(Call{.side = "above"}, stack), stack) << "2 with side above acts";
}

// Voice 0 is the shortest with 10 notes, so slots 10 and 11 lack a full stack and keep their
// pitches, while the rootless stack at slot 0 is still revoiced.
TEST(SmoothPopSplitStackRevoice, OnlySlotsEveryVoiceHasAreVisited) {
    const auto after = run(Call{}, {std::vector<double>(10, 64), std::vector<double>(12, 67),
                                    std::vector<double>(11, 55)});
    EXPECT_EQ(after[1][10], 67);
    EXPECT_EQ(after[1][11], 67);
    EXPECT_EQ(after[2][10], 55);
    EXPECT_NE(after[2][0], 55);
}

// The last two numbers in the braces are the window's low and high ends, so 90 to 80 is empty. A
// voice allowed to cross may go under the melody but is still never offered the melody's own
// pitch.
TEST(SmoothPopSplitStackRevoice, CandidatesStayInTheirWindowOnTheirSide) {
    // Nothing fits a window under the floor: the current pitch stays the only candidate.
    EXPECT_EQ(split_stack_voice_candidates({0, 64, false, false, 90, 80}, 60, kTriad, std::nullopt),
              (std::vector<double>{64}));
    const auto below = split_stack_voice_candidates({2, 55, true, false, 28, 84}, 60, kTriad, std::nullopt);
    ASSERT_LE(below.size(), 14u);
    for (double x : below) EXPECT_LT(x, 60);
    const auto crossing = split_stack_voice_candidates({0, 64, false, true, 40, 86}, 60, kTriad, std::nullopt);
    ASSERT_LE(crossing.size(), 14u);
    bool under = false;
    for (double x : crossing) {
        EXPECT_NE(x, 60);
        under = under || x < 60;
    }
    EXPECT_TRUE(under) << "a voice allowed to cross is offered pitches under the melody";
    const std::vector<double> c_major{0, 2, 4, 5, 7, 9, 11};
    for (double x : split_stack_voice_candidates({1, 67, false, false, 40, 86}, 60, kTriad, c_major))
        EXPECT_TRUE(contains_value(c_major, pitch_class(x))) << x;
}

TEST(SmoothPopSplitStackRevoice, UpperVoicesRubbingEachOtherCostTheMost) {
    // Against the same lower voice and melody, upper voices a semitone apart cost more than a
    // tritone apart, which cost more than a whole tone.
    const SplitStack current{64, 67, 48};
    // The chord holds all twelve pitch classes, so being on or off the chord cannot separate these
    // stacks.
    const auto cost = [&](double a, double b) {
        return split_stack_cost({a, b, 48}, current, 60, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::nullopt, true,
                                true);
    };
    EXPECT_GT(cost(70, 71), cost(70, 76));
    EXPECT_GT(cost(70, 76), cost(70, 72));
    EXPECT_GT(cost(71, 70), cost(70, 71)) << "out of order costs more still";
}

// The table must equal the plain function exactly, not nearly: adding the same terms in another
// order can change the last bit of a double and fail here. That equality is what lets a search use
// the table and still pick the same stack.
TEST(SmoothPopSplitStackRevoice, CostTableGivesThePlainCostOfEveryStack) {
    struct Case {
        const char* name;
        double melody;
        std::vector<double> chord;
        std::optional<std::vector<double>> scale;
        bool x0, x1;
    };
    const std::vector<Case> cases = {
        {"a triad, no crossing", 60, kTriad, std::nullopt, false, false},
        {"a seventh in a scale, both crossing", 74, {7, 11, 2, 5}, std::vector<double>{0, 2, 4, 5, 7, 9, 11}, true, true},
        {"the melody a chord tone, one crossing, off the grid", 67.5, {0, 4, 7}, std::nullopt, true, false},
        {"a high melody, no chord tones", 82, {}, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        // With a melody of 60 the lists run 54 to 74 plus 60.5, 56 to 76, and 40 to 61. They
        // overlap on purpose, so crossed and out-of-order stacks are compared as well, and 60.5
        // tests a pitch between semitones.
        std::vector<double> a0, a1, a2;
        for (double p = c.melody - 6; p <= c.melody + 14; p += 1.0) {
            a0.push_back(p);
            a1.push_back(p + 2);
        }
        a0.push_back(c.melody + 0.5);
        for (double p = c.melody - 20; p <= c.melody + 1; p += 1.0) a2.push_back(p);
        const SplitStack current{c.melody + 3, c.melody + 8, c.melody - 9};
        const SplitStackCosts costs(a0, a1, a2, current, c.melody, c.chord, c.scale, c.x0, c.x1);
        for (std::size_t i = 0; i < a0.size(); ++i)
            for (std::size_t j = 0; j < a1.size(); ++j)
                for (std::size_t k = 0; k < a2.size(); ++k) {
                    const double plain = split_stack_cost({a0[i], a1[j], a2[k]}, current, c.melody, c.chord, c.scale,
                                                          c.x0, c.x1);
                    ASSERT_EQ(costs.cost(i, j, k), plain) << c.name << ": " << a0[i] << " " << a1[j] << " " << a2[k];
                    // The floor the pass passes a pair over by never lies above a stack's cost on it.
                    ASSERT_LE(costs.floor(i, j), plain) << c.name << ": " << a0[i] << " " << a1[j];
                }
    }
}

}  // namespace

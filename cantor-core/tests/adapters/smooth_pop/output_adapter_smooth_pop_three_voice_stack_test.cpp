/*
 * Checks the adapter that rewrites a three-voice stack, two voices above the melody and one below,
 * around a single melody note at 60. The run helper builds the voices and a context, calls the
 * adapter, which edits the voices in place, and returns the first pitch of each. The tests compare
 * those pitches with the input, then pin the ordering and cost functions to exact sums. A stack is
 * listed as inner voice, top voice, bottom voice.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_stack.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

const std::vector<double> kMajor{0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kTriad{0, 4, 7};

struct Call {
    std::string side = "above";
    std::optional<double> above = 2.0;
};

std::vector<double> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    // The context takes the addresses of the melody and the bounds, so both must stay alive until
    // the adapter has returned.
    const std::vector<Note> melody{note(60, 0)};
    AdapterBounds bounds;
    bounds.below_ceiling = 84;
    bounds.above_ceiling = 96;
    AdapterContext ctx;
    ctx.above_voice_count = c.above;
    ctx.tonic = 0;
    ctx.melody = &melody;
    set_side(ctx, c.side);
    ctx.labels = std::vector<SlotLabel>{{"I", 0}};
    ctx.bounds = &bounds;
    ctx.scale = &kMajor;
    ctx.pivot = -1;
    ctx.lower = 28;
    ctx.params = SmoothPopThreeVoiceStackParams{.common_floor = 40};
    output_adapter_smooth_pop_three_voice_stack(voices, voices.size(), ctx);
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(SmoothPopThreeVoiceStack, AnOffScaleStackBecomesACheaperSplitStack) {
    // 61 is outside the scale and a semitone over the melody, which gives the adapter a reason to
    // act.
    const PitchStack before{61, 67, 48};
    const auto after = run(Call{}, {{61}, {67}, {48}});
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0], 61);
    EXPECT_GT(after[0], 60);
    EXPECT_GT(after[1], after[0]);
    EXPECT_LT(after[2], 60);
    for (double p : after) EXPECT_TRUE(contains_value(kMajor, pitch_class(p))) << p;
    const PitchStack written{after[0], after[1], after[2]};
    // Both costs take the original stack as third argument, so the difference comes from the
    // rewritten pitches alone.
    EXPECT_GE(three_voice_stack_cost(kMajor, before, before, 60, kTriad) -
                  three_voice_stack_cost(kMajor, written, before, 60, kTriad),
              30);
    EXPECT_EQ(run(Call{}, {{61}, {67}, {48}}), after) << "the same answer twice";
}

TEST(SmoothPopThreeVoiceStack, RunsOnlyForExactlyTwoVoicesAbove) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        Call call;
    };
    const std::vector<Case> cases = {
        {"no count with side above reads 3", {"above", std::nullopt}},
        {"no count with side both reads 1", {"both", std::nullopt}},
        {"2.5", {"above", 2.5}},
        {"1.999", {"above", 1.999}},
        {"NaN", {"above", nan}},
        {"2 with side below", {"below", 2.0}},
    };
    // The default call does rewrite this same stack, so an unchanged result here comes from the
    // count or the side.
    for (const Case& c : cases) EXPECT_EQ(run(c.call, {{61}, {67}, {48}}), (std::vector<double>{61, 67, 48})) << c.name;
    EXPECT_EQ(run(Call{}, {{64}, {67}, {48}}), (std::vector<double>{64, 67, 48}))
        << "in the scale, no rub with the melody, upper pair a third apart: untouched whatever the cost";
}

TEST(SmoothPopThreeVoiceStack, OrderAndCostTerms) {
    // The first term is the distance from the current pitch: 64 from 61 gives 3, 62 from 61 gives
    // 1, 57 from 48 gives 9.
    EXPECT_EQ(three_voice_stack_candidate_order(64, 61, 60, kTriad, false), 3);
    EXPECT_EQ(three_voice_stack_candidate_order(62, 61, 60, kTriad, false), 1 + 10 + 10);
    EXPECT_EQ(three_voice_stack_candidate_order(57, 48, 60, kTriad, true), 9 + 10 + 8);
    const PitchStack open{64, 67, 55};
    EXPECT_EQ(three_voice_stack_cost(kMajor, open, open, 60, kTriad), 90) << "only the missing root";
    // These are the pitch classes of the open stack again, so the 90 for the root stays and the
    // rest comes from the swap.
    const PitchStack crossed{67, 64, 55};
    EXPECT_EQ(three_voice_stack_cost(kMajor, crossed, crossed, 60, kTriad), 90 + 1500 + 420)
        << "the upper pair crossed: a signed spread of -3 is under 2";
}

}  // namespace

/*
 * Checks the adapter that revoices three voices as two over the melody and one under it, along
 * with the cost helpers for such a stack. SplitRun makes one slot on a C major chord, runs the
 * adapter on three one-note voices and returns their pitches. The remaining tests call the helpers
 * directly and compare a pair's floor with the cost of complete stacks.
 */
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

// The defaults leave the above count empty and the side at "above", a request the adapter acts on;
// setting the count to 1 switches it off.
struct SplitRun {
    std::string style = "smooth-pop-chords";
    std::string side = "above";
    std::optional<double> above;
    std::vector<Note> melody{Note{67, 0, 1, std::nullopt, std::nullopt}};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};

    std::vector<double> operator()(std::vector<double> pitches) {
        const AdapterBounds bounds = build_adapter_bounds(above, 67, 67, side, style, 3);
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.above_voice_count = above;
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.bounds = &bounds;
        ctx.tonic = 0;
        ctx.lower = bounds.bass_floor;
        ctx.records = std::vector<SlotRecord>{SlotRecord{0.0, "I", {}}};
        ctx.params =
            SmoothPopSplit3vAboveParams{.second_voice_ceiling = 84.0, .upper_floor = 40.0, .reference_top = 96.0};
        std::vector<Voice> voices;
        for (double p : pitches) voices.push_back(Voice{"v", {Note{p, 0, 1, std::nullopt, std::nullopt}}});
        output_adapter_smooth_pop_split_3v_above_geometry(voices, 3, ctx);
        return {voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch};
    }
};

// Only close intervals count: 1 over the melody is harsh, 13 is not. A negative distance gives a
// negative remainder and comes out false, so the tests check the order of the pitches as well.
bool harsh(double d) {
    const double r = std::fmod(d, 12.0);
    return d <= 8 && (r == 1 || r == 6 || r == 11);
}

TEST(SmoothPopSplitGeometry, RevoicesAClashIntoAStackAroundTheMelody) {
    SplitRun run;
    const auto out = run({68, 72, 48});  // voice 0 a semitone over the melody
    EXPECT_GT(out[0], 67);
    EXPECT_GT(out[1], out[0]);
    EXPECT_LT(out[2], 67);
    EXPECT_FALSE(harsh(out[0] - 67));
    EXPECT_FALSE(harsh(out[1] - out[0]));
}

TEST(SmoothPopSplitGeometry, GateLeavesOtherRequestsAlone) {
    SplitRun one_above;
    one_above.above = 1.0;
    EXPECT_EQ(one_above({68, 72, 48}), (std::vector<double>{68, 72, 48}));
    SplitRun other;
    other.style = "close-harmony";
    EXPECT_EQ(other({68, 72, 48}), (std::vector<double>{68, 72, 48}));
    SplitRun good;
    EXPECT_EQ(good({72, 76, 55}), (std::vector<double>{72, 76, 55}));  // passes every keep test
}

// A search may skip a pair whose floor is no better than the best cost so far only if that floor
// is a true lower bound. One stack cheaper than its floor could make the search miss the best
// answer, so a dense sweep looks for such a stack.
TEST(SmoothPopSplitGeometry, TheUpperPairFloorNeverExceedsAStackCost) {
    struct Case {
        const char* name;
        SplitGeometrySlot slot;
        std::optional<std::array<double, 3>> previous;
        bool scale;
    };
    const ChordReading triad{0.0, 4.0, 7.0, {0, 4, 7}, "major"};
    const ChordReading no_fifth{9.0, 0.0, std::nullopt, {9, 0}, "minor"};
    const std::vector<Case> cases = {
        {"room, a root on the strong beat", {67, triad, true, 0.0}, std::array<double, 3>{72, 76, 48}, true},
        {"room, off the beat, no previous stack", {64, triad, true, 1.5}, std::nullopt, false},
        {"no room over a high melody", {81, no_fifth, false, 2.0}, std::array<double, 3>{84, 88, 69}, true},
        {"a melody off the grid", {66.5, triad, true, 3.0}, std::array<double, 3>{70, 74, 55}, false},
    };
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    for (const Case& c : cases) {
        const std::array<double, 3> current{c.slot.n + 4, c.slot.n + 9, c.slot.n - 12};
        const std::vector<double>* s = c.scale ? &scale : nullptr;
        for (double a = c.slot.n - 14; a <= c.slot.n + 16; a += 1.0)
            for (double b = a + 1; b <= c.slot.n + 24; b += 1.0) {
                // The floor is taken before any low pitch is chosen, so 0.0 merely fills the third
                // place, and the one value must hold for every low below. At 67, a runs from 53 to
                // 83 and low from 37 to 68, which includes crossed stacks.
                const double floor = split_geometry_upper_pair_floor({a, b, 0.0}, current, c.previous, c.slot, s);
                for (double low = c.slot.n - 30; low < c.slot.n + 2; low += 1.0) {
                    const double cost = split_geometry_stack_cost({a, b, low}, current, c.previous, c.slot, s);
                    if (std::isinf(cost)) continue;
                    ASSERT_LE(floor, cost) << c.name << ": " << a << " " << b << " " << low;
                }
            }
    }
}

// From 67 there are 17 semitones up to 84; from 80 there are only 2 up to 82 and 4 up to 84, and
// no pair is expected to fit.
TEST(SmoothPopSplitGeometry, UpperPairFits) {
    EXPECT_TRUE(split_geometry_upper_pair_fits(nullptr, 67, 84, 84));
    EXPECT_FALSE(split_geometry_upper_pair_fits(nullptr, 80, 82, 84));
}

}  // namespace

/*
 * Checks the early pass that folds notes by octaves into a register window, snaps them to the
 * scale and moves voices to their side of the melody. The contexts are built by hand from local
 * bounds, melody and scale, which must stay alive through the call because the context only points
 * at them. A separate test covers the search for the nearest allowed pitch.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/cross_style/output_adapter_early_normalization.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

Voice voice_of(std::vector<double> pitches) {
    Voice v{"harmony-1", {}};
    // Note i starts at time i and lasts 1, so the notes follow each other without gaps.
    for (std::size_t i = 0; i < pitches.size(); ++i)
        v.notes.push_back(Note{pitches[i], static_cast<double>(i), 1, std::nullopt, std::nullopt});
    return v;
}

// One voice below the melody with the register window [floor, ceiling] (a request of side
// "below", so the voice's floor is the 40 of the context and its ceiling the below ceiling).
double fold(double pitch, double floor, double ceiling) {
    // Declared before the context that points at it and adjusted before the call, so the pass sees
    // the ceiling of the case.
    AdapterBounds bounds = build_adapter_bounds({}, {}, {}, std::string("below"), std::nullopt, 1);
    bounds.below_ceiling = ceiling;
    AdapterContext ctx;
    ctx.bounds = &bounds;
    ctx.params = EarlyNormalizationParams{.voice_floor = floor};
    std::vector<Voice> voices{voice_of({pitch})};
    early_register_normalization(voices, 1, ctx);
    return voices[0].notes[0].pitch;
}

TEST(EarlyRegisterNormalization, OctaveFoldStaysInsideTheWindowWhereItCan) {
    struct Case { double pitch, floor, ceiling, expected; };
    // 100 needs two octaves down, since 88 is still over 84. In the last case the window 40 to 45
    // is narrower than an octave: 58 comes down to 46, and another octave would give 34, under the
    // floor, so it stops one above the ceiling.
    for (const Case c : {Case{30, 40, 84, 42}, Case{100, 40, 84, 76}, Case{30, 40, 48, 42}, Case{52, 40, 48, 40},
                         Case{58, 40, 45, 46}}) {
        EXPECT_EQ(fold(c.pitch, c.floor, c.ceiling), c.expected) << c.pitch << " in " << c.floor << ".." << c.ceiling;
    }
}

TEST(EarlyRegisterNormalization, ScaleSnapTakesTheFirstSmallestMove) {
    std::vector<double> major{0, 2, 4, 5, 7, 9, 11};
    std::vector<double> two{0, 6};
    AdapterBounds bounds = build_adapter_bounds({}, {}, {}, std::string("below"), std::nullopt, 1);
    // Both rows are ties: 66 lies one from 65 and 67, and 63 lies three from 60 and 66. The lower
    // pitch is expected each time, so the order in which moves are tried matters.
    for (auto [scale, pitch, expected] : {std::tuple{&major, 66.0, 65.0}, std::tuple{&two, 63.0, 60.0}}) {
        AdapterContext ctx;
        ctx.bounds = &bounds;
        ctx.scale = scale;
        ctx.params = EarlyNormalizationParams{.voice_floor = 40};
        std::vector<Voice> voices{voice_of({pitch})};
        early_register_normalization(voices, 1, ctx);
        EXPECT_EQ(voices[0].notes[0].pitch, expected);
    }
}

TEST(EarlyRegisterNormalization, SideRepairMovesAVoiceAtTheMelodyUpAnOctave) {
    const std::string side = "both";
    AdapterBounds bounds = build_adapter_bounds({}, 72, 72, side, std::string("basic-triads"), 3);
    std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}};
    AdapterContext ctx;
    ctx.bounds = &bounds;
    ctx.melody = &melody;
    cantor::engine::testing::set_side(ctx, side);
    ctx.params = EarlyNormalizationParams{.voice_floor = 40};
    // With side "both", voice 0 belongs above the melody and the other two below. 72 equals the
    // melody and 74 is over it, so both are misplaced; 60 is already right.
    std::vector<Voice> voices{voice_of({72}), voice_of({74}), voice_of({60})};
    early_register_normalization(voices, 3, ctx);
    EXPECT_EQ(voices[0].notes[0].pitch, 84);  // above: at the melody is wrong, up an octave
    EXPECT_EQ(voices[1].notes[0].pitch, 62);  // below: down an octave
    EXPECT_EQ(voices[2].notes[0].pitch, 60);
}

TEST(EarlyRegisterNormalization, NearestAllowedPitch) {
    // The result must lie strictly beyond 60 on the given side. From 59 going above, 60 itself is
    // a chord tone but is refused, so 64 follows; from 61 going below, the nearest is 55.
    EXPECT_EQ(nearest_allowed_pitch(std::vector<double>{0, 4, 7}, 60, 59, Side::Above, 40, 84), 64);
    EXPECT_EQ(nearest_allowed_pitch(std::vector<double>{0, 4, 7}, 60, 61, Side::Below, 40, 84), 55);
    EXPECT_EQ(nearest_allowed_pitch(std::nullopt, 60, 50, Side::Below, 40, 84), 50);
    // With the ceiling at 60 no pitch can be strictly above 60, so the search returns empty
    // instead of breaking the limit.
    EXPECT_EQ(nearest_allowed_pitch(std::nullopt, 60, 50, Side::Above, 40, 60), std::nullopt);
}

}  // namespace

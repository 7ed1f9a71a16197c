/*
 * Checks the register limits, costs and line counts for one voice kept under a melody, then the
 * adapter that smooths such a voice. The helper tests pin exact numbers, while BelowFixture builds
 * a context with two-beat notes and reads the edited voice 0 back. The adapter is expected to
 * smooth the entire line or, when no finite path exists, to return it untouched.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_single_below_costs.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

// The cap stays at least a semitone under the melody (70 gives 69) and rises above the configured
// 80 for a very high one (100 gives 96). The floor dips below the configured 40 for low melodies
// and jumps back between 60 and 61, from 35 to 40. The gap limit narrows from 16 to 12 at 84.
TEST(SmoothPopSingleBelowCosts, RegisterBounds) {
    const BelowRegister reg{80.0, 40.0};
    EXPECT_EQ(below_cap(reg, 84), 80);
    EXPECT_EQ(below_cap(reg, 100), 96);
    EXPECT_EQ(below_cap(reg, 70), 69);
    EXPECT_EQ(below_floor(reg, 44), 31);
    EXPECT_EQ(below_floor(reg, 52), 33);
    EXPECT_EQ(below_floor(reg, 60), 35);
    EXPECT_EQ(below_floor(reg, 61), 40);
    EXPECT_EQ(below_gap_limit(83), 16);
    EXPECT_EQ(below_gap_limit(84), 12);
    EXPECT_EQ(below_gap_limit(95), 9);
}

TEST(SmoothPopSingleBelowCosts, StepAndSlotCosts) {
    EXPECT_DOUBLE_EQ(below_step_cost(50, 54, 60, 60), 0.75 * 4 - 8);
    EXPECT_DOUBLE_EQ(below_step_cost(50, 50, 60, 60), -8);
    // An octave under a melody moving by 2: the table, +300, and 16 per semitone past 2 + 7.
    EXPECT_DOUBLE_EQ(below_step_cost(50, 62, 70, 72), 0.75 * 12 + 1080 + 82 + 300 + 16 * 3);
    // With the melody moving by 5 the allowance is 5 + 7 = 12, so the leap of 12 has no excess and
    // the 16 * 3 of the previous sum disappears.
    EXPECT_DOUBLE_EQ(below_step_cost(50, 62, 70, 75), 0.75 * 12 + 1080 + 82 + 300);
    const BelowRegister reg{84.0, 28.0};
    BelowSlot slot;
    slot.tones = {0, 4, 7};
    slot.root = 0.0;
    slot.fifth = 7.0;
    slot.melody_pitch = 67;
    slot.start = 2.0;
    slot.initial_pitch = 60;
    // The root on beat 3: chord tone -8, root -16; 7 below the melody fits exactly.
    EXPECT_DOUBLE_EQ(below_slot_cost(reg, std::nullopt, slot, 60), -24);
    // Off that beat the root is worth 8 less, so the total rises from -24 to -16.
    slot.start = 1.0;
    EXPECT_DOUBLE_EQ(below_slot_cost(reg, std::nullopt, slot, 60), -16);
    EXPECT_EQ(below_slot_cost(reg, std::nullopt, slot, 67), std::numeric_limits<double>::infinity());
    EXPECT_EQ(below_slot_cost(reg, std::vector<double>{2, 4}, slot, 60), std::numeric_limits<double>::infinity());
}

// One note can count in several tallies: 62 over 60 is both mild and not below. The moves 62 to 50
// and 50 to 62 count as wide leaps and as octave leaps.
TEST(SmoothPopSingleBelowCosts, LineMetricsCountExactDistances) {
    const LineMetrics m = below_line_metrics({59, 54, 58, 62, 50, 62}, {60, 60, 60, 60, 60, 62}, std::vector<double>{0, 2, 4, 5, 7, 9, 11});
    EXPECT_EQ(m.harsh, 2u);      // 1 and 6 below
    EXPECT_EQ(m.mild, 2u);       // 2 below and 2 above
    EXPECT_EQ(m.not_below, 2u);  // 62 over 60, 62 on 62
    EXPECT_EQ(m.off_scale, 2u);  // 54 and 58
    EXPECT_EQ(m.wide_leaps, 2u);
    EXPECT_EQ(m.octave_leaps, 2u);
    const LineMetrics far = below_line_metrics({47, 50}, {60, 60}, std::nullopt);
    EXPECT_EQ(far.harsh + far.mild, 0u);  // 13 and 10 below are not clashes
}

struct BelowFixture {
    std::string style = "smooth-pop-chords";
    std::string side = "below";
    std::size_t count = 1;
    std::vector<double> melody_pitches{67, 69, 67, 65, 64};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<std::string> labels{"I", "IV", "I", "V", "I"};
    // When empty, run takes the floor from the computed bounds.
    std::optional<double> bass_floor;

    std::vector<double> run(const std::vector<double>& pitches) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], static_cast<double>(2 * k), 2.0, std::nullopt, std::nullopt});
        }
        const AdapterBounds bounds = build_adapter_bounds(std::nullopt, 69, 64, side, style, double(count));
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.bounds = &bounds;
        ctx.tonic = 0.0;
        ctx.lower = bass_floor.value_or(bounds.bass_floor);
        std::vector<SlotRecord> records;
        for (std::size_t k = 0; k < labels.size(); ++k) records.push_back(SlotRecord{2.0 * k, labels[k], {}});
        ctx.records = records;
        std::vector<Voice> voices(count);
        for (double p : pitches) voices[0].notes.push_back(Note{p, 2.0 * voices[0].notes.size(), 2.0, 0.7, "b"});
        output_adapter_smooth_pop_single_below_transition(voices, count, ctx);
        std::vector<double> out;
        for (const Note& n : voices[0].notes) out.push_back(n.pitch);
        return out;
    }
};

// An octave leap up and back, a semitone under the melody, and a note over the melody.
const std::vector<double> kLeaping{60, 65, 48, 64, 67};

TEST(SmoothPopSingleBelow, GatesLeaveOtherRequestsAlone) {
    BelowFixture above;
    above.side = "above";
    BelowFixture both;
    both.side = "both";
    BelowFixture two;
    two.count = 2;
    BelowFixture silent;
    silent.melody_pitches.clear();
    for (const BelowFixture* f : {&above, &both, &two, &silent}) EXPECT_EQ(f->run(kLeaping), kLeaping);
    BelowFixture one;
    one.melody_pitches = {67};
    EXPECT_EQ(one.run({68}), (std::vector<double>{68}));  // one note: no search, no repair
}

// The input leaps 17 down from 65 to 48 and 16 back up to 64, so both moves have to shrink under
// an octave while each note stays 3 to 16 below the melody and off the tritone.
TEST(SmoothPopSingleBelow, SmoothsTheLineUnderTheMelody) {
    const BelowFixture fixture;
    const std::vector<double> out = fixture.run(kLeaping);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double d = fixture.melody_pitches[k] - out[k];
        EXPECT_GT(d, 2) << k;
        EXPECT_NE(d, 6) << k;
        EXPECT_LE(d, 16) << k;
        if (k > 0) {
            EXPECT_LT(std::fabs(out[k] - out[k - 1]), 12) << k;
        }
    }
    EXPECT_EQ(fixture.run(kLeaping), out);
}

TEST(SmoothPopSingleBelow, AnUnreachableNoteLeavesTheVoiceAlone) {
    // The first note keeps itself as its only candidate but lies under the floor: no finite path.
    BelowFixture fixture;
    fixture.bass_floor = 52.0;
    // The melody at 64 puts the 50 only 14 below it, within the 16 accepted in the smoothing test,
    // while the floor of 52 still shuts it out. The later notes must stay unchanged too, because
    // they have no complete path to belong to.
    fixture.melody_pitches[0] = 64;
    const std::vector<double> pitches{50, 65, 48, 64, 67};
    EXPECT_EQ(fixture.run(pitches), pitches);
}

}  // namespace

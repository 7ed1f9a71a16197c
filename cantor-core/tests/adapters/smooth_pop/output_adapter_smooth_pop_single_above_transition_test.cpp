/*
 * Checks the pricing functions for one voice kept over a melody, then the adapter that rewrites
 * such a voice. The cost tests compare single calls with sums worked by hand, so a changed weight
 * shows up as a wrong number. The adapter tests go through SingleFixture, which turns pitch lists
 * into notes, bounds and chord records, lets the adapter edit the voices in place and reads voice
 * 0 back. Where the line is rewritten they assert properties of the result, not exact pitches.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_single_above_costs.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Fields not set here keep the type's defaults; the floor of 40 that Feasibility relies on is one
// of them.
AboveCostEnvironment env_of(double ceiling_above = 84.0, double ceiling = 84.0) {
    AboveCostEnvironment env;
    env.ceiling_above = ceiling_above;
    env.ceiling = ceiling;
    return env;
}

// From 80 to 87 the upper limit is the melody plus 5 (82 gives 87), but 88 gives 92, one less than
// that rule. The crossing limit holds at the environment's 80 through 87, then climbs with the
// melody: 85 at 88, 92 at 96.
TEST(SmoothPopSingleAboveCosts, CeilingsAtTheMelodyThresholds) {
    const AboveCostEnvironment env = env_of(84.0, 80.0);
    struct Case {
        double m, above, crossing;
    };
    const std::vector<Case> cases{{76, 84, 80}, {80, 85, 80}, {82, 87, 80}, {87, 92, 80},
                                  {88, 92, 85}, {90, 95, 86}, {96, 101, 92}};
    for (const Case& c : cases) {
        EXPECT_EQ(above_ceiling(env, c.m), c.above) << c.m;
        EXPECT_EQ(crossing_ceiling(env, c.m), c.crossing) << c.m;
    }
}

// The last argument allows crossing under the melody: with it 49 passes, 11 under 60, while
// without it 59 already fails.
TEST(SmoothPopSingleAboveCosts, Feasibility) {
    const AboveCostEnvironment env = env_of(84.0, 84.0);
    EXPECT_FALSE(single_above_feasible(env, 60, 60, true));   // the melody itself
    EXPECT_FALSE(single_above_feasible(env, 48, 60, true));   // an octave under
    EXPECT_TRUE(single_above_feasible(env, 49, 60, true));
    EXPECT_FALSE(single_above_feasible(env, 59, 60, false));
    EXPECT_TRUE(single_above_feasible(env, 84, 60, false));   // at the ceiling
    EXPECT_FALSE(single_above_feasible(env, 85, 60, false));
    EXPECT_TRUE(single_above_feasible(env, 40, 39, false));   // at the floor
    EXPECT_FALSE(single_above_feasible(env, 39.5, 39, false));
    AboveCostEnvironment scale = env;
    scale.allowed = std::vector<double>{0, 4, 7};
    EXPECT_FALSE(single_above_feasible(scale, 66, 60, false));
}

// Arguments run candidate, current pitch, melody, chord, strong slot. Passing the same value as
// candidate and current pitch removes the motion term, so only the interval and chord terms
// remain.
TEST(SmoothPopSingleAboveCosts, CandidateCost) {
    const AboveCostEnvironment env = env_of();
    const std::vector<double> c_major{0, 4, 7};
    // A major third over the melody on a chord tone: motion, then -8 (chord) and -8 (consonance).
    EXPECT_DOUBLE_EQ(smooth_pop_single_above_candidate_cost(env, 64, 67, 60, c_major, false), 0.9 * 3 - 16);
    // An octave over the melody: 520 + 120 = 640, -8 consonance, -8 chord tone.
    EXPECT_DOUBLE_EQ(smooth_pop_single_above_candidate_cost(env, 72, 72, 60, c_major, false), 640 - 16);
    EXPECT_EQ(smooth_pop_single_above_candidate_cost(env, 60, 60, 60, c_major, true), kInf);
    // Under the melody (crossing): 30 x fit to 7..12, 120 on a strong slot, chord -8.
    EXPECT_DOUBLE_EQ(smooth_pop_single_above_candidate_cost(env, 52, 52, 60, c_major, true),
                     120 + 18 * (82 - 52) - 8);
    // The strong slot prices a non-chord tone above at 960 (not 64).
    EXPECT_DOUBLE_EQ(smooth_pop_single_above_candidate_cost(env, 65, 65, 60, c_major, true) -
                         smooth_pop_single_above_candidate_cost(env, 65, 65, 60, c_major, false),
                     896);
}

// Arguments are the earlier pitch and its melody, then the later pair. The second and third sums
// differ only in the earlier melody, 55 against 61: under 61 the pitch 60 is on the other side, so
// the -8 reward gives way to +260.
TEST(SmoothPopSingleAboveCosts, MovesAndRepairKey) {
    EXPECT_DOUBLE_EQ(single_above_move_cost(60, 50, 72, 50), 0.9 * 12 + 980 + 66 + 260 + 14 * 4);
    EXPECT_DOUBLE_EQ(single_above_move_cost(60, 55, 62, 58), 0.9 * 2 - 8);
    EXPECT_DOUBLE_EQ(single_above_move_cost(60, 61, 62, 58), 0.9 * 2 + 260);
    const AboveCostEnvironment env = env_of();
    const std::vector<double> c_major{0, 4, 7};
    EXPECT_DOUBLE_EQ(single_above_repair_key(env, 64, 65, 60, c_major, std::nullopt, std::nullopt),
                     smooth_pop_single_above_candidate_cost(env, 64, 65, 60, c_major, false));
    // One neighbour adds its move at a weight of 0.35: from 62 over 58 to 64 over 60 costs 1.8 - 8
    // = -6.2, which lowers the key by 2.17.
    EXPECT_DOUBLE_EQ(single_above_repair_key(env, 64, 65, 60, c_major, PitchAndMelody{62, 58}, std::nullopt),
                     smooth_pop_single_above_candidate_cost(env, 64, 65, 60, c_major, false) + 0.35 * (1.8 - 8));
}

struct SingleFixture {
    std::string style = "smooth-pop-chords";
    std::string side = "above";
    std::size_t count = 1;
    std::vector<double> melody_pitches{60, 62, 64, 65};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<std::string> labels{"I", "V", "I", "IV"};

    std::vector<double> run(const std::vector<double>& pitches) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], static_cast<double>(k), 1.0, std::nullopt, std::nullopt});
        }
        // 65 and 60 are the extremes of the default melody and stay fixed, so a test that changes
        // melody_pitches still gets these bounds.
        const AdapterBounds bounds = build_adapter_bounds(std::nullopt, 65, 60, side, style, static_cast<double>(count));
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.bounds = &bounds;
        ctx.tonic = 0.0;
        std::vector<SlotRecord> records;
        for (std::size_t k = 0; k < labels.size(); ++k) records.push_back(SlotRecord{double(k), labels[k], {}});
        ctx.records = records;
        ctx.params = SmoothPopSingleAboveTransitionParams{.voice_floor = 40.0};
        std::vector<Voice> voices(count);
        // The size before the push serves as the start, giving 0, 1, 2 in step with the melody.
        // With a count of 2, the second voice stays empty.
        for (double p : pitches) voices[0].notes.push_back(Note{p, double(voices[0].notes.size()), 1.0, 0.7, "x"});
        output_adapter_smooth_pop_single_above_transition(voices, count, ctx);
        std::vector<double> out;
        for (const Note& n : voices[0].notes) out.push_back(n.pitch);
        return out;
    }
};

const std::vector<double> kCrossing{59, 63, 76, 66};  // under, a semitone over, an octave leap, off the chord

TEST(SmoothPopSingleAbove, GatesLeaveOtherRequestsAlone) {
    SingleFixture below;
    below.side = "below";
    SingleFixture both;
    both.side = "both";
    SingleFixture two;
    two.count = 2;
    SingleFixture other;
    other.style = "basic-triads";
    SingleFixture silent;
    silent.melody_pitches.clear();
    for (const SingleFixture* f : {&below, &both, &two, &other, &silent}) EXPECT_EQ(f->run(kCrossing), kCrossing);
}

TEST(SmoothPopSingleAbove, KeepsTheVoiceAboveTheMelodyOnChordTones) {
    const SingleFixture fixture;
    const std::vector<double> out = fixture.run(kCrossing);
    const std::vector<std::vector<double>> chords{{0, 4, 7}, {7, 11, 2}, {0, 4, 7}, {5, 9, 0}};
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double d = out[k] - fixture.melody_pitches[k];
        EXPECT_GE(d, 3) << k;
        // With a gap of at least 3, the tritone is the one listed remainder that a gap of 8 or
        // less can still have; 10 or 14 over the melody passes.
        const double r = std::fmod(d, 12.0);
        EXPECT_FALSE(d <= 8 && (r == 1 || r == 2 || r == 6 || r == 10 || r == 11)) << k;
        EXPECT_NE(std::find(chords[k].begin(), chords[k].end(), std::fmod(out[k], 12.0)), chords[k].end()) << k;
        if (k > 0) {
            EXPECT_LT(std::fabs(out[k] - out[k - 1]), 12) << k;
        }
    }
    EXPECT_EQ(fixture.run(kCrossing), out);
}

TEST(SmoothPopSingleAbove, CleanLineStays) {
    const SingleFixture fixture;
    const std::vector<double> clean{64, 67, 67, 69};
    EXPECT_EQ(fixture.run(clean), clean);
}

TEST(SmoothPopSingleAbove, OneNoteSkipsTheSearchButIsRepaired) {
    SingleFixture fixture;
    fixture.melody_pitches = {60};
    fixture.labels = {"I"};
    // A sixth over the melody off the chord (A over C under C major) moves to a chord tone above.
    const std::vector<double> out = fixture.run({69});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0], 60);
    const double pc = std::fmod(out[0], 12.0);
    EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7);
}

}  // namespace

/*
 * Checks the cleanup for a single voice above the melody: candidate, motion and neighbour costs
 * first, then the adapter on whole lines. A fifth above is the cheapest shape, which is why
 * octaves and stray pitches end up there in the line tests. SingleRun supplies a context whose
 * melody and scale live in the same object.
 */
#include "engine/adapters/bass/output_adapter_power_chords_single_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/adapter_context.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::set_side;
using testing::set_style;
using testing::voices_at;

TEST(PowerChordsSingleCosts, CandidateCostsAroundTheMelody) {
    PowerSingleSettings s;
    struct Case { double x; double expected; };
    const std::vector<Case> cases{{67, -48}, {72, 9.5}, {79, -34.8}, {60, INFINITY}, {59, INFINITY}};
    for (const Case& c : cases) {
        const double cost = power_chords_single_candidate_cost(s, c.x, 67, 60);
        // Infinity gets its own branch because EXPECT_NEAR would subtract two infinities, get NaN
        // and fail.
        if (std::isinf(c.expected)) EXPECT_EQ(cost, c.expected) << c.x;
        else EXPECT_NEAR(cost, c.expected, 1e-9) << c.x;
    }
    // A scale holding neither the melody's class nor its fifth leaves no shape above: a fifth
    // below is priced like any other below-melody pitch.
    PowerSingleSettings no_shape;
    no_shape.scale_pcs = std::vector<double>{5, 10};
    EXPECT_FALSE(melody_has_above_shape(no_shape, 60));
    // 53 differs by 2 from the present 55, so the total is 2.2 + 128 - 16 = 114.2, a finite price
    // for a pitch under the melody.
    EXPECT_NEAR(power_chords_single_candidate_cost(no_shape, 53, 55, 60), 1.1 * 2 + 128 - 16, 1e-9);
    // A melody at 110 under a ceiling of 108 still has the fifth at 117.
    EXPECT_TRUE(std::isfinite(power_chords_single_candidate_cost(s, 117, 117, 110)));
}

TEST(PowerChordsSingleCosts, MotionAndNeighbourCosts) {
    // The totals are 1262.2 and 194.5. The linear part differs by just 1.7 for moves of 12 and 10,
    // so nearly all of the gap comes from the fixed surcharges.
    EXPECT_NEAR(power_chords_single_motion_cost(60, 48, 72, 60), 0.85 * 12 + 90 + 1180 - 18, 1e-9);
    EXPECT_NEAR(power_chords_single_motion_cost(62, 55, 72, 65), 0.85 * 10 + 24 + 180 - 18, 1e-9);
    PowerSingleSettings s;
    EXPECT_TRUE(std::isinf(power_chords_single_neighbour_cost(s, 64, 64, 60, std::nullopt, std::nullopt)));
    // From 80 to 67 is 13 and refused. From 79 it is 12, so a full octave is still allowed.
    EXPECT_TRUE(std::isinf(power_chords_single_neighbour_cost(s, 67, 67, 60, PowerSingleNeighbour{80, 60}, std::nullopt)));
    EXPECT_TRUE(std::isfinite(power_chords_single_neighbour_cost(s, 67, 67, 60, PowerSingleNeighbour{79, 60}, std::nullopt)));
}

// The context stores the addresses of this object's melody and scale. Do not copy or move a
// SingleRun and then use the new context after the old object is gone.
struct SingleRun {
    std::string style = "simple-harmony-octaves-fifths";
    std::string side = "above";
    std::vector<Note> melody;
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    AdapterContext context;

    explicit SingleRun(const std::vector<double>& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.scale = &scale;
        context.params = PowerChordsSingleAboveParams{.floor = 40.0, .ceiling = 108.0};
    }
};

TEST(PowerChordsSingleAbove, FifthAboveAStepwiseMelodyStays) {
    SingleRun run({60, 62, 64, 65, 64});
    auto voices = voices_at({{67, 69, 71, 72, 71}});
    const auto before = voices;
    output_adapter_power_chords_single_above_cleanup(voices, 1, run.context);
    EXPECT_EQ(voices, before);
}

TEST(PowerChordsSingleAbove, OctavesAndStrayPitchesBecomeFifthsAbove) {
    SingleRun run({60, 62, 64, 65, 67});
    // Four of the first five notes are octaves and 70 is 6 over its melody note. An octave is a
    // legal shape but costs far more than a fifth, so it is replaced as well.
    auto voices = voices_at({{72, 74, 70, 77, 79, 40}});
    output_adapter_power_chords_single_above_cleanup(voices, 1, run.context);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(voices[0].notes[k].pitch, run.melody[k].pitch + 7.0) << k;
    // The sixth note lies past the melody: it pairs with the nearest melody note by start (67).
    EXPECT_EQ(voices[0].notes[5].pitch, 74.0);
}

TEST(PowerChordsSingleAbove, GatesLeaveTheVoiceAlone) {
    SingleRun run({60, 62});
    const auto before = voices_at({{63, 66}});
    auto voices = before;
    // The first call fails on the count of 2 and the second on the side, with the count put right
    // in between.
    output_adapter_power_chords_single_above_cleanup(voices, 2, run.context);
    EXPECT_EQ(voices, before);
    const std::string below = "below";
    testing::set_side(run.context, below);
    output_adapter_power_chords_single_above_cleanup(voices, 1, run.context);
    EXPECT_EQ(voices, before);
}

}  // namespace
}  // namespace cantor::engine

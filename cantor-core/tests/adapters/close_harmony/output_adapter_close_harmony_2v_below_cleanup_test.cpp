/*
 * Pins down the pass that re-chooses two harmony voices together below the melody. The first test
 * fixes the price of a pair, the price of a move and the candidate list of one voice; the second
 * runs the pass in place on a line with an octave drop, then checks that a count of 3 or the side
 * above leaves it untouched. Here the upper voice comes first, both in the arguments and at index
 * 0 of the voices.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_2v_below_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_2v_below;
using List = std::vector<double>;
const List kC{0, 4, 7};

TEST(Close2vBelowCosts, PairTestsAndPrices) {
    // The pair must lie strictly under the melody and in strict order: two voices on 60 are
    // infinite, and so is an upper voice on the melody's 67.
    EXPECT_EQ(close_2v_below_pair_cost(60, 60, 60, 60, 67, kC, std::nullopt), std::numeric_limits<double>::infinity());
    EXPECT_EQ(close_2v_below_pair_cost(67, 60, 67, 60, 67, kC, std::nullopt), std::numeric_limits<double>::infinity());
    // (60, 48) under 67: motion 0, both chord tones -10, no third 1500? The melody G and C-C miss E.
    const double octave = close_2v_below_pair_cost(60, 48, 60, 48, 67, kC, std::nullopt);
    EXPECT_DOUBLE_EQ(octave, -10 + 1500 + 18 * 3 + 10 * 10 + 100);
    EXPECT_TRUE(low_close_pair(45, 43));
    // Each pair is also its own current pair, so no motion is priced, and the empty chord keeps
    // chord terms out. What remains is mostly the charge for a gap of 2 so low, against a gap of
    // 7.
    const double crowded = close_2v_below_pair_cost(45, 43, 45, 43, 50, {}, std::nullopt);
    const double spread = close_2v_below_pair_cost(45, 38, 45, 38, 50, {}, std::nullopt);
    EXPECT_GT(crowded - spread, 2520.0);
    // A chord of the root alone has no third that could be missing.
    EXPECT_FALSE(third_missing(60, 48, 67, {0}));
    EXPECT_FALSE(third_missing(60, 48, 65, kC)) << "the melody a semitone from the third";
    // Both voices move 12, so each weight and each 260 applies, with 180 on top.
    EXPECT_DOUBLE_EQ(close_2v_below_transition_cost(60, 55, 72, 67), 0.8 * 12 + 0.65 * 12 + 260 + 260 + 180);
    BelowPairContext c;
    c.ceiling = 84;
    const List lower = close_2v_below_voice_candidates(1, 55, 67, kC, c);
    EXPECT_LE(lower.size(), 20u);
    for (double p : lower) EXPECT_LT(p, 67);
    c.ceiling = 20;
    // With nothing under the ceiling the voice's current pitch comes back, even though 60 is over
    // the ceiling of 20, so the list is not empty.
    EXPECT_EQ(close_2v_below_voice_candidates(0, 60, 67, kC, c), List{60});
}

TEST(Close2vBelowCleanup, LeapsAndCrossingsRepairedGatesHold) {
    const std::string style = "close-harmony";
    std::string side = "below";
    std::vector<Note> melody;
    for (int i = 0; i < 4; ++i) melody.push_back(Note{67, double(i), 1, 0.8, std::nullopt});
    AdapterBounds bounds;
    bounds.below_ceiling = 84;
    AdapterContext c;
    set_style(c, style);
    set_side(c, side);
    c.melody = &melody;
    c.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}};
    c.tonic = 0.0;
    c.bounds = &bounds;
    c.lower = 28.0;
    c.params = CloseHarmony2vBelowParams{.voice_floor = 40.0};
    const auto make = [](const List& up, const List& lo) {
        std::vector<Voice> v(2);
        for (std::size_t i = 0; i < up.size(); ++i) {
            v[0].notes.push_back(Note{up[i], double(i), 1, 0.8, std::nullopt});
            v[1].notes.push_back(Note{lo[i], double(i), 1, 0.8, std::nullopt});
        }
        return v;
    };
    // Both voices drop an octave at the third note and climb back at the fourth. The check asks
    // for less than 12 at each step, so at least one note in each voice has to change.
    std::vector<Voice> leap = make({64, 64, 52, 64}, {60, 60, 48, 60});
    output_adapter_close_harmony_2v_below_cleanup(leap, 2, c);
    for (std::size_t i = 1; i < 4; ++i)
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_LT(std::fabs(leap[k].notes[i].pitch - leap[k].notes[i - 1].pitch), 12.0) << i << " " << k;
    // Repairing the leaps must not make the voices meet or cross.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(leap[0].notes[i].pitch, leap[1].notes[i].pitch);

    const std::vector<Voice> start = make({64, 64, 52, 64}, {60, 60, 48, 60});
    std::vector<Voice> three = start;
    // Only the count is wrong here; the two voices are those repaired above.
    output_adapter_close_harmony_2v_below_cleanup(three, 3, c);
    EXPECT_EQ(three, start);
    side = "above";
    set_side(c, side);
    std::vector<Voice> above = start;
    output_adapter_close_harmony_2v_below_cleanup(above, 2, c);
    EXPECT_EQ(above, start);
}

}  // namespace

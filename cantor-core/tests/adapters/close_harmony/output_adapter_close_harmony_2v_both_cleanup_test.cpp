/*
 * Runs the two-voice cleanup on one-slot pairs around a melody at 67 and calls the candidate and
 * pair-cost helpers directly. The fixture supplies a context with one chord slot; the run helper
 * turns an upper and a lower pitch into two one-note voices, calls the adapter and reads both
 * pitches back. Comparing input with output shows whether the adapter acted, so a closed gate
 * appears as an unchanged pair.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_2v_both_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_2v_both;
using List = std::vector<double>;

struct Fixture {
    std::string style = "close-harmony", side = "both";
    std::vector<Note> melody{Note{67, 0, 1, 0.8, std::nullopt}};
    AdapterBounds bounds = build_adapter_bounds(1.0, 67.0, 67.0, std::string("both"), std::string("close-harmony"), 2.0);
    // Melody and bounds go in by address, so the fixture must outlive the context built from it.
    AdapterContext context() const {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}};
        c.tonic = 0.0;
        c.bounds = &bounds;
        c.pivot = 1.0;
        c.lower = 28.0;
        c.params = CloseHarmony2vBothParams{.voice_floor = 40.0, .high_melody_ceiling = 88.0};
        return c;
    }
};

List run(const Fixture& f, const List& pair, std::size_t count = 2) {
    std::vector<Voice> v(2);
    for (std::size_t k = 0; k < 2; ++k) v[k].notes.push_back(Note{pair[k], 0, 1, 0.8, std::nullopt});
    output_adapter_close_harmony_2v_both_cleanup(v, count, f.context());
    return {v[0].notes[0].pitch, v[1].notes[0].pitch};
}

TEST(Close2vBothCleanup, KeepTestRepairAndGates) {
    Fixture f;
    // The later checks rest on this split: index 0 is the voice above the melody, index 1 the one
    // below.
    ASSERT_FALSE(voice_is_below(f.bounds, 0.0));
    ASSERT_TRUE(voice_is_below(f.bounds, 1.0));
    EXPECT_EQ(run(f, {72, 60}), (List{72, 60})) << "a clean pair stays";
    const List fixed = run(f, {68, 61});  // a semitone over the melody, a tritone under it
    EXPECT_TRUE(fixed[0] > 67 && fixed[1] < 67);
    for (double p : fixed) {
        const double r = std::fmod(std::fabs(p - 67), 12.0);
        EXPECT_TRUE(r != 1 && r != 11 && r != 6) << p;
    }
    // The same pair was repaired with a count of 2; a count of 3 must leave it alone although two
    // voices are passed.
    EXPECT_EQ(run(f, {68, 61}, 3), (List{68, 61}));
    Fixture wrong = f;
    wrong.side = "below";
    EXPECT_EQ(run(wrong, {68, 61}), (List{68, 61}));
}

TEST(Close2vBothCosts, CandidatesAndPairTerms) {
    BothPairContext c;
    c.above_ceiling = 84;
    c.below_ceiling = 84;
    const List chord{0, 4, 7};
    const List up = close_2v_both_voice_candidates(0, 72, 88, chord, std::nullopt, std::nullopt, 0.0, 7.0, c);
    for (double p : up) EXPECT_GT(p, 89) << "a melody at 85 or higher keeps two semitones clear";
    for (double p : up) EXPECT_LE(p, 92);
    PairSurroundings s{67, &chord, 0.0, 7.0, 1.0, 72, 60, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Both references equal the pair priced below, so the distance from them is zero.
    s.ref_upper = 79;
    s.ref_lower = 67;
    const double octave = close_2v_both_pair_cost(79, 67, s, c);
    EXPECT_GT(octave, 2200.0) << "the lower voice at the melody";
}

}  // namespace

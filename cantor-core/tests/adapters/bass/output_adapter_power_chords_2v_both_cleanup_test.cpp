/*
 * Checks the cleanup for one voice above and one below the melody, first its pair cost and
 * candidate lists, then the whole adapter. The voice above may sit 7 or 12 over the melody and the
 * voice below 5 or 12 under it. BothRun builds the melody, bounds and context that the adapter
 * reads, and each gate test changes one condition and expects the voices back as they were.
 */
#include "engine/adapters/bass/output_adapter_power_chords_2v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::set_side;
using testing::set_style;
using testing::voices_at;

// Voice 1 is the bottom voice and has its own floor of 36, lower than the 40 for the other voice.
PowerBothSettings open_settings() {
    PowerBothSettings s;
    s.bottom_voice_index = 1.0;
    s.bottom_voice_floor = 36.0;
    s.voice_floor = 40.0;
    return s;
}

TEST(PowerChordsBothPairCost, RewardsTheCompactPowerChord) {
    const PowerBothSettings s = open_settings();
    const PowerBothChord tonic_chord{{0, 4, 7}, 0.0, 7.0};
    EXPECT_DOUBLE_EQ(power_chords_both_pair_cost(s, 67, 55, 67, 55, 60, tonic_chord), -242.0);
    EXPECT_DOUBLE_EQ(power_chords_both_pair_cost(s, 72, 55, 67, 55, 60, tonic_chord), 43.25);
    // Anything but a fifth or octave above and a fourth or octave below is refused.
    EXPECT_TRUE(std::isinf(power_chords_both_pair_cost(s, 64, 55, 67, 55, 60, tonic_chord)));
    // 53 lies 7 under the melody. A fifth is accepted above but not below, where its place is
    // taken by the fourth at 55.
    EXPECT_TRUE(std::isinf(power_chords_both_pair_cost(s, 67, 53, 67, 55, 60, tonic_chord)));
    // Under the bottom voice's floor the lower voice pays for every semitone.
    PowerBothSettings high_floor = s;
    high_floor.bottom_voice_floor = 50.0;
    // 48 is 2 under the raised floor, so the total is 50 + 12 = 62. The floor adds a price here
    // and does not refuse the pair.
    EXPECT_DOUBLE_EQ(power_chords_both_pair_cost(high_floor, 67, 48, 67, 48, 60, {}), 50.0 + 6.0 * 2.0);
}

TEST(PowerChordsBothCandidates, FifthAndOctaveOnTheVoicesSideInTheBand) {
    const PowerBothSettings s = open_settings();
    EXPECT_EQ(power_chords_both_voice_candidates(s, 0, 70, 60, {}), (std::vector<double>{67, 72}));
    EXPECT_EQ(power_chords_both_voice_candidates(s, 1, 49, 60, {}), (std::vector<double>{48, 55}));
    // Melody 44: 32 lies under the bass floor of 36, so only the fourth below is left; melody 40
    // leaves nothing and the voice keeps its pitch.
    EXPECT_EQ(power_chords_both_voice_candidates(s, 1, 30, 44, {}), (std::vector<double>{39}));
    EXPECT_EQ(power_chords_both_voice_candidates(s, 1, 30, 40, {}), (std::vector<double>{30}));
}

// The context points at this object's own melody and bounds, so a copied BothRun would still refer
// to the original's members. Build it in place and keep it alive during the call.
struct BothRun {
    std::string style = "simple-harmony-octaves-fifths";
    std::string side = "both";
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    explicit BothRun(const std::vector<double>& pitches, std::optional<double> split = std::nullopt) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        bounds = build_adapter_bounds(split, std::nullopt, std::nullopt, side, style, 2.0);
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.bounds = &bounds;
        context.pivot = 1.0;
        context.lower = 36.0;
        context.params = PowerChords2vBothParams{.voice_floor = 40.0};
    }
};

TEST(PowerChords2vBoth, RewritesOntoTheCheapestPowerChordPath) {
    BothRun run({60, 62, 64, 65});
    // The fifth note of the upper voice has neither a melody note nor a partner, so it must keep
    // its 80.
    auto voices = voices_at({{63, 66, 70, 73, 80}, {50, 52, 56, 57}});
    output_adapter_power_chords_2v_both_cleanup(voices, 2, run.context);
    for (std::size_t i = 0; i < 4; ++i) {
        const double m = run.melody[i].pitch;
        const double up = voices[0].notes[i].pitch - m;
        const double down = m - voices[1].notes[i].pitch;
        EXPECT_TRUE(up == 7.0 || up == 12.0) << i;
        EXPECT_TRUE(down == 5.0 || down == 12.0) << i;
    }
    EXPECT_EQ(voices[0].notes[4].pitch, 80.0);
}

TEST(PowerChords2vBoth, GatesAndACleanLineLeaveTheVoicesAlone) {
    const auto clean = voices_at({{67, 69, 71}, {55, 57, 59}});
    {
        BothRun run({60, 62, 64});
        auto voices = clean;
        output_adapter_power_chords_2v_both_cleanup(voices, 2, run.context);
        EXPECT_EQ(voices, clean);
    }
    const auto rough = voices_at({{63, 66, 70}, {50, 52, 56}});
    {
        // The pivot in the context stays at 1, so the split carried by the bounds is what turns
        // this call away.
        BothRun run({60, 62, 64}, 2.0);  // both voices above the melody
        auto voices = rough;
        output_adapter_power_chords_2v_both_cleanup(voices, 2, run.context);
        EXPECT_EQ(voices, rough);
    }
    {
        BothRun run({60, 62, 64});
        auto voices = rough;
        // Asks for three voices where two exist; the gate has to return before a third is read.
        output_adapter_power_chords_2v_both_cleanup(voices, 3, run.context);
        EXPECT_EQ(voices, rough);
    }
}

}  // namespace
}  // namespace cantor::engine

/*
 * Runs the transition cleanup on small hand-written stacks: closed gates must leave the voices
 * untouched, smooth input gets at most the ordering clamp, and octave leaps are re-voiced. The
 * fixture turns per-slot stacks into voices, calls the adapter and turns the pitches back into
 * stacks. Tests change the fixture between runs, so a run sees the settings left by the one
 * before.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using Stacks = std::vector<std::vector<double>>;  // per slot: voice 0, 1, 2

// The context holds the addresses of melody and bounds in this same object, so a copied Fixture
// would still point at the first one's data.
struct Fixture {
    std::string style = "basic-triads";
    std::string side = "below";
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const std::vector<double>& melody_pitches) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.below_ceiling = 84;
        bounds.above_ceiling = 84;
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.bounds = &bounds;
        context.records = std::vector<SlotRecord>{{0.0, "I", {}}, {2.0, "IV", {}}, {4.0, "V", {}}, {6.0, "I", {}}};
        context.params = BasicTriads3vBelowTransitionParams{.bass_floor = 36.0, .upper_floor = 40.0};
    }

    // Three voices are built whatever count says; count only changes what the adapter is told, so
    // the two-voice gate is tested on the same notes.
    Stacks run(const Stacks& slots, std::size_t count = 3) {
        std::vector<Voice> voices(3);
        for (std::size_t j = 0; j < slots.size(); ++j) {
            for (std::size_t v = 0; v < 3; ++v) voices[v].notes.push_back(Note{slots[j][v], double(j), 1.0, 0.7, "h"});
        }
        output_adapter_basic_triads_3v_below_transition_cleanup(voices, count, context);
        Stacks out(slots.size(), std::vector<double>(3));
        for (std::size_t j = 0; j < slots.size(); ++j) {
            for (std::size_t v = 0; v < 3; ++v) out[j][v] = voices[v].notes[j].pitch;
        }
        return out;
    }
};

// Equal pitches fail too. Slots past the melody's end are compared with its last note, so the
// melody must not be empty.
bool strictly_descending_under(const Stacks& got, const std::vector<Note>& melody) {
    for (std::size_t j = 0; j < got.size(); ++j) {
        const double h = melody[std::min(j, melody.size() - 1)].pitch;
        if (!(got[j][0] < h && got[j][1] < got[j][0] && got[j][2] < got[j][1])) return false;
    }
    return true;
}

TEST(ThreeVoiceBelowTransitionCleanup, GatesLeaveEvenTheOrderAlone) {
    const Stacks crossed{{60, 64, 55}, {60, 64, 55}};
    Fixture f({62, 62});
    // This run has to change the stack, or the unchanged results below would prove nothing about
    // the gates.
    EXPECT_NE(f.run(crossed), crossed) << "the clamp acts here";
    EXPECT_EQ(f.run(crossed, 2), crossed) << "two voices";
    f.side = "both";
    set_side(f.context, f.side);
    EXPECT_EQ(f.run(crossed), crossed) << "side both";
    f.side = "below";
    set_side(f.context, f.side);
    f.style = "smooth-pop-chords";
    set_style(f.context, f.style);
    EXPECT_EQ(f.run(crossed), crossed) << "another style";
    f.style = "basic-triads";
    set_style(f.context, f.style);
    f.context.records = std::vector<SlotRecord>{};
    EXPECT_EQ(f.run(crossed), crossed) << "no chord slots";
    // A chord slot is put back before the melody is emptied, so only the melody gate is closed.
    f.context.records = std::vector<SlotRecord>{{0.0, "I", {}}};
    f.melody.clear();
    EXPECT_EQ(f.run(crossed), crossed) << "no melody";
}

TEST(ThreeVoiceBelowTransitionCleanup, WithoutLeapsOrLowCrowdingOnlyTheClampActs) {
    // One slot: the clamp orders and lowers the stack under the melody.
    Fixture one({62});
    // In falling order the pitches are 64, 60, 55; 64 is over the melody at 62 and becomes 61,
    // while 60 and 55 already fit.
    EXPECT_EQ(one.run({{60, 64, 55}}), (Stacks{{61, 60, 55}}));
    // Smooth motion and a low close pair only at slot 0: nothing is re-voiced.
    Fixture f({72, 74, 72});
    // The largest step in any voice is 5 semitones, the bass from 48 to 53.
    const Stacks smooth{{62, 60, 48}, {65, 62, 53}, {64, 60, 55}};
    EXPECT_EQ(f.run(smooth), smooth);
}

TEST(ThreeVoiceBelowTransitionCleanup, AnOctaveLeapReVoicesThePassageInOrder) {
    Fixture f({72, 72, 74, 74, 71, 71, 72, 72});
    // The bass moves by 12, 12, 7, 2, 12, 17 and 12 semitones, the upper voices by at most 5.
    const Stacks leaping{{67, 64, 60}, {67, 64, 48}, {69, 65, 60}, {69, 65, 53}, {67, 62, 55}, {67, 59, 43},
                         {67, 64, 60}, {67, 64, 48}};
    const Stacks got = f.run(leaping);
    EXPECT_NE(got, leaping);
    EXPECT_TRUE(strictly_descending_under(got, f.melody));
    int octave_leaps = 0;
    for (std::size_t j = 1; j < got.size(); ++j) {
        for (std::size_t v = 0; v < 3; ++v) octave_leaps += std::abs(got[j][v] - got[j - 1][v]) >= 12 ? 1 : 0;
    }
    EXPECT_EQ(octave_leaps, 0);
    for (const auto& s : got) {
        for (double p : s) EXPECT_GE(p, 24);
    }
    // The same seedless input gives the same answer.
    EXPECT_EQ(f.run(leaping), got);
}

}  // namespace

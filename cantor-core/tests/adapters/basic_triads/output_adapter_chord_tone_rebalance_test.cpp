/*
 * Checks the step that re-pitches a faulty three-voice slot so that its triad is complete, with
 * two voices above the melody and one below. A helper turns a few settings into a full context,
 * runs the adapter and returns the first pitch of each voice. The other tests cover the conditions
 * under which the adapter does nothing, the list comparison, and single terms of the cost
 * function.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_chord_tone_rebalance.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

const std::vector<double> kMajor{0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kTriad{0, 4, 7};

// The defaults describe the one setting in which the adapter acts; the gate test changes one thing
// at a time from here.
struct Call {
    std::string style = "basic-triads";
    std::string side = "above";
    std::optional<double> above = 2.0;
    double melody = 60;
};

std::vector<double> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    const std::vector<Note> melody{note(c.melody, 0)};
    AdapterBounds bounds;
    bounds.side = parse_side(c.side);
    // The count goes into the bounds here and into the context below, so resetting it removes it
    // from both.
    bounds.above_voice_count = c.above;
    bounds.above_ceiling = 84;
    bounds.below_ceiling = 84;
    AdapterContext ctx;
    ctx.above_voice_count = c.above;
    ctx.tonic = 0;
    ctx.labels = std::vector<SlotLabel>{{"I", 0}};
    ctx.bounds = &bounds;
    set_style(ctx, c.style);
    ctx.melody = &melody;
    set_side(ctx, c.side);
    ctx.scale = &kMajor;
    ctx.pivot = 2;
    ctx.lower = 28;
    ctx.params = ChordToneRebalanceParams{.upper_floor = 40.0};
    output_adapter_chord_tone_rebalance(voices, voices.size(), ctx);
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(ChordToneRebalance, AFaultySlotCoversItsTriadInASplitStack) {
    // Over a melody of 60 the pitches 61, 62 and 59 have classes 1, 2 and 11, none of them in the
    // triad.
    const auto after = run(Call{}, {{61}, {62}, {59}});
    ASSERT_EQ(after.size(), 3u);
    EXPECT_GT(after[0], 60);
    EXPECT_GT(after[1], after[0]);
    EXPECT_LT(after[2], 60);
    std::vector<double> classes;
    for (double p : after) {
        EXPECT_TRUE(contains_value(kTriad, pitch_class(p))) << p;
        classes.push_back(pitch_class(p));
    }
    // The first list is what is wanted and the second what sounds, so false means that no triad
    // class is missing. Swapping the arguments would only repeat the membership check in the loop.
    EXPECT_FALSE(any_outside_pitch_list(kTriad, classes)) << "every triad tone sounds";
    // Classes 4, 7 and 0 complete the triad, with two voices above 60 and one below.
    EXPECT_EQ(run(Call{}, {{64}, {67}, {48}}), (std::vector<double>{64, 67, 48})) << "no fault: untouched";
}

TEST(ChordToneRebalance, ActsOnlyForTwoVoicesAboveInBasicTriads) {
    struct Case {
        std::string name;
        Call call;
        std::vector<std::vector<double>> voices;
    };
    Call no_count;
    no_count.above.reset();
    Call below;
    below.side = "below";
    Call other;
    other.style = "smooth-pop-chords";
    // Nearly all rows use the pitches that the first test shows being changed, so an unchanged
    // result comes from the gate and not from a slot without faults.
    const std::vector<Case> cases = {
        {"no above count", no_count, {{61}, {62}, {59}}},
        {"side below", below, {{61}, {62}, {59}}},
        {"another style", other, {{61}, {62}, {59}}},
        {"two voices", Call{}, {{61}, {62}}},
    };
    for (const Case& c : cases) {
        std::vector<double> before;
        for (const auto& line : c.voices) before.push_back(line[0]);
        EXPECT_EQ(run(c.call, c.voices), before) << c.name;
    }
}

TEST(ChordToneRebalance, ListTestAndCostTerms) {
    // True as soon as one entry of the first list is absent from the second; an empty first list
    // has nothing to miss and gives false.
    EXPECT_TRUE(any_outside_pitch_list({1}, {}));
    EXPECT_FALSE(any_outside_pitch_list({}, {}));
    EXPECT_FALSE(any_outside_pitch_list({0, 4}, kTriad));
    const VoiceTriple open{64, 67, 48};
    // 64 and 67 over a melody of 60 with 48 an octave under it: only the interval fits and the
    // stack score remain.
    const double cost = chord_tone_rebalance_cost(open, open, 60, kTriad, {false, false}, kMajor, 28);
    const VoiceTriple crossed{67, 64, 48};
    // The swapped pair adds 1600; the margin of 1 leaves room for small shifts in the remaining
    // terms.
    EXPECT_GT(chord_tone_rebalance_cost(crossed, crossed, 60, kTriad, {false, false}, kMajor, 28), cost + 1600 - 1)
        << "an upper pair out of order";
    const VoiceTriple on_melody{60, 67, 48};
    // Both calls differ only in the flag for the first voice, so subtracting cancels their shared
    // terms. The expected value is 1836 - 2068 = -232: with the flag set, the cost is higher here.
    EXPECT_NEAR(chord_tone_rebalance_cost(on_melody, open, 60, kTriad, {false, false}, kMajor, 28) -
                  chord_tone_rebalance_cost(on_melody, open, 60, kTriad, {true, false}, kMajor, 28),
              (1800 + 12 * 3) - (1600 + 420 + 12 * 4), 1e-9)
        << "not excused: 1800 and a fit to the third; excused: 1600 + 420 at the melody and a fit to the fourth";
}

}  // namespace

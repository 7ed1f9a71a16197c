/*
 * Checks the helpers and passes that settle voices under a melody on perfect intervals. The cost
 * and filter functions are tested first on bare numbers. The family pass is then run with one
 * voice, and the register pass with two, where a pair path picks both pitches together. Both
 * passes read the melody, style, side and records from a context that BelowRun sets up, and return
 * without changes when a gate fails.
 */
#include "engine/adapters/bass/output_adapter_power_chords_below_family.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/adapters/bass/power_below_costs.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::voices_at;

TEST(PowerBelowCosts, MelodyCandidateCostWindowAndIntervals) {
    BelowMelodyCostInputs in;
    in.floor_base = 50.0;
    in.ceiling_base = 40.0;
    in.soft_floor = 0.0;
    // Window 50..55 under 60; the fourth passes without a chord test and weighs -34.
    EXPECT_DOUBLE_EQ(below_melody_candidate_cost(in, 55, 55, 60), -34.0);
    EXPECT_TRUE(std::isinf(below_melody_candidate_cost(in, 60, 60, 60)));
    EXPECT_TRUE(std::isinf(below_melody_candidate_cost(in, 49, 49, 60)));
    EXPECT_TRUE(std::isinf(below_melody_candidate_cost(in, 56, 56, 60)));
    // A tritone under the reference pays its weight and the harsh surcharge.
    in.floor_base = 40.0;
    in.ceiling_base = 96.0;
    EXPECT_DOUBLE_EQ(below_melody_candidate_cost(in, 54, 54, 60), 18 * 1 + 144 + 1600);
    // Compound intervals: 19 under takes 68 and no surcharge; 24 under -2 + 180; 12 under -2.
    in.floor_base = 30.0;
    // The factors 7, 12 and 0 are the semitones by which 41, 36 and 48 lie under 48, each charged
    // at 18. The totals are 126 + 68 = 194, 216 - 2 + 180 = 394, and -2.
    EXPECT_DOUBLE_EQ(below_melody_candidate_cost(in, 41, 41, 60), 18 * 7 + 68);
    EXPECT_DOUBLE_EQ(below_melody_candidate_cost(in, 36, 36, 60), 18 * 12 - 2 + 180);
    EXPECT_DOUBLE_EQ(below_melody_candidate_cost(in, 48, 48, 60), -2.0);
    // A chord filter drops a fifth under that is no chord tone, not a fourth.
    in.chord_filter = true;
    in.chord_pcs = std::vector<double>{0, 4};
    // 53 has class 5 and 55 has class 7, and neither is in the chord list. The fifth under is
    // refused for that, while the fourth is let through without the test.
    EXPECT_TRUE(std::isinf(below_melody_candidate_cost(in, 53, 53, 60)));
    EXPECT_TRUE(std::isfinite(below_melody_candidate_cost(in, 55, 55, 60)));
}

TEST(PowerBelowCosts, RegisterCostAndFilters) {
    BelowRegisterCostInputs lower;
    lower.reference = 60;
    lower.lower_mode = true;
    lower.anchor = 48;
    EXPECT_DOUBLE_EQ(below_register_candidate_cost(lower, 48), 18.0);

    const ChordTest chord{true, std::vector<double>{0, 4, 7}};
    // 55 and 48 are a fourth and an octave under 60, and 52 gets in as the chord's class 4. 53 is
    // a fifth under, but its class 5 is not in the chord. Input order is kept.
    EXPECT_EQ(collect_below_chord_or_perfect({55, 53, 48, 52}, 40, 59, 60, 60, chord),
              (std::vector<double>{55, 48, 52}));
    // Without known chord classes the combined filter passes nothing, even though both pitches are
    // perfect relations.
    EXPECT_TRUE(collect_below_chord_and_perfect({55, 48}, 40, 59, 60, 60, ChordTest{true, std::nullopt}).empty());
    // The voice's own pitch passes under the floor; another pitch must be a perfect relation above it.
    EXPECT_EQ(collect_below_kept_or_perfect({30, 31, 48, 50}, 60, 59, 40, 60, 30, ChordTest{}),
              (std::vector<double>{30, 48}));
    // 62 lies over the reference and is dropped. The others become distances, 12 and 5, in input
    // order.
    EXPECT_EQ(collect_distances_below_ref({48, 62, 55}, 60, 0, 24, 24), (std::vector<double>{12, 5}));
    std::vector<double> order{48, 55, 50};
    fifth_anchor_candidate_order(order, 60, 50, std::nullopt);
    EXPECT_EQ(order, (std::vector<double>{55, 50, 48}));  // keys 5, 8, 10
}

// The context keeps the address of this object's melody, so a copied BelowRun would still point
// into the original.
struct BelowRun {
    std::string style = "simple-harmony-octaves-fifths";
    std::string side = "below";
    std::vector<Note> melody;
    std::vector<SlotRecord> records{{0.0, "I", {0, 4, 7}}};
    AdapterContext context;

    explicit BelowRun(const std::vector<double>& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        testing::set_style(context, style);
        testing::set_side(context, side);
        context.melody = &melody;
        context.records = records;
        context.lower = 28.0;
    }
};

// Accepts exactly 5 or 12 under the melody, so a fourth an octave lower, at 17, does not pass.
bool fourth_or_octave_under(double v, double m) { return v < m && (m - v == 5.0 || m - v == 12.0); }

TEST(PowerChordsBelowFamily, OneVoiceSettlesAFourthOrOctaveUnder) {
    BelowRun run({60, 62, 64, 65, 67, 65, 64, 62});
    auto voices = voices_at({{52, 50, 66, 61, 70, 58, 57, 30}});
    output_adapter_power_chords_below_family(voices, 1, run.context);
    for (std::size_t i = 0; i < run.melody.size(); ++i) {
        EXPECT_TRUE(fourth_or_octave_under(voices[0].notes[i].pitch, run.melody[i].pitch)) << i;
        if (i > 0) {
            // The melody moves by at most 2, and changing between a fourth and an octave under it
            // adds 7, so a settled voice moves by at most 9.
            EXPECT_LT(std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch), 10.0) << i;
        }
    }
}

TEST(PowerChordsBelowFamily, GatesLeaveTheVoicesAlone) {
    BelowRun run({60, 62});
    const auto one = voices_at({{52, 50}});
    const auto two = voices_at({{52, 50}, {40, 41}});
    auto voices = two;
    // The side and style are right here, so it is the second voice that makes the family pass
    // decline.
    output_adapter_power_chords_below_family(voices, 2, run.context);
    EXPECT_EQ(voices, two);
    const std::string above = "above";
    testing::set_side(run.context, above);
    voices = one;
    output_adapter_power_chords_below_family(voices, 1, run.context);
    power_below_register_pass(voices, 1, run.context);
    EXPECT_EQ(voices, one);
}

TEST(PowerBelowRegister, PairCostsAndCandidates) {
    PowerBelowRegister reg;
    const PowerBelowChord none;
    // Shape-only totals from the table of pair shapes, with no motion.
    EXPECT_DOUBLE_EQ(power_below_pair_cost(reg, 67, 60, 67, 60, 72, none), -96.0);
    EXPECT_DOUBLE_EQ(power_below_pair_cost(reg, 60, 48, 60, 48, 72, none), 282.0);
    EXPECT_TRUE(std::isinf(power_below_pair_cost(reg, 65, 60, 65, 60, 72, none)));
    EXPECT_TRUE(std::isinf(power_below_pair_cost(reg, 60, 60, 60, 60, 72, none)));
    // A melody at 39 leaves the upper voice no target over its floor of 35.
    EXPECT_EQ(power_below_register_candidates(reg, 0, 30, 39), (std::vector<double>{30}));
    // The lower voice may sit 12, 17 or 24 under the melody. The order matches the distance from
    // the present 55: 0, 5 and 7.
    EXPECT_EQ(power_below_register_candidates(reg, 1, 55, 72), (std::vector<double>{55, 60, 48}));
}

TEST(PowerBelowRegister, AFifthUnderIsReplacedByThePath) {
    BelowRun run({72, 74, 76});
    // The first upper note, 7 under the melody, is the one that breaks the allowed set. The other
    // upper notes are fourths under, and the lower voice runs in octaves.
    auto voices = voices_at({{65, 69, 71}, {60, 62, 64}});
    power_below_register_pass(voices, 2, run.context);
    for (std::size_t i = 0; i < 3; ++i) {
        const double m = run.melody[i].pitch;
        EXPECT_TRUE(m - voices[0].notes[i].pitch == 5.0 || m - voices[0].notes[i].pitch == 12.0) << i;
        const double low = m - voices[1].notes[i].pitch;
        EXPECT_TRUE(low == 12.0 || low == 17.0 || low == 24.0) << i;
    }
}

}  // namespace
}  // namespace cantor::engine

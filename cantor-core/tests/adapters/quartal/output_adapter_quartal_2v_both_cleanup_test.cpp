/*
 * Pins the costs and the gate of the cleanup that keeps one voice above the melody and one below
 * it. The pricing tests build a single slot by hand and check the upper key, the pair cost, the
 * sorted list of pairs and the cost of moving from one pair to the next. The cleanup tests then
 * run the whole pass on voices, where a slot can move only if a pair exists for it. Expected costs
 * are written as sums so that each term stays visible.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_2v_both_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::pitches_of;
using quartal_test::voice_of;

// The upper voice sits 5 above melody 98 and the lower voice 5 below it. 103 is class 7, inside
// the chord, but 93 is class 9, outside it, and the expected costs depend on that.
QuartalBothSlot g_major_slot() {
    QuartalBothSlot s;
    s.melody = 98;
    s.upper_current = 103;
    s.lower_current = 93;
    s.chord = {7, 11, 2};
    s.upper_low = 40;
    s.upper_high = 108;
    s.lower_low = 40;
    s.lower_high = 93;
    return s;
}

TEST(QuartalBothSlotPairs, KeysAndCostsOfAFourthEachSide) {
    const QuartalBothSlot s = g_major_slot();
    EXPECT_EQ(quartal_both_upper_rank(s, 103), 0.0);
    // The 18 comes from the lower voice: 93 is outside the chord, and the pair cost charges 18 for
    // such a pitch where the upper key charges 16.
    EXPECT_EQ(quartal_both_pair_cost(s, 103, 93), 18.0);
    // A tritone above the melody: 1200 on the key, 1600 on every pair.
    EXPECT_EQ(quartal_both_upper_rank(s, 104) - quartal_both_upper_rank(s, 103), 0.75 + 18.0 + 1200.0 + 16.0);
    EXPECT_EQ(quartal_both_pair_cost(s, 104, 93) - quartal_both_pair_cost(s, 103, 93),
              0.75 + 20.0 + 1600.0 + 18.0);  // 104 - 93 = 11: a major seventh pays nothing
    // Infinity marks a pair that may not be used. A voice level with the melody already counts as
    // being on the wrong side, for the upper and the lower voice alike.
    EXPECT_TRUE(std::isinf(quartal_both_pair_cost(s, 98, 93)));
    EXPECT_TRUE(std::isinf(quartal_both_pair_cost(s, 103, 98)));

    const std::vector<QuartalPairCandidate> pairs = quartal_both_slot_pairs(s);
    ASSERT_FALSE(pairs.empty());
    EXPECT_LE(pairs.size(), 18u);
    for (std::size_t i = 1; i < pairs.size(); ++i) EXPECT_LE(pairs[i - 1].cost, pairs[i].cost);
    for (const QuartalPairCandidate& p : pairs) {
        EXPECT_GT(p.upper, 98);
        EXPECT_LT(p.lower, 98);
        EXPECT_EQ(p.melody_pitch, 98);
    }
}

TEST(QuartalBothSlotPairs, EmptyChordChargesEveryCandidate) {
    QuartalBothSlot s = g_major_slot();
    s.chord.clear();
    EXPECT_EQ(quartal_both_upper_rank(s, 103), 16.0);
    EXPECT_EQ(quartal_both_pair_cost(s, 103, 93), 36.0);
}

TEST(QuartalBothSlotPairs, ScaleDropsChordTonesOutsideIt) {
    QuartalBothSlot s = g_major_slot();
    // Class 2 is the one chord tone left in this scale. The current upper pitch, 103, is class 7,
    // so staying in place earns no exemption from the scale.
    s.scale = std::vector<double>{0, 2, 4, 5, 9};  // no 7 or 11
    for (const QuartalPairCandidate& p : quartal_both_slot_pairs(s)) {
        EXPECT_NE(std::fmod(p.upper, 12.0), 7.0);
        EXPECT_NE(std::fmod(p.upper, 12.0), 11.0);
    }
}

TEST(QuartalBothSlotPairs, UpperBoundsExcludeEverything) {
    QuartalBothSlot s = g_major_slot();
    s.upper_current = 97;  // not above the melody, and the window lies below it
    s.upper_high = 97;
    EXPECT_TRUE(quartal_both_slot_pairs(s).empty());
}

TEST(QuartalBothTransition, HoldsRepeatsAndStaticMelody) {
    const QuartalPairCandidate a{103, 93, 0, 98}, same{103, 93, 0, 98};
    EXPECT_EQ(quartal_both_transition_cost(a, same), 0.0);  // melody holds: motion terms only
    // Each voice rises 2, so motion costs 0.65 * 4 = 2.6; with the 180 for repeated intervals and
    // the discount of 16 the total is 166.6.
    const QuartalPairCandidate moved{105, 95, 0, 100};            // both intervals repeat exactly
    EXPECT_EQ(quartal_both_transition_cost(a, moved), 0.65 * 4 + 180.0 - 16.0);
    const QuartalPairCandidate held{103, 93, 0, 100};
    EXPECT_EQ(quartal_both_transition_cost(a, held), 220.0 + 320.0 - 16.0);
    // The upper voice leaps 12 over a held melody: 7.8 + 220 + 60 = 287.8, without the discount of
    // 16 seen in the two cases where the melody moves.
    const QuartalPairCandidate leap{115, 93, 0, 98};
    EXPECT_EQ(quartal_both_transition_cost(a, leap), 0.65 * 12 + 220.0 + 60.0);
}

TEST(QuartalBothCleanup, GateOnTheLowestMelodyPitch) {
    struct Case {
        std::string name;
        std::vector<double> melody;
        std::string side;
        std::size_t count;
        bool acts;
    };
    // The gate is inclusive at 96 and looks at the lowest melody pitch, so a single note at 95.9
    // holds back the whole pass even though the others are higher.
    const std::vector<Case> cases = {
        {"lowest 95.9 leaves the voices", {98, 95.9, 100, 98, 99}, "both", 2, false},
        {"lowest 96 acts", {98, 96, 100, 98, 99}, "both", 2, true},
        {"side above leaves the voices", {98, 96, 100, 98, 99}, "above", 2, false},
        {"three voices leave the voices", {98, 96, 100, 98, 99}, "both", 3, false},
    };
    for (const Case& c : cases) {
        ContextHolder h(c.melody, {{0.0, "I", {}}}, 2);
        h.side = c.side;
        cantor::engine::testing::set_side(h.context, h.side);
        h.context.top_pitch = 96.0;
        // Both voices sit at the melody: every slot has to move.
        std::vector<Voice> voices{voice_of({98, 96, 100, 98, 99}), voice_of({98, 96, 100, 98, 99, 70, 71})};
        // The vector holds three voices in every case. The last case differs from the second only
        // in the count argument, so that argument, not the vector size, decides the gate.
        voices.push_back(voice_of({50, 50, 50, 50, 50}));
        const std::vector<Voice> before = voices;
        output_adapter_quartal_2v_both_cleanup(voices, c.count, h.context);
        if (!c.acts) {
            EXPECT_EQ(voices, before) << c.name;
            continue;
        }
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_GT(voices[0].notes[i].pitch, c.melody[i]) << c.name << " slot " << i;
            EXPECT_LT(voices[1].notes[i].pitch, c.melody[i]) << c.name << " slot " << i;
            EXPECT_LE(voices[0].notes[i].pitch, 108.0);
        }
        EXPECT_EQ(voices[1].notes[5].pitch, 70) << "beyond the slot count";
        EXPECT_EQ(voices[1].notes[6].pitch, 71);
    }
}

TEST(QuartalBothCleanup, OneSlotWithoutAPairChangesNothing) {
    // At melody 108 no upper pitch fits under the 108 limit, and the current one is not above it.
    ContextHolder h({100, 108, 100}, {{0.0, "I", {}}}, 2);
    // The result is all or nothing: slots 0 and 2 have the upper voice level with melody 100 and
    // room up to 108, yet they stay because slot 1 has no pair.
    std::vector<Voice> voices{voice_of({100, 100, 100}), voice_of({90, 90, 90})};
    const std::vector<Voice> before = voices;
    output_adapter_quartal_2v_both_cleanup(voices, 2, h.context);
    EXPECT_EQ(voices, before);
}

TEST(QuartalBothCleanup, ShortMelodyUsesTheNearestNote) {
    ContextHolder h({100, 98}, {{0.0, "I", {}}}, 2);
    // The slot count follows the voices, not the melody: slots 2 and 3 lie past its end and are
    // held against its last note, 98. Starting level with the melody makes an untouched slot fail
    // the checks.
    std::vector<Voice> voices{voice_of({100, 98, 98, 98}), voice_of({100, 98, 98, 98})};
    output_adapter_quartal_2v_both_cleanup(voices, 2, h.context);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(voices[0].notes[i].pitch, i == 0 ? 100 : 98) << i;
        EXPECT_LT(voices[1].notes[i].pitch, i == 0 ? 100 : 98) << i;
    }
}

}  // namespace

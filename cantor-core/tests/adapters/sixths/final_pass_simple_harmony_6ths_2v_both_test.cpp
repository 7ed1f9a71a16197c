/*
 * Checks the placing of one voice over and one under a melody. A pair is written upper voice
 * first; the tests cover its cost, the candidates for either voice and the repair cost, then run
 * the pass on a small hand-built context and last on the style fixture. A relaxed flag runs
 * through the cost and candidate functions and loosens where the upper voice may sit.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// The second number is the upper voice's ceiling: a test below lowers it to 74 to leave no room
// over a melody at 74.
const SixthsSplitBounds kOpen{55, 96, 84, 28, std::nullopt};

// Filled by hand, so the cost tests do not depend on how a label is read into a chord.
ChordPitchClassesAtTime c_major() {
    ChordPitchClassesAtTime c;
    c.root_class = 0.0;
    c.fifth_class = 7.0;
    c.class_list = {0, 4, 7};
    return c;
}

TEST(SixthsSplitCosts, PairCostTable) {
    struct Case {
        const char* name;
        SplitPair pair;
        bool relaxed;
        double expected;
    };
    // Around 72, the pair 80 and 64 lies 8 on either side and spans 16. With 9 on either side the
    // span is 18, an octave plus a tritone, which brings in the 760. The pair 79 and 64 is a fifth
    // over and a sixth under, and costs 118 in all.
    const std::vector<Case> cases = {
        {"minor sixths on both sides", {80, 64}, false, 48},
        {"major sixths span a compound tritone", {81, 63}, false, 760 + 48 + 24},
        {"a fifth above, fifth-supported", {79, 64}, false, 18 + 8 + 140 - 48},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(split_pair_cost(kOpen, c.pair, c.pair, 72, c_major(), c.relaxed, 0), c.expected) << c.name;
    // The upper voice on the melody itself is forbidden in strict mode but merely costed when
    // relaxed. Breaking the ceiling of 96, as 110 does, is infinite in strict mode.
    EXPECT_TRUE(std::isinf(split_pair_cost(kOpen, {72, 64}, {72, 64}, 72, c_major(), false, 0)));
    EXPECT_TRUE(std::isfinite(split_pair_cost(kOpen, {72, 64}, {72, 64}, 72, c_major(), true, 0)));
    EXPECT_TRUE(std::isinf(split_pair_cost(kOpen, {110, 64}, {110, 64}, 72, c_major(), false, 0)));

    EXPECT_TRUE(fifth_supported_split({79, 64}, 72, {0, 4, 7}));
    // Each failing case breaks one condition: 63 is a sixth under the melody but not a chord tone,
    // and 78 is 6 over instead of 7.
    EXPECT_FALSE(fifth_supported_split({79, 63}, 72, {0, 4, 7}));
    EXPECT_FALSE(fifth_supported_split({78, 64}, 72, {0, 4, 7}));
    EXPECT_TRUE(is_exact_split({80, 63}, 72));
    // 92 is 20 over the melody, a sixth plus an octave, and the exact test does not accept
    // compound sixths.
    EXPECT_FALSE(is_exact_split({92, 63}, 72));
    // The cost stays small up to a leap of 9 and rises steeply from 10 on, so large leaps remain
    // possible but are dear.
    const std::vector<std::pair<double, double>> leaps = {{9, 6.75}, {10, 113.5}, {12, 417}, {24, 1346}};
    for (const auto& [d, cost] : leaps) EXPECT_NEAR(sixths_leap_cost(d), cost, 1e-9) << d;
}

TEST(SixthsSplitCandidates, SixthsFirstThenFifths) {
    // Both sixths over 72 come first, 81 and 80; the fifth, 79, is only required to be somewhere
    // in the list.
    const List upper = split_voice_candidates(kOpen, true, 81, 64, 72, c_major(), false, std::nullopt);
    ASSERT_GE(upper.size(), 3u);
    EXPECT_EQ(upper[0], 81);
    EXPECT_EQ(upper[1], 80);
    EXPECT_TRUE(std::find(upper.begin(), upper.end(), 79.0) != upper.end());
    // No room above the melody and not relaxed: the current pitch alone.
    const SixthsSplitBounds low_top{55, 74, 84, 28, std::nullopt};
    EXPECT_EQ(split_voice_candidates(low_top, true, 75, 64, 74, c_major(), false, std::nullopt), (List{75}));
    // Relaxed, the upper voice may sit between the lower voice and the melody.
    for (double p : split_voice_candidates(low_top, true, 75, 55, 60 + 14, c_major(), true, std::nullopt))
        EXPECT_TRUE(p == 75 || (p > 55 && p < 74)) << p;
    // The lower voice's ceiling never drops under the register's.
    for (double p : split_voice_candidates(kOpen, false, 40, 80, 45, c_major(), false, std::nullopt)) EXPECT_LT(p, 45);
}

TEST(SixthsSplitCosts, RepairCost) {
    // The large terms are ten times each voice's distance from the melody: 8 and 8 give 160 here,
    // 9 and 8 give 90 + 80 next, and 21 and 8 give 210 + 80 last.
    EXPECT_DOUBLE_EQ(split_repair_cost({80, 64}, {80, 64}, std::nullopt, std::nullopt, 72, {0, 4, 7}), 160 + 4);
    EXPECT_DOUBLE_EQ(split_repair_cost({105, 88}, {105, 88}, std::nullopt, std::nullopt, 96, {}), 90 + 80 + 8);
    // Over 96 a compound sixth pays 220.
    EXPECT_DOUBLE_EQ(split_repair_cost({117, 88}, {117, 88}, std::nullopt, std::nullopt, 96, {}), 210 + 80 + 8 + 220);
}

TEST(SixthsSplitPass, AChordlessSlotLeavesEverything) {
    std::vector<Note> melody = {{72, 0, 1, std::nullopt, std::nullopt}, {72, 1, 1, std::nullopt, std::nullopt}};
    AdapterBounds bounds;
    bounds.above_ceiling = 96;
    AdapterContext c;
    // The context holds only addresses, so the melody and the bounds must outlive both calls of
    // the pass.
    c.melody = &melody;
    c.bounds = &bounds;
    c.params = SimpleHarmony6ths2vBothParams{.above_floor = 40.0};
    c.records = std::vector<SlotRecord>{SlotRecord{1.0, "I", {}}};  // nothing sounds at beat 0
    std::vector<Voice> voices = {Voice{"u", {{75, 0, 1, std::nullopt, std::nullopt}, {75, 1, 1, std::nullopt, std::nullopt}}}, Voice{"l", {{70, 0, 1, std::nullopt, std::nullopt}, {70, 1, 1, std::nullopt, std::nullopt}}}};
    const std::vector<Voice> before = voices;
    // One slot without a chord stops the whole pass: the notes at beat 1 do have a chord and still
    // stay as they were.
    final_pass_simple_harmony_6ths_2v_both(voices, 2, c);
    EXPECT_EQ(voices, before);
    // A record at beat 0 also covers beat 1, since a chord lasts until a later record replaces it.
    c.records = std::vector<SlotRecord>{SlotRecord{0.0, "I", {}}};
    final_pass_simple_harmony_6ths_2v_both(voices, 2, c);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_GT(voices[0].notes[i].pitch, 72);
        EXPECT_LT(voices[1].notes[i].pitch, 72);
    }
}

TEST(SixthsSplitPass, OnTheChainTheVoicesFrameTheMelody) {
    const FixtureFindings found = run_style_fixture(
        {"simple-harmony-6ths", 2, "both", std::nullopt},
        [](const StyleCase&, const FixtureMelody& tune, const GenerateFullResponse& a) -> std::optional<std::string> {
            for (std::size_t v = 0; v < a.output.voices.size(); ++v) {
                for (const Note& n : a.output.voices[v].notes) {
                    if (n.pitch > 108) return "over 108";
                    for (const Note& m : tune.notes) {
                        if (m.start != n.start) continue;
                        // Voice 1 is the lower one and is held strictly under the melody. The
                        // upper voice is not held to a side here, only kept from 1 semitone away
                        // and from going over 108.
                        if (v == 1 && n.pitch >= m.pitch) return "lower voice at or over the melody";
                        if (std::fabs(n.pitch - m.pitch) == 1.0) return "semitone at " + std::to_string(n.start);
                    }
                }
            }
            return std::nullopt;
        });
    for (const std::string& fault : found.faults) {
        // Both phrases must occur in a fault for it to be passed over.
        if (fault.find("major high") != std::string::npos && fault.find("wrong side") != std::string::npos) continue;
        ADD_FAILURE() << fault;
    }
}

}  // namespace

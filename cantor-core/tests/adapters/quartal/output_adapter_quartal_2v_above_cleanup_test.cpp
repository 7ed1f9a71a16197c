/*
 * Checks the cleanup of two voices above the melody, from its prices to the full pass. The pricing
 * tests work on a bare slot from c_major_at and need no context: a pair cost judges one moment, a
 * transition cost the move between two, and the candidate list limits what can be tried. The pass
 * test uses above_context, whose setting opens the gate, and checks that clean input and closed
 * gates both leave the voices alone.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

QuartalAboveSlot c_major_at(double m) {
    QuartalAboveSlot s;
    s.melody = m;
    s.chord = {0, 4, 7};
    return s;
}

ContextHolder above_context(const std::vector<double>& melody) {
    ContextHolder h(melody, {{0.0, "I", {}}}, 2);
    h.side = "above";
    cantor::engine::testing::set_side(h.context, h.side);
    h.bounds.side = Side::Above;
    h.bounds.above_voice_count = 2.0;
    h.context.pivot_count = 5;  // no bass voice among the pair
    return h;
}

TEST(QuartalAbovePricing, PairCostAdmitsAndRewards) {
    const QuartalAboveSlot s = c_major_at(60);
    EXPECT_TRUE(std::isinf(quartal_above_pair_cost(s, 67, 67, 67, 67, false, false)));  // a = b
    // Both flags are set, so being under the melody would be allowed here; sitting exactly on it
    // is still refused.
    EXPECT_TRUE(std::isinf(quartal_above_pair_cost(s, 60, 67, 60, 67, true, true)));    // on the melody
    EXPECT_TRUE(std::isinf(quartal_above_pair_cost(s, 72, 67, 72, 67, false, false)));  // lower over upper
    EXPECT_TRUE(std::isinf(quartal_above_pair_cost(s, 55, 67, 55, 67, false, false)));  // under without the flag
    // The same pair as in the line before, now with the flag for the lower voice set, which alone
    // turns the infinite price into a finite one.
    EXPECT_TRUE(std::isfinite(quartal_above_pair_cost(s, 55, 67, 55, 67, true, false)));
    // 65 / 72: F (not in C major) a fourth over the melody (-44) and C an octave over it (+70, T 96),
    // a fifth apart (-32), one non-chord tone (+20).
    EXPECT_EQ(quartal_above_pair_cost(s, 65, 72, 65, 72, false, false), 0.0 + 96.0 - 44.0 + 70.0 - 32.0 + 20.0);
}

TEST(QuartalAbovePricing, TransitionLeapTerms) {
    struct Case {
        std::string name;
        double move;
        double leap;
    };
    // Only the upper voice moves, the melody steps by 5 so no held-melody term applies.
    const std::vector<Case> cases = {{"8", 8, 0}, {"11", 11, 70}, {"12", 12, 960}, {"13", 13, 260}};
    for (const Case& c : cases) {
        const QuartalAbovePairOption u{65, 72, 0, 60}, v{65, 72 + c.move, 0, 65};
        EXPECT_DOUBLE_EQ(quartal_above_transition_cost(u, v), 0.75 * c.move + c.leap) << c.name;
    }
    // Motion is summed over both voices at 0.75 a semitone, so the step of 2 costs 0.75 x 4 = 3.
    // The parallel move by 4 costs 6 and 860 more, though in both cases the pair keeps its
    // distance from the melody.
    const QuartalAbovePairOption u{65, 72, 0, 60}, parallel{69, 76, 0, 64}, step{67, 74, 0, 62};
    EXPECT_DOUBLE_EQ(quartal_above_transition_cost(u, parallel), 0.75 * 8 + 340.0 + 520.0);
    EXPECT_DOUBLE_EQ(quartal_above_transition_cost(u, step), 0.75 * 4);
}

TEST(QuartalAbovePricing, CandidatesRespectTheBelowFlag) {
    QuartalAboveSlot s = c_major_at(90);
    for (double x : quartal_above_voice_candidates(s, 1, 95, false)) EXPECT_GT(x, 90);
    bool some_under = false;
    // The flag opens the range under the melody but does not make the melody's own pitch
    // available.
    for (double x : quartal_above_voice_candidates(s, 1, 95, true)) {
        EXPECT_NE(x, 90);
        some_under = some_under || x < 90;
    }
    EXPECT_TRUE(some_under);
    // Nothing fits above a melody at the ceiling: the current pitch alone.
    s.ceiling[1] = 90;
    // The fallback of 95 lies over the new ceiling of 90: it is returned as it stands, not
    // clamped.
    EXPECT_EQ(quartal_above_voice_candidates(s, 1, 95, false), std::vector<double>{95});
}

TEST(QuartalAboveCleanup, GateAndDefects) {
    struct Case {
        std::string name;
        std::string style, side;
        std::size_t count;
        std::vector<double> lower, upper;
        bool changes;
    };
    // The clean pair lies 5 and 10 over the melody at every slot, fourths throughout. The cases
    // with a closed gate use the semitone pair, which the second case proves to be a defect, so
    // their unchanged voices can only come from the gate.
    const std::vector<Case> cases = {
        {"clean fourths stay", "quartal-voicings", "above", 2, {65, 67, 65}, {70, 72, 70}, false},
        {"a semitone pair is re-voiced", "quartal-voicings", "above", 2, {61, 63, 61}, {62, 64, 62}, true},
        {"other style", "close-harmony", "above", 2, {61, 63, 61}, {62, 64, 62}, false},
        {"side both", "quartal-voicings", "both", 2, {61, 63, 61}, {62, 64, 62}, false},
        {"three voices", "quartal-voicings", "above", 3, {61, 63, 61}, {62, 64, 62}, false},
    };
    for (const Case& c : cases) {
        ContextHolder h = above_context({60, 62, 60});
        h.style = c.style;
        h.side = c.side;
        h.rebind();
        std::vector<Voice> voices{voice_of(c.lower), voice_of(c.upper), voice_of({40, 40, 40})};
        const std::vector<Voice> before = voices;
        output_adapter_quartal_2v_above_cleanup(voices, c.count, h.context);
        EXPECT_EQ(voices != before, c.changes) << c.name;
        if (!c.changes) continue;
        for (std::size_t i = 0; i < 3; ++i) {
            const double a = voices[0].notes[i].pitch, b = voices[1].notes[i].pitch;
            EXPECT_LT(a, b) << c.name << " " << i;
            // Only the semitone is ruled out, in every octave, so 13 apart fails too; other
            // intervals between the voices are not judged here.
            EXPECT_NE(std::fmod(b - a, 12.0), 1.0);
        }
    }
}

}  // namespace

/*
 * Checks the repair of a mixed stack, one voice above the melody and two below, at three levels:
 * limits and single cost terms, the price of whole voicings and of moves between them, and the
 * full pass on clashing input. The last two tests run over generated slots. They hold the faster
 * forms of the search to the plain ones, first by showing that the cost splits into parts and then
 * by comparing the choices made with and without bounding.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"
#include "quartal_test_support.hpp"
#include "support/stack_slot_cases.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

TEST(QuartalMixedStack, FloorsAndAdmissibility) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    MixedStackPitchTest t{&h.context, std::nullopt};
    // The floor depends on the voice and on the last argument: going from 47 to 53 lifts the
    // middle voice's floor from 36 to 40, while the bottom voice keeps 31.
    EXPECT_EQ(mixed_stack_voice_floor(t, 1, 47), 36.0);
    EXPECT_EQ(mixed_stack_voice_floor(t, 2, 47), 31.0);
    EXPECT_EQ(mixed_stack_voice_floor(t, 1, 53), 40.0);
    EXPECT_EQ(mixed_stack_voice_floor(t, 2, 53), 31.0);
    // Pitch and melody are both 60 here, and no voice may sit on the melody.
    for (std::size_t v = 0; v < 3; ++v) EXPECT_FALSE(mixed_stack_pitch_admissible(t, v, 60, 60)) << v;
    t.scale = std::vector<double>{0, 2, 4, 5, 9, 11};  // no G
    // Both pitches lie under the melody at 60, so the scale alone separates them: 55 is a G, 57 an
    // A.
    EXPECT_FALSE(mixed_stack_pitch_admissible(t, 1, 55, 60));
    EXPECT_TRUE(mixed_stack_pitch_admissible(t, 1, 57, 60));
}

TEST(QuartalMixedStack, CandidateCostTerms) {
    const std::vector<double> chord{0, 4, 7};
    // The inputs hold a pointer to chord, which must outlive them. The last two numbers are the
    // melody and the voice's current pitch. Staying on 60 costs no motion and earns 18 for the
    // root at the bottom; going to 55 costs 5 for the distance and earns 8 for the fifth.
    const MixedStackCostInputs bottom{&chord, 2, 0.0, 7.0, true, 72, 60};
    EXPECT_EQ(mixed_stack_candidate_cost(60, bottom), -18.0);
    EXPECT_EQ(mixed_stack_candidate_cost(55, bottom), 5.0 - 8.0);
    // The same root in the middle voice earns nothing, as the reward belongs to the bottom voice.
    const MixedStackCostInputs middle{&chord, 1, 0.0, 7.0, true, 72, 60};
    EXPECT_EQ(mixed_stack_candidate_cost(60, middle), 0.0);
    const MixedStackCostInputs top{&chord, 0, 0.0, 7.0, false, 72, 76};
    // Both off the chord; 2 above the melody crowds it (10), 3 above does not.
    EXPECT_EQ(mixed_stack_candidate_cost(74, top) - mixed_stack_candidate_cost(75, top), 1.0 + 10.0);
}

TEST(QuartalMixedStack, VoicingAndTransitionCosts) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    const MixedStackPitchTest t{&h.context, std::nullopt};
    const MixedStackChord c_major{0.0, 7.0, {0, 4, 7}};
    // First the middle voice sits on the melody at 72, then the bottom voice at 64 crosses over
    // the middle one at 60. The price is infinite and not merely high, so no saving in another
    // term can make such a voicing win.
    EXPECT_TRUE(std::isinf(mixed_stack_voicing_cost(t, {76, 72, 60}, {76, 72, 60}, 72, c_major)));
    EXPECT_TRUE(std::isinf(mixed_stack_voicing_cost(t, {76, 60, 64}, {76, 60, 64}, 72, c_major)));
    const MixedVoicing v{76, 67, 60};
    // One voicing is priced from two starting points that differ by a semitone in the middle
    // voice. The other terms cancel, which leaves the 1.6 charged for that semitone.
    EXPECT_NEAR(mixed_stack_voicing_cost(t, v, {76, 68, 60}, 72, c_major) - mixed_stack_voicing_cost(t, v, v, 72, c_major),
                1.6, 1e-9);
    // Three small moves with a still melody: -6 three times and -10.
    EXPECT_DOUBLE_EQ(mixed_stack_transition_cost(v, 72, {77, 68, 61}, 72), -28.0);
}

TEST(QuartalMixedStack, ClashingSlotsAreRepaired) {
    const std::vector<double> melody{72, 74, 72};
    ContextHolder h(melody, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    // The middle voice a semitone under the melody, the lower pair a semitone apart.
    std::vector<Voice> voices{voice_of({79, 79, 79}), voice_of({71, 73, 71}), voice_of({70, 72, 70})};
    final_pass_quartal_3v_both_mixed_stack_cleanup(voices, 3, h.context);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_GT(voices[0].notes[k].pitch, melody[k]) << k;
        // Being under the melody is not enough for the middle voice: with the melody at 72 it may
        // reach 68 at most.
        EXPECT_LE(voices[1].notes[k].pitch, melody[k] - 4) << k;
        EXPECT_LT(voices[2].notes[k].pitch, voices[1].notes[k].pitch) << k;
    }
}

}  // namespace

namespace {

using cantor::engine::testing::Draw;
using cantor::engine::testing::stack_slot_cases;
using cantor::engine::testing::StackSlotCase;

MixedStackChord chord_of(const StackSlotCase& c) { return {c.root, c.fifth, c.tones}; }

TEST(QuartalMixedStack, PartsSumToTheVoicingCost) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    Draw d{7};
    for (const StackSlotCase& c : stack_slot_cases(200)) {
        const MixedStackPitchTest t{&h.context, c.scale};
        const MixedStackChord chord = chord_of(c);
        const MixedStackParts parts(t, c.current, c.melody, chord);
        for (int i = 0; i < 20; ++i) {
            const MixedVoicing v{c.lists[0][d.below(int(c.lists[0].size()))], c.lists[1][d.below(int(c.lists[1].size()))],
                                 c.lists[2][d.below(int(c.lists[2].size()))]};
            const double cost = mixed_stack_voicing_cost(t, v, c.current, c.melody, chord);
            // The split into parts is only held to match for admissible voicings; an infinite
            // total has no finite sum to compare with.
            if (!std::isfinite(cost)) continue;
            const double sum = parts.voice(0, v[0]) + parts.voice(1, v[1]) + parts.voice(2, v[2]) +
                               parts.upper(v[0], v[1]) + parts.lower(v[1], v[2]) + parts.rest(v);
            EXPECT_NEAR(sum, cost, 1e-9) << c.melody << " " << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

TEST(QuartalMixedStack, BoundedSearchesChooseAsThePlainOnes) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    for (const StackSlotCase& c : stack_slot_cases(400)) {
        const MixedStackPitchTest t{&h.context, c.scale};
        const MixedStackChord chord = chord_of(c);
        const double base = mixed_stack_voicing_cost(t, c.current, c.current, c.melody, chord);
        // The last argument switches the bounding on or off. The results must be equal, not just
        // equally cheap, so a bound that drops a tied voicing and changes which one is chosen
        // fails as well.
        EXPECT_EQ(mixed_stack_repair_voicing(t, c.lists, c.current, base, c.melody, chord, true),
                  mixed_stack_repair_voicing(t, c.lists, c.current, base, c.melody, chord, false))
            << c.melody;
        EXPECT_EQ(mixed_stack_ranked_voicings(t, c.lists, c.current, c.melody, chord, true),
                  mixed_stack_ranked_voicings(t, c.lists, c.current, c.melody, chord, false))
            << c.melody;
    }
}

}  // namespace

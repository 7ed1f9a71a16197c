/*
 * Checks the search that re-voices a stack with one voice above the melody and two below. The cost
 * tests fix the price of one voicing and of the move from one to the next, and the candidate test
 * fixes the pitches a voice may choose from. The pass test then runs the whole on a quiet passage,
 * which must stay, and on one with wide leaps. Two closing tests over generated slots compare the
 * split cost and the bounded ranking with their plain forms.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_3v_both.hpp"
#include "quartal_test_support.hpp"
#include "support/stack_slot_cases.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

// Root and fifth are pitch classes, followed by the pitch classes of the chord tones.
const QuartalStackChord kCMajor{0.0, 7.0, {0, 4, 7}};

TEST(QuartalThreeBothCosts, VoicingAdmissibilityAndBassSupport) {
    const QuartalScaleFilter off;
    const QuartalStack ok{79, 67, 48};
    EXPECT_TRUE(std::isfinite(quartal_3v_both_voicing_cost(off, ok, ok, 72, kCMajor, 0)));
    // Each stack breaks one rule of order: the top on the melody, the middle on the melody, the
    // bass level with the middle, and the bass at 64 over a middle at 60.
    for (const QuartalStack& bad : {QuartalStack{72, 67, 48}, QuartalStack{79, 72, 48}, QuartalStack{79, 67, 67},
                                    QuartalStack{79, 60, 64}})
        EXPECT_TRUE(std::isinf(quartal_3v_both_voicing_cost(off, bad, bad, 72, kCMajor, 0)));
    // The bass on the root: -72 on a strong beat (8.0), -48 off it (9.0).
    EXPECT_EQ(quartal_3v_both_voicing_cost(off, ok, ok, 72, kCMajor, 9) -
                  quartal_3v_both_voicing_cost(off, ok, ok, 72, kCMajor, 8),
              24.0);
    // Out of scale anywhere: 1500 once.
    const QuartalScaleFilter no_g{true, {0, 2, 4, 5, 9, 11}};
    // Two pitches of the stack, 79 and 67, are G and thus out of scale, yet the charge is 1500 and
    // not 3000.
    EXPECT_EQ(quartal_3v_both_voicing_cost(no_g, ok, ok, 72, kCMajor, 0) -
                  quartal_3v_both_voicing_cost(off, ok, ok, 72, kCMajor, 0),
              1500.0);
}

TEST(QuartalThreeBothCosts, TransitionTable) {
    struct Case {
        std::string name;
        QuartalStack from, to;
        double expected;
    };
    const LeapCostTable& curve = quartal_3v_motion_weights();
    // The voices weigh 1, 1.45 and 1.55 from top to bass, and motion costs 0.8 a semitone. A block
    // move of 2 thus gives 0.8 x 2 x 4 = 6.4 on top of the 700 for moving together. Standing still
    // is not free either, at 480. In the first case the middle voice ends at 79 over a top of 76
    // and still gets a finite price: order is judged by the voicing cost, not here.
    const std::vector<Case> cases = {
        {"middle leaps an octave", {76, 67, 60}, {76, 79, 60}, 1.45 * (920 + 78 + 9.6) + 90 + 120},
        {"the same voicing again", {76, 67, 60}, {76, 67, 60}, 480},
        {"the block moves a whole step", {76, 67, 60}, {78, 69, 62}, 700 + 0.8 * 2 * (1 + 1.45 + 1.55)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(quartal_3v_both_transition_cost(curve, c.from, c.to), c.expected, 1e-9) << c.name;
}

TEST(QuartalThreeBothCandidates, WindowAndSide) {
    ContextHolder h({72}, {}, 3);
    QuartalVoiceWindow w;
    w.context = &h.context;
    for (std::size_t v = 0; v < 3; ++v) {
        // The current pitches are 77, 55 and 50, so each voice starts on the side where its
        // candidates must lie.
        const std::vector<double> list = quartal_3v_both_voice_candidates(w, v, v == 0 ? 77 : 60 - 5.0 * v, 72,
                                                                          kCMajor, std::nullopt, std::nullopt);
        ASSERT_FALSE(list.empty());
        EXPECT_LE(list.size(), 16u);
        for (double x : list) {
            if (v == 0) EXPECT_GT(x, 72);
            else EXPECT_LT(x, 72);
        }
    }
    // Nothing fits: the current pitch alone.
    w.scale = {true, {}};
    // A filter that is on with an empty set rejects every pitch, unlike one that is off. The list
    // still holds 61, so a caller has at least one pitch to work with for this voice.
    EXPECT_EQ(quartal_3v_both_voice_candidates(w, 1, 61, 72, kCMajor, std::nullopt, std::nullopt),
              std::vector<double>{61});
}

TEST(QuartalThreeBothPass, QuietStacksStayLeapsAreSmoothed) {
    const std::vector<double> melody{72, 72, 74, 72};
    ContextHolder h(melody, {{0.0, "I", {}}}, 3);
    h.context.params = Quartal3vBothParams{.other_floor = 40.0, .top_ceiling = 96.0};
    {
        std::vector<Voice> voices{voice_of({77, 77, 79, 77}), voice_of({67, 67, 69, 67}), voice_of({60, 60, 62, 60})};
        const std::vector<Voice> before = voices;
        final_pass_quartal_3v_both(voices, 3, h.context);
        EXPECT_EQ(voices, before) << "no leap of an octave: nothing chosen";
    }
    // In the second slot the top jumps up 12 while both lower voices drop 24, and the third slot
    // jumps back. Leaps of an octave or more like these set the search going.
    std::vector<Voice> voices{voice_of({77, 89, 79, 77}), voice_of({67, 43, 69, 67}), voice_of({60, 36, 62, 60})};
    final_pass_quartal_3v_both(voices, 3, h.context);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_GT(voices[0].notes[k].pitch, melody[k]) << k;
        EXPECT_LT(voices[1].notes[k].pitch, melody[k]) << k;
        EXPECT_LT(voices[2].notes[k].pitch, voices[1].notes[k].pitch) << k;
        if (k > 0) {
            // The limit on motion covers the two lower voices only; the top is just held above the
            // melody.
            for (std::size_t v = 1; v < 3; ++v)
                EXPECT_LT(std::abs(voices[v].notes[k].pitch - voices[v].notes[k - 1].pitch), 17.0) << v << " " << k;
        }
    }
}

}  // namespace

namespace {

using cantor::engine::testing::Draw;
using cantor::engine::testing::stack_slot_cases;
using cantor::engine::testing::StackSlotCase;
using cantor::engine::testing::drawn_stacks;
using cantor::engine::testing::parts_sum;

QuartalScaleFilter scale_of(const StackSlotCase& c) {
    // A slot without a scale gets the default filter, which is off. An active filter with an empty
    // set would instead forbid every pitch.
    return c.scale ? QuartalScaleFilter{true, *c.scale} : QuartalScaleFilter{};
}

TEST(QuartalThreeBothStacks, PartsSumToTheVoicingCost) {
    Draw d{11};
    for (const StackSlotCase& c : stack_slot_cases(200)) {
        const QuartalScaleFilter scale = scale_of(c);
        const QuartalStackChord chord{c.root, c.fifth, c.tones};
        const QuartalStackParts parts(scale, c.current, c.melody, chord, c.time);
        // Infinite prices are not skipped here, so the comparison relies on drawn_stacks yielding
        // admissible stacks. The time goes into both sides because the reward for the bass depends
        // on the beat.
        for (const QuartalStack& s : drawn_stacks(c, StackShape::TopOver, d))
            EXPECT_NEAR(parts_sum(parts, s), quartal_3v_both_voicing_cost(scale, s, c.current, c.melody, chord, c.time), 1e-9)
                << c.melody << " " << s[0] << " " << s[1] << " " << s[2];
    }
}

TEST(QuartalThreeBothStacks, BoundedRankingKeepsThePlainOne) {
    for (const StackSlotCase& c : stack_slot_cases(400)) {
        const QuartalScaleFilter scale = scale_of(c);
        const QuartalStackChord chord{c.root, c.fifth, c.tones};
        // Bounding may save work but must not alter the ranking that is returned, so both settings
        // are compared for equality.
        EXPECT_EQ(quartal_3v_both_ranked_stacks(scale, c.lists, c.current, c.melody, chord, c.time, true),
                  quartal_3v_both_ranked_stacks(scale, c.lists, c.current, c.melody, chord, c.time, false))
            << c.melody;
    }
}

}  // namespace

/*
 * Tests the variant with one voice on each side of the melody. The cost of a pair in one slot is
 * built up term by term, then come leap and transition costs, the orderings that rank pairs by
 * them, the candidate lists for each voice and the helpers that work slot by slot. The last two
 * tests run the pass itself, once on pairs it must leave alone or mend, once on a long leaping
 * line. Pairs are upper voice then lower voice, and infinity stands for a pair that is rejected.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/thirds/thirds_test_support.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a plain slot over a major triad on 0: nothing allowed below the melody for the upper
// voice, both ceilings at 108, out of the way. Tests then change only the fields they are about.
DyadCostInputs slot_at(double melody, PitchPair reference, double start = 0.0) {
    return DyadCostInputs{reference, melody, {0, 4, 7}, 0.0, 7.0, false, 108.0, 108.0, start};
}

TEST(ThirdsBothPairCost, TermsAndRejections) {
    const ThirdsCostSettings plain = thirds_cost_settings(std::nullopt);
    struct Case {
        const char* name;
        PitchPair pair;
        DyadCostInputs slot;
        double expected;
    };
    DyadCostInputs soft = slot_at(60, {64, 57});
    soft.soft_ceiling = 62;
    DyadCostInputs a_minor = slot_at(60, {64, 57}, 2.0);
    a_minor.chord = {0, 4, 9};
    a_minor.root = 9.0;
    a_minor.fifth = 4.0;
    // Copied after the chord, root and fifth are set, so the two slots differ in their start
    // alone.
    DyadCostInputs a_minor_off = a_minor;
    a_minor_off.start = 1.5;
    DyadCostInputs under = slot_at(60, {55, 52});
    under.below_allowed = true;
    DyadCostInputs fifth_only = slot_at(64, {67, 60});
    fifth_only.root = std::nullopt;
    // The class 0 is passed as the fifth and the root is left out, so the lower voice on 60 earns
    // only the smaller bonus of 8.
    fifth_only.fifth = 0.0;
    DyadCostInputs hard = slot_at(60, {64, 57});
    hard.hard_ceiling = 64;
    DyadCostInputs hard_low = hard;
    hard_low.hard_ceiling = 63.5;
    // In the first row 64 and 57 lie 4 over and 3 under the melody, and the 22 is for 57, whose
    // class 9 is outside the chord. Motion is counted from the reference pair at 0.85 a semitone
    // for the upper voice and 0.75 for the lower: 72 against 64 gives 6.8. A root in the bass
    // takes 24 off at starts 0, 2 and 6, but 12 at 1, 1.5 and 3.5.
    const std::vector<Case> cases = {
        {"only the lower non-chord tone", {64, 57}, slot_at(60, {64, 57}), 22},
        {"motion of the lower voice", {64, 56}, slot_at(60, {64, 57}), 22.75},
        {"tritone span", {63, 57}, slot_at(60, {64, 57}), 0.85 + 8 + 1600 + 44 + 22},
        {"upper voice an octave up", {72, 57}, slot_at(60, {64, 57}), 6.8 + 176 + 56 + (8 * 56 + 640) + 1800 + 22},
        {"above the soft ceiling", {64, 57}, soft, 146},
        {"root in the bass on beat 2", {64, 57}, a_minor, -24},
        {"root in the bass off the beat", {64, 57}, a_minor_off, -12},
        {"upper voice under the melody", {55, 52}, under,
         16 * 3 + 12 * 4 + 8 * 4 + 36 + (4 * 42 + 520) + 1800 + 980},
        {"perfect pair, root at 0", {67, 60}, slot_at(64, {67, 60}, 0.0), -24},
        {"perfect pair, root at 6", {67, 60}, slot_at(64, {67, 60}, 6.0), -24},
        {"perfect pair, root at 1", {67, 60}, slot_at(64, {67, 60}, 1.0), -12},
        {"perfect pair, root at 3.5", {67, 60}, slot_at(64, {67, 60}, 3.5), -12},
        {"fifth in the bass", {67, 60}, fifth_only, -8},
        {"upper at the melody", {60, 57}, slot_at(60, {64, 57}), kInf},
        {"lower at the melody", {64, 60}, slot_at(60, {64, 57}), kInf},
        {"voices on one pitch", {55, 55}, under, kInf},
        {"upper at the hard ceiling", {64, 57}, hard, 22},
        {"upper above the hard ceiling", {64, 57}, hard_low, kInf},
    };
    for (const Case& c : cases) {
        const double cost = dyad_candidate_cost(c.pair, c.slot, plain);
        // Infinity needs its own branch: EXPECT_NEAR would take infinity minus infinity, which is
        // NaN and never within a tolerance.
        if (std::isinf(c.expected)) {
            EXPECT_EQ(cost, c.expected) << c.name;
        } else {
            EXPECT_NEAR(cost, c.expected, 1e-9) << c.name;
        }
        // Both functions must agree to the last bit, rejected pairs included, so a change to one
        // has to be made in the other.
        EXPECT_EQ(dyad_candidate_cost(c.pair, c.slot, plain), thirds_both_pair_cost(c.pair, c.slot, plain)) << c.name;
    }
}

TEST(ThirdsBothPairCost, ScaleCountsOnceAndSmoothThirdsSoftenTheSpan) {
    const DyadCostInputs slot = slot_at(60, {64, 57});
    const ThirdsCostSettings no_scale = thirds_cost_settings(std::nullopt);
    const ThirdsCostSettings no_pitch_in = thirds_cost_settings(List{1});
    // Neither 64 (class 4) nor 57 (class 9) is in the scale {1}, yet the difference is a single
    // 1800, not one for each voice.
    EXPECT_DOUBLE_EQ(dyad_candidate_cost({64, 57}, slot, no_pitch_in) - dyad_candidate_cost({64, 57}, slot, no_scale),
                     1800);

    // Two minor thirds around 64 span a tritone: 1600 unless both move smoothly (140).
    const DyadCostInputs e = slot_at(64, {67, 61});
    const PitchPair previous{67, 61};
    const PairMotionData still{{}, {}, 64};
    // The previous pair is passed both times, so the motion data is the one difference: 1600 - 140
    // = 1460.
    EXPECT_DOUBLE_EQ(thirds_both_pair_cost({67, 61}, e, no_scale, previous) -
                         thirds_both_pair_cost({67, 61}, e, no_scale, previous, &still),
                     1460);
}

TEST(ThirdsBothPairCost, LeapCurveAndTransitions) {
    const ThirdsCostSettings s = thirds_cost_settings(std::nullopt);
    // The base rate is 0.5 a semitone. From 10 it adds 158 plus 18 for each semitone over 10, so
    // 11.5 gives 5.75 + 185. From 12 it adds 920 plus 72 for each over 11, and 12 itself takes 240
    // more, which makes an octave dearer than 13. NaN costs nothing.
    const std::vector<std::pair<double, double>> leaps = {
        {0, 0},      {1, 0.5},      {9, 4.5}, {10, 163}, {11, 181.5}, {11.5, 190.75}, {12, 920 + 72 + 6 + 240},
        {13, 920 + 2 * 72 + 6.5}, {24, 920 + 13 * 72 + 12}, {std::nan(""), 0}};
    for (const auto& [d, cost] : leaps) EXPECT_DOUBLE_EQ(thirds_leap_cost(d, s), cost) << d;

    struct Move {
        PitchPair from, to;
        double plain, strict;
    };
    // An octave in the upper voice adds 4200 in the strict cost, one in the lower voice 3200,
    // while small moves cost the same in both: 3 x 0.5 = 1.5.
    const std::vector<Move> moves = {
        {{60, 50}, {60, 50}, 0, 0},        {{60, 50}, {62, 51}, 1.5, 1.5},
        {{60, 50}, {72, 50}, 1454, 5654},  {{60, 50}, {60, 62}, 1434, 4634},
        {{60, 50}, {73, 63}, 2361, 10321},
    };
    for (const Move& m : moves) {
        EXPECT_DOUBLE_EQ(thirds_both_transition_cost(m.from, m.to, s), m.plain);
        EXPECT_DOUBLE_EQ(thirds_both_strict_transition_cost(m.from, m.to, s), m.strict);
        // Only the plain cost is checked in reverse; it must not depend on the direction of the
        // move.
        EXPECT_DOUBLE_EQ(thirds_both_transition_cost(m.to, m.from, s), m.plain);
    }
}

TEST(ThirdsBothOrderings, MotionOrdersAndTheirTies) {
    const ThirdsCostSettings s = thirds_cost_settings(std::nullopt);
    const PitchPair ref{60, 50};
    // Equal plain motion; the guarded order charges the upper octave more.
    EXPECT_TRUE(dyad_guarded_motion_less({60, 63}, {73, 50}, ref, s));
    EXPECT_FALSE(dyad_guarded_motion_less({73, 50}, {60, 63}, ref, s));
    // A pair must not come before itself, or the ordering would be no strict order.
    EXPECT_FALSE(dyad_guarded_motion_less({62, 51}, {62, 51}, ref, s));

    // Both move half a semitone from the previous pair, so the static cost decides.
    const DyadCostInputs slot = slot_at(60, {64, 57});
    const PitchPair from{64, 56.5};
    // The static costs are 22 and 22.75, as in the pair table above, so the half semitone each way
    // leaves (64, 57) first.
    EXPECT_TRUE(dyad_motion_then_cost_less({64, 57}, {64, 56}, from, slot, s));
    EXPECT_FALSE(dyad_motion_then_cost_less({64, 56}, {64, 57}, from, slot, s));

    // The pair order keeps rejected pairs, last.
    std::vector<PitchPair> pairs = {{72, 57}, {64, 57}, {60, 57}, {64, 56}};
    // The costs run 22, 22.75, about 3149 and infinity. The last pair has its upper voice on the
    // melody; it sorts to the end but stays in the list.
    stable_merge_by(pairs, [&](const PitchPair& a, const PitchPair& b) { return dyad_cost_less(a, b, slot, s); });
    EXPECT_EQ(pairs, (std::vector<PitchPair>{{64, 57}, {64, 56}, {72, 57}, {60, 57}}));
}

TEST(ThirdsBothVoiceCandidates, CandidateCostAndFilter) {
    const ThirdsCostSettings s = thirds_cost_settings(std::nullopt);
    const List chord = {0, 4, 7};
    struct Case {
        const char* name;
        bool upper, below;
        double x, current;
        std::optional<double> previous;
        double expected;
    };
    // The melody is 60. A move from 52 to 64 pays the octave leap in full, 1238. When the upper
    // voice may go below, 52 is 8 under the melody and costs nothing, while 59, a semitone under,
    // costs 431.
    const std::vector<Case> cases = {
        {"upper on its third", true, false, 64, 64, 64, 0},
        {"upper after an octave", true, false, 64, 64, 52, 920 + 72 + 6 + 240},
        {"upper on a minor third", true, false, 63, 64, 62, 15.5},
        {"upper a semitone up", true, false, 61, 64, 62, 3 + 20 + 14 + 0.5 + 260 + 1200 + 520},
        {"lower on its third", false, false, 57, 57, 55, 11},
        {"lower crowding", false, false, 58, 57, 55, 200.5},
        {"upper under, a sixth", true, true, 52, 52, std::nullopt, 0},
        {"upper under, a semitone", true, true, 59, 52, std::nullopt, 431},
    };
    for (const Case& c : cases) {
        // The chord goes in by pointer, so it has to outlive these inputs.
        ThirdsVoiceInputs v{c.upper, c.below, 60, 0, 127, c.current, c.previous, &chord};
        EXPECT_DOUBLE_EQ(thirds_both_candidate_cost(c.x, v, s), c.expected) << c.name;
    }

    List pitches = {50, 59, 60, 61, 70};
    ThirdsVoiceInputs up{true, false, 60, 50, 70, 64, std::nullopt, &chord};
    // With below not allowed only pitches over 60 pass, and the ceiling 70 is inclusive.
    filter_thirds_both_candidates(pitches, up, std::nullopt);
    EXPECT_EQ(pitches, (List{61, 70}));
    pitches = {50, 59, 60, 61, 70};
    up.below_allowed = true;
    // Now the pitches under the melody may pass too, and the scale decides: 50 is class 2 and 59
    // is class 11, while 61 and 70 fall outside it.
    filter_thirds_both_candidates(pitches, up, List{2, 11});
    EXPECT_EQ(pitches, (List{50, 59}));
}

TEST(ThirdsBothVoiceCandidates, ListsAndFallbacks) {
    const List chord = {0, 4, 7};
    const ThirdsCandidateSettings bounds{40, 28, 84, 60};
    const ThirdsCostSettings none_in = thirds_cost_settings(List{0.5});
    // No pitch fits this scale, so one fallback is returned: 76 + 4 = 80 above the melody. In the
    // next call the upper voice may go below, and the answer is 82, which is 8 under the melody of
    // 90.
    EXPECT_EQ(thirds_both_voice_candidates(bounds, none_in, true, 80, 70, 76, chord, 0, 7, false, std::nullopt, 84, true),
              (List{80}));
    EXPECT_EQ(thirds_both_voice_candidates(bounds, none_in, true, 92, 80, 90, chord, 0, 7, true, std::nullopt, 108, true),
              (List{82}));

    // The lower voice may reach a minor third under a melody of 70 over a lower ceiling of 60.
    const ThirdsCostSettings free = thirds_cost_settings(std::nullopt);
    const List lower = thirds_both_voice_candidates(bounds, free, false, 66, 74, 70, chord, 0, 7, false, 66, 84, true);
    ASSERT_FALSE(lower.empty());
    // 67 is in the chord and 3 under the melody, and it comes ahead of the current pitch 66.
    EXPECT_EQ(lower[0], 67);
    const List upper_at_top =
        thirds_both_voice_candidates(bounds, free, true, 92, 80, 100, chord, 0, 7, true, std::nullopt, 108, true);
    EXPECT_LE(upper_at_top.size(), 28u);
    for (double p : upper_at_top) EXPECT_LT(p, 100);

    // Only exact 3 and 4 are kept, in their order and with repeats; 4.5 is dropped.
    EXPECT_EQ(keep_third_intervals({3, 5, 4, 3, 4.5}), (List{3, 4, 3}));
    EXPECT_TRUE(keep_third_intervals({7, 8}).empty());
    // Melody E over C major: the compact split asks 3 above and 4 below.
    EXPECT_EQ(thirds_both_interval_list(List{0, 2, 4, 5, 7, 9, 11}, 64, chord, true), (List{3}));
    EXPECT_EQ(thirds_both_interval_list(List{0, 2, 4, 5, 7, 9, 11}, 64, chord, false), (List{4}));
}

TEST(ThirdsBothSlotWorkers, LeapFilterAndMelodyPitches) {
    std::vector<PitchPair> pairs = {{75, 55}, {76, 55}};
    // The limit is inclusive: from 64 to 75 is 11 and stays, to 76 is 12 and goes. The second call
    // does the same for the lower voice, measured from 48.
    retain_pairs_within_leap(pairs, 11, 64.0, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(pairs, (std::vector<PitchPair>{{75, 55}}));
    pairs = {{64, 60}, {64, 59}};
    retain_pairs_within_leap(pairs, 11, 64.0, std::nullopt, std::nullopt, 48.0);
    EXPECT_EQ(pairs, (std::vector<PitchPair>{{64, 59}}));

    const std::vector<Note> melody = {{60, 0, 1, std::nullopt, std::nullopt}, {62, 1, 2, std::nullopt, std::nullopt}, {64, 3, 1, std::nullopt, std::nullopt}};
    std::vector<Voice> voices = {voice_of({0, 0, 0, 0, 0})};
    voices[0].notes[3].start = 2.0;  // equally near 1 and 3: the earlier melody note
    voices[0].notes[4].start = 9.0;
    // Both slot numbers are inclusive, so 1 to 4 gives four pitches. The slot at 9.0 lies past the
    // melody's end and takes its last note, 64. A range that runs backwards is empty.
    EXPECT_EQ(melody_pitches_for_slots(melody, voices, 1, 4), (List{62, 64, 62, 64}));
    EXPECT_TRUE(melody_pitches_for_slots(melody, voices, 3, 2).empty());
}

TEST(ThirdsBothPass, KeepsRightPairsAndMendsWrongOnes) {
    // C major, melody E G E: G-C around E and B-E... the contract's own thirds.
    ThirdsFixture f({64, 67, 64});
    std::vector<Voice> voices = {voice_of({67, 71, 67}), voice_of({60, 64, 60})};
    // The pass writes into the voices, so the starting state has to be copied first.
    const std::vector<Voice> before = voices;
    final_pass_simple_harmony_3rds_2v_both(voices, 2, f.context);
    EXPECT_EQ(voices, before);

    // A voice a semitone off, another an octave away: both come back to a third.
    std::vector<Voice> off = {voice_of({68, 71, 79}), voice_of({60, 64, 60})};
    final_pass_simple_harmony_3rds_2v_both(off, 2, f.context);
    EXPECT_EQ(pitches_of(off[0]), (List{67, 71, 67}));
    EXPECT_EQ(pitches_of(off[1]), (List{60, 64, 60}));
    // Repairs may change pitches only; starts and ids must survive.
    for (std::size_t i = 0; i < off[0].notes.size(); ++i) {
        EXPECT_EQ(off[0].notes[i].start, before[0].notes[i].start);
        EXPECT_EQ(off[0].notes[i].id, before[0].notes[i].id);
    }
}

TEST(ThirdsBothPass, LeapWindowsEndOnALongLeapingLine) {
    // 256 slots with octave leaps in both voices at every second slot: the window walk runs at
    // most one write per slot and the pass ends.
    List melody, upper, lower;
    // The upper voice swings by 16 semitones between 67 and 83, the lower by 8 between 60 and 52.
    // Mending the upper voice must not push the lower one to a leap of 12 either, so both are
    // checked.
    for (int i = 0; i < 256; ++i) {
        melody.push_back(i % 2 ? 67 : 64);
        upper.push_back(i % 2 ? 83 : 67);
        lower.push_back(i % 2 ? 52 : 60);
    }
    ThirdsFixture f(melody);
    std::vector<Voice> voices = {voice_of(upper), voice_of(lower)};
    final_pass_simple_harmony_3rds_2v_both(voices, 2, f.context);
    for (std::size_t i = 1; i < 256; ++i) {
        EXPECT_LT(std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch), 12.0) << i;
        EXPECT_LT(std::fabs(voices[1].notes[i].pitch - voices[1].notes[i - 1].pitch), 12.0) << i;
    }
}

}  // namespace

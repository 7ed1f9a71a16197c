/*
 * Tests the pass that smooths how two voices above a melody move from slot to slot. The cost tests
 * build PairSlot values by hand and spell the expected sums out term by term, so a changed weight
 * shows up as a failing term. The fixture tests run the whole adapter on a jumpy pair and check
 * order, clashes and leap size against the melody. An infinite score marks a pair that may not be
 * chosen at all.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_pair_transition_costs.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills in the C major chord as pitch classes, while the melody and the current pair are full
// pitches. Tests for another chord overwrite root, third, fifth and the pitch class list together,
// so that they keep describing one chord.
PairSlot c_major_slot(double m, PitchPair current, double start = 0.0) {
    PairSlot s;
    s.root = 0.0;
    s.third = 4.0;
    s.fifth = 7.0;
    s.chord_pitch_classes = {0, 4, 7};
    s.melody_pitch = m;
    s.start = start;
    s.current_pair = current;
    return s;
}

TEST(SmoothPopPairTransitionCosts, Ceiling) {
    const PairAboveRun run;
    EXPECT_EQ(pair_above_ceiling(run, 60, std::nullopt), 84);
    EXPECT_EQ(pair_above_ceiling(run, 83, std::nullopt), 92);
    // The ceiling depends on the current pair as well as the melody: over melody 106 it is 112
    // without a pair but 108 when the pair is 109 and 111.
    EXPECT_EQ(pair_above_ceiling(run, 95, PitchPair{99, 103}), 108);
    EXPECT_EQ(pair_above_ceiling(run, 106, std::nullopt), 112);
    EXPECT_EQ(pair_above_ceiling(run, 106, PitchPair{109, 111}), 108);
    PairAboveRun scale = run;
    scale.scale = std::vector<double>{0};  // one scale pitch between 83 and 92: no room
    EXPECT_EQ(pair_above_ceiling(scale, 83, std::nullopt), 84);
}

TEST(SmoothPopPairTransitionCosts, SlotScoreWorkedExample) {
    const PairAboveRun run;
    const PairSlot slot = c_major_slot(72, {79, 84});
    // The candidate equals the current pair, so no movement is charged. 84 is exactly the ceiling
    // for melody 72 and still gets a finite score; 85 below is refused.
    EXPECT_DOUBLE_EQ(pair_slot_score(run, 79, 84, slot), 1480);
    const std::vector<PairSlot> slots{slot};
    // For a single slot with NaN as the third argument, the slot cost adds nothing to the bare
    // score.
    EXPECT_DOUBLE_EQ(pair_slot_cost(run, slots, kNaN, 0), 1480);
    // Inadmissible: a semitone over the melody, crossed voices, over the ceiling.
    EXPECT_EQ(pair_slot_score(run, 73, 79, slot), kInf);
    EXPECT_EQ(pair_slot_score(run, 84, 79, slot), kInf);
    EXPECT_EQ(pair_slot_score(run, 79, 85, slot), kInf);
    // Moving both voices by 2 adds 2 + 2.2 to the movement term.
    PairSlot moved = slot;
    moved.current_pair = {77, 82};
    // Both voices rise by 2, from 77 to 79 and from 82 to 84; the lower one is charged 1 per
    // semitone and the upper one 1.1.
    EXPECT_NEAR(pair_slot_score(run, 79, 84, moved) - pair_slot_score(run, 79, 84, slot), 4.2, 1e-9);
}

// Where parallels cost, a pair heard with the melody as another chord than planned costs as much as
// one, and so does a pair wider than an octave: the line never trades either for a parallel.
TEST(SmoothPopPairTransitionCosts, PricedLikeAParallelWhereParallelsCost) {
    PairAboveRun free;
    PairAboveRun priced;
    priced.parallel_price = 1600.0;
    struct Case {
        const char* name;
        PitchPair pair;
        double extra;
    };
    // The chord is F major over melody 65. 69 and 72 complete it, 74 brings in pitch class 2 from
    // outside it, and 69 with 84 keeps to chord tones but spans 15 semitones.
    const std::vector<Case> cases = {
        {"F major over its melody F", {69, 72}, 0.0},
        {"A and D over F: heard as D minor", {69, 74}, 1600.0},
        {"wider than an octave", {69, 84}, 1600.0},
    };
    for (const Case& c : cases) {
        PairSlot slot = c_major_slot(65, c.pair);
        slot.root = 5.0;
        slot.third = 9.0;
        slot.fifth = 0.0;
        slot.chord_pitch_classes = {5, 9, 0};
        const std::vector<PairSlot> slots{slot};
        // The two runs differ only in parallel_price, so the subtraction removes all other slot
        // costs. The slot's current pair is the tested pair itself.
        EXPECT_DOUBLE_EQ(pair_slot_cost(priced, slots, kNaN, 0) - pair_slot_cost(free, slots, kNaN, 0), c.extra)
            << c.name;
    }
}

TEST(SmoothPopPairTransitionCosts, TransitionCost) {
    const PairAboveRun run;
    std::vector<PairSlot> slots{c_major_slot(60, {64, 72}), c_major_slot(60, {64, 72})};
    EXPECT_DOUBLE_EQ(pair_transition_cost(run, slots, kNaN, kNaN, 0, 1), 0);
    slots[1].current_pair = {76, 77};
    // The lower voice leaps 12 and the upper moves 5, for a total of 1939.45. The leap's share,
    // 0.85 * 12 + 1250 + 95, is the same sum a leap of 12 adds to the candidate key in the next
    // test.
    EXPECT_DOUBLE_EQ(pair_transition_cost(run, slots, kNaN, kNaN, 0, 1), 0.85 * 12 + 1250 + 95 + 0.85 * 5 + 140 + 440);
    slots[1].current_pair = {74, 79};
    // Moves of 10 and 7 semitones total 252.45, far less than the octave leap above: the cost
    // jumps at large leaps instead of growing evenly.
    EXPECT_DOUBLE_EQ(pair_transition_cost(run, slots, kNaN, kNaN, 0, 1), 246.5 + 0.85 * 7);
    // The lower voice crossing under the melody pays 120.
    slots[1].current_pair = {58, 72};
    // The lower voice falls 6 to 58, under melody 60; the upper voice holds 72 and adds nothing,
    // which gives 125.1.
    EXPECT_DOUBLE_EQ(pair_transition_cost(run, slots, kNaN, kNaN, 0, 1), 0.85 * 6 + 120);
    // A held upper voice off the new chord over a melody step, with a chord tone within reach.
    std::vector<PairSlot> held{c_major_slot(60, {64, 72}), c_major_slot(62, {67, 72})};
    held[1].root = 7.0;
    held[1].third = 11.0;
    held[1].fifth = 2.0;
    held[1].chord_pitch_classes = {7, 11, 2};
    // 72 is pitch class 0, outside the new chord {7, 11, 2}, while 71 and 74 are chord tones
    // within 2 semitones. Holding it as the melody steps 60 to 62 therefore costs extra on top of
    // the lower voice's move of 3.
    EXPECT_DOUBLE_EQ(pair_transition_cost(run, held, kNaN, kNaN, 0, 1), 0.85 * 3 + 700 + 120);
}

TEST(SmoothPopPairTransitionCosts, CandidateKeyFilterAndPreference) {
    const std::vector<double> tones{0, 4, 7};
    const std::vector<double> intervals{4};
    // The context keeps pointers to the tone and interval lists, so these are named vectors that
    // outlive it.
    TransitionKeyContext up{60, true, 84, 84, &tones, &intervals, 64, std::nullopt};
    EXPECT_DOUBLE_EQ(pair_transition_candidate_key(64, up), 42);
    const std::vector<double> without_third{0, 7};
    // Without pitch class 4 in the chord, candidate 64 is no longer a chord tone and its key rises
    // from 42 to 226.
    EXPECT_DOUBLE_EQ(pair_transition_candidate_key(64, {60, true, 84, 84, &without_third, &intervals, 64, std::nullopt}),
                     190 + 36);
    const std::vector<double> thirteen{13};
    EXPECT_DOUBLE_EQ(pair_transition_candidate_key(73, {60, true, 84, 84, &tones, &thirteen, 73, std::nullopt}),
                     36 + 2100);
    const std::vector<double> two{2};
    EXPECT_DOUBLE_EQ(pair_transition_candidate_key(62, {60, false, 84, 84, &tones, &two, 62, std::nullopt}),
                     24 + 240 + 300);
    TransitionKeyContext other = up;
    other.other = 76;
    // Setting the other pitch to 76, 12 semitones from candidate 64, adds a full octave leap to
    // the key of 42.
    EXPECT_DOUBLE_EQ(pair_transition_candidate_key(64, other), 42 + 0.85 * 12 + 1250 + 95);

    std::vector<double> list{54, 53.5};
    filter_transition_candidates(list, 0, 100, 60, true, 70, true, 60, std::nullopt);
    // The reach below 60 is inclusive: 54, six semitones down, stays, and 53.5 is dropped.
    EXPECT_EQ(list, (std::vector<double>{54}));
    std::vector<double> clash{73, 78};
    filter_transition_candidates(clash, 0, 100, 61, false, 60, false, 60, std::nullopt);
    EXPECT_EQ(clash, (std::vector<double>{78}));

    std::vector<double> lower{69, 68, 72, 66};  // keys against m 60, p 67: 2 + 1, 4 + 1, 3 + 5, 14 + 1
    lower_voice_pitch_order(lower, 60, 67, tones);
    EXPECT_EQ(lower, (std::vector<double>{69, 68, 72, 66}));
    std::vector<double> fifth{72, 67, 53};
    lower_voice_pitch_order(fifth, 60, 65, {0, 5, 9});
    // Chord membership does not decide the order alone: 67 leads although its pitch class 7 is
    // outside {0, 5, 9}. It is 2 from the previous 65, where 72 is 7 away.
    EXPECT_EQ(fifth, (std::vector<double>{67, 72, 53}));
}

// Supplies a six-slot request that the adapter accepts, with one label per melody note; each gate
// test spoils a single field. The voices are rebuilt on every run, so the input constants are
// never changed.
struct TransitionFixture {
    std::string style = "smooth-pop-chords";
    std::string side = "above";
    std::size_t count = 2;
    std::vector<double> melody_pitches{60, 62, 64, 65, 67, 65};
    std::vector<std::string> labels{"I", "V", "I", "IV", "I", "IV"};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};

    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& pitches) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], double(k), 1.0, std::nullopt, std::nullopt});
        }
        // 67 and 60 are the highest and lowest notes of the default melody. They are literals and
        // do not follow melody_pitches, so a test with another range has to change them too.
        const AdapterBounds bounds = build_adapter_bounds(std::nullopt, 67, 60, side, style, double(count));
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.bounds = &bounds;
        ctx.tonic = 0.0;
        std::vector<SlotRecord> records;
        for (std::size_t k = 0; k < labels.size(); ++k) records.push_back(SlotRecord{double(k), labels[k], {}});
        ctx.records = records;
        ctx.params =
            SmoothPopPairAboveTransitionParams{.lower_limit = 40.0, .pair_ceiling = 84.0, .pair_high_limit = 96.0};
        std::vector<Voice> voices(pitches.size());
        for (std::size_t v = 0; v < pitches.size(); ++v) {
            for (double p : pitches[v]) voices[v].notes.push_back(Note{p, double(voices[v].notes.size()), 1.0, 0.7, "t"});
        }
        output_adapter_smooth_pop_pair_above_transition(voices, count, ctx);
        std::vector<std::vector<double>> out;
        for (const Voice& v : voices) {
            out.emplace_back();
            for (const Note& n : v.notes) out.back().push_back(n.pitch);
        }
        return out;
    }
};

// Octave leaps in both voices and a crossing at slot 3.
const std::vector<std::vector<double>> kJumpy{{64, 74, 67, 64, 72, 69}, {72, 83, 76, 81, 76, 84}};

TEST(SmoothPopPairTransition, GatesLeaveOtherRequestsAlone) {
    std::vector<TransitionFixture> fixtures(4);
    fixtures[0].side = "below";
    fixtures[1].style = "close-harmony";
    fixtures[2].count = 3;
    fixtures[3].melody_pitches.clear();
    // The default fixture must alter kJumpy to pass the next test, so an unchanged result here
    // comes from the gate.
    for (const TransitionFixture& f : fixtures) EXPECT_EQ(f.run(kJumpy), kJumpy);
}

TEST(SmoothPopPairTransition, MovesSmoothlyAboveTheMelody) {
    const TransitionFixture fixture;
    const auto out = fixture.run(kJumpy);
    for (std::size_t k = 0; k < out[0].size(); ++k) {
        const double m = fixture.melody_pitches[k];
        EXPECT_GT(out[0][k], m) << k;
        EXPECT_GT(out[1][k], out[0][k]) << k;
        // fmod keeps the sign of its first argument, so for a voice under the melody, such as 64 -
        // 65, it gives -1 and matches neither 1 nor 11. The check above for a pitch over the
        // melody is what catches that case.
        const double r = std::fmod(out[0][k] - m, 12.0);
        EXPECT_FALSE(r == 1 || r == 11) << k;
        // Slot 0 has no predecessor, and k - 1 would wrap round because k is unsigned.
        if (k > 0) {
            EXPECT_LT(std::fabs(out[0][k] - out[0][k - 1]), 12) << k;
            EXPECT_LT(std::fabs(out[1][k] - out[1][k - 1]), 12) << k;
        }
    }
    EXPECT_EQ(fixture.run(kJumpy), out);
}

}  // namespace

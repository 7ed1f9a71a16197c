/*
 * Exercises the cleanup for one voice above and one below the melody at three levels: the cost and
 * fault functions alone, the candidate lists of BothCleanup, and complete or single-pass runs over
 * real voices. Fixture supplies a C major slot and a context that the tests adjust before they
 * build a BothCleanup or call the adapter. Expected costs are written as sums of constants plus
 * the shared three-voice stack score, so a change in that score does not upset them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/basic_triads/two_voice_both_services.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::two_voice_both;
using List = std::vector<double>;

Voice voice_of(const List& pitches) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, 0.8, "n"});
    return v;
}

// The context holds pointers to this object's own melody and bounds. A copied Fixture would still
// point into the source, so build a new one for each case. Later edits to bounds are seen through
// the pointer.
struct Fixture {
    std::string style = "basic-triads";
    std::string side = "both";
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const List& melody_pitches) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.side = Side::Both;
        bounds.voice_count = 2;
        bounds.above_ceiling = 84;
        bounds.below_ceiling = 84;
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.records = std::vector<SlotRecord>{{0.0, "I", {}}};
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.lower = 36.0;
        context.params = BasicTriads2vBothParams{.upper_floor = 40.0};
    }
};

ChordReading c_major() { return ChordReading{0.0, 4.0, 7.0, {0, 4, 7}, std::string("major")}; }

// Scores the voices with the same arguments the pair cost is expected to use. An empty previous
// list stands for no motion: the voices are then compared with themselves. The input struct keeps
// addresses, so the lists have to be locals that live until the call returns.
double stack(List voices, double m, List previous = {}) {
    const List chord{0, 4, 7};
    if (previous.empty()) previous = voices;
    const StackScoreInput in{0.0, 7.0, &voices, &chord, &previous, m, false};
    return score_three_voice_stack(in).value();
}

TEST(TwoVoiceBothPairCost, Examples) {
    Fixture f({67});
    const BothCleanup e(f.context, 0, 1);
    EXPECT_DOUBLE_EQ(e.two_voice_pair_cost(71, 60, 71, 60, 67, c_major()), 1096 + stack({71, 60}, 67));
    EXPECT_DOUBLE_EQ(e.two_voice_pair_cost(72, 60, 72, 60, 67, c_major()), -64 + stack({72, 60}, 67));
    EXPECT_DOUBLE_EQ(e.two_voice_pair_cost(72, 60, 70, 60, 67, c_major()), -64 + 2.5 + stack({72, 60}, 67, {70, 60}))
        << "a move of 2 costs 2.5";
    // Under the melody: wrong side, crowding, a semitone and the order rule all pay.
    EXPECT_GT(e.two_voice_pair_cost(66, 60, 66, 60, 67, c_major()), 2400 + 1800 + 1500 + 260 + 2600 - 100);
}

// Faults compare entry by entry, the earliest difference deciding: a wins on entry 5 (0 against 1)
// although its last entry is 10 against 0. Differences as small as 5e-7 count as equal, so neither
// list beats the other.
TEST(TwoVoiceBothPairFaults, OrderAndTolerance) {
    const PairFaults a{0, 0, 0, 1, 0, 0, 10}, b{0, 0, 0, 1, 0, 1, 0};
    EXPECT_TRUE(pair_faults_better(a, b));
    EXPECT_FALSE(pair_faults_better(a, a));
    PairFaults near = a;
    near[6] += 5e-7;
    EXPECT_FALSE(pair_faults_better(a, near));
    EXPECT_FALSE(pair_faults_better(near, a));
    // A semitone to the melody outranks any total.
    EXPECT_EQ(pair_faults(68, 60, 67, 0)[0], 1);
    EXPECT_EQ(pair_faults(66, 60, 67, 5)[6], 225) << "under the melody the total carries 220";
}

TEST(TwoVoiceBothCandidates, WindowsOrderAndFallback) {
    Fixture f({67});
    f.bounds.above_ceiling = 84;
    f.context.params = BasicTriads2vBothParams{.upper_floor = 55.0};
    const BothCleanup e(f.context, 0, 1);
    // With the melody at 67 the window runs from 68 to 84. The upper floor of 55 lies below that
    // and does not bind.
    const List upper = e.collect_voice_candidates(0, 72, 67, c_major());
    EXPECT_LE(upper.size(), 14u);
    for (double x : upper) {
        EXPECT_GE(x, 68);
        EXPECT_LE(x, 84);
    }
    EXPECT_EQ(upper.front(), 72) << "a fourth above on a chord tone, without motion";

    // A ceiling of 30 lies under the fixture's lower limit of 36, so no pitch can fit.
    Fixture low({60});
    low.bounds.below_ceiling = 30;
    EXPECT_EQ(BothCleanup(low.context, 0, 1).collect_voice_candidates(1, 60, 60, c_major()), (List{60}))
        << "nothing in the window: the current pitch alone";

    Fixture high({79});
    high.bounds.above_ceiling = 81;
    high.context.params = BasicTriads2vBothParams{.upper_floor = 60.0};
    const BothCleanup h(high.context, 0, 1);
    // Dip candidates lie under the melody, between the floor of 60 and 78. The first one, 76, is a
    // chord tone 3 below the melody note 79.
    const List dip = h.collect_upper_dip_candidates(81, 79, c_major());
    ASSERT_FALSE(dip.empty());
    EXPECT_EQ(dip.front(), 76) << "dip key 5, the cheapest";
    for (double x : dip) {
        EXPECT_GE(x, 60);
        EXPECT_LE(x, 78);
    }

    f.context.scale = nullptr;
    const List diatonic{0, 2, 4, 5, 7, 9, 11};
    f.context.scale = &diatonic;
    const BothCleanup scaled(f.context, 0, 1);
    // The current pitch 58 has class 10, which is not in the list, so even staying put is ruled
    // out once a scale is set.
    for (double x : scaled.collect_voice_candidates(1, 58, 67, c_major()))
        EXPECT_TRUE(contains_value(diatonic, pitch_class(x))) << x;
}

// The first three arguments are upper, lower and melody at one position, the last three the same
// at the next. Letting the lower voice leap from 60 to 52 raises the sum from 1419 to 1946. A step
// of 1 in both voices under a held melody gives a negative cost, so callers cannot assume zero is
// the minimum.
TEST(TwoVoiceBothTransition, Examples) {
    EXPECT_DOUBLE_EQ(sequence_transition_cost(72, 60, 67, 84, 60, 69), 1084 + 110 - 6 + 121 + 110);
    EXPECT_DOUBLE_EQ(sequence_transition_cost(72, 60, 67, 84, 52, 69), 1084 + 36 + 110 + 190 + 121 + 95 + 120 + 190);
    EXPECT_DOUBLE_EQ(sequence_transition_cost(72, 60, 67, 73, 61, 67), -20);
}

TEST(TwoVoiceBothCleanup, GatesLeaveVoicesUnchanged) {
    // At the first position both voices sit a semitone from the melody note 67, and at the second
    // both lie under it, so the input is far from a settled pair.
    const std::vector<Voice> start{voice_of({68, 66}), voice_of({66, 65})};
    struct Case {
        const char* name;
        std::string style, side;
        std::size_t count;
        bool melody, slots;
        double above;
    };
    const std::vector<Case> cases{
        {"side above", "basic-triads", "above", 2, true, true, 1},
        {"side below", "basic-triads", "below", 2, true, true, 1},
        {"one voice", "basic-triads", "both", 1, true, true, 1},
        {"three voices", "basic-triads", "both", 3, true, true, 1},
        {"no melody", "basic-triads", "both", 2, false, true, 1},
        {"no chord slots", "basic-triads", "both", 2, true, false, 1},
        {"both voices below", "basic-triads", "both", 2, true, true, 0},
    };
    for (const Case& c : cases) {
        Fixture f({67, 67});
        f.style = c.style;
        set_style(f.context, f.style);
        f.side = c.side;
        set_side(f.context, f.side);
        f.bounds.above_voice_count = c.above;
        if (!c.melody) f.context.melody = nullptr;
        if (!c.slots) f.context.records = std::vector<SlotRecord>{};
        std::vector<Voice> voices = start;
        // The third voice keeps the count within the vector's size.
        if (c.count == 3) voices.push_back(voice_of({40, 40}));
        output_adapter_basic_triads_2v_both_cleanup(voices, c.count, f.context);
        EXPECT_EQ(voices[0], start[0]) << c.name;
        EXPECT_EQ(voices[1], start[1]) << c.name;
    }
}

TEST(TwoVoiceBothCleanup, SoundPairStaysAndCrowdedPairsSplitAroundTheMelody) {
    Fixture sound({67});
    std::vector<Voice> voices{voice_of({72}), voice_of({60})};
    output_adapter_basic_triads_2v_both_cleanup(voices, 2, sound.context);
    EXPECT_EQ(voices[0].notes[0].pitch, 72);
    EXPECT_EQ(voices[1].notes[0].pitch, 60);

    // Non-chord melody notes with the lower voice crowding them, crossed pairs, and a melody
    // shorter than the voices (the last positions read the nearest melody note).
    Fixture f({62, 65, 69});
    // The input mixes faults: 61 is a semitone under the melody at the first position, 64 and 65
    // are crossed at the second, and 60 and 62 are crossed under the melody at the fifth.
    std::vector<Voice> two{voice_of({67, 64, 70, 71, 60, 50}), voice_of({61, 65, 72, 68, 62})};
    output_adapter_basic_triads_2v_both_cleanup(two, 2, f.context);
    const List melody{62, 65, 69, 69, 69};
    for (std::size_t i = 0; i < 5; ++i) {
        const double m = melody[i], u = two[0].notes[i].pitch, l = two[1].notes[i].pitch;
        EXPECT_GT(u, m) << i;
        EXPECT_LT(l, m) << i;
        // The melody classes are 2, 5 and 9, none in the C major triad, so the gap of more than 2
        // is required at all five positions.
        if (!contains_value(List{0, 4, 7}, pitch_class(m))) {
            EXPECT_GT(m - l, 2) << i;
        }
    }
    EXPECT_EQ(two[0].notes[5].pitch, 50) << "beyond the shorter voice nothing changes";
}

}  // namespace

namespace {

// Pass 5 runs alone here. The lower voice at 61 is 1 under the melody and over its ceiling of 60;
// it drops to 55, a chord tone 7 under the melody and an octave below the upper voice.
TEST(TwoVoiceBothPasses, LowLowerVoiceTakesTheIntervalTargets) {
    Fixture f({62});
    f.bounds.below_ceiling = 60;
    f.context.lower = 40.0;
    f.context.params = BasicTriads2vBothParams{.upper_floor = 55.0};
    const BothCleanup e(f.context, 0, 1);
    std::vector<Voice> voices{voice_of({67}), voice_of({61})};
    const int passes[] = {5};
    run_both_cleanup_passes(voices, e, passes);
    EXPECT_EQ(voices[0].notes[0].pitch, 67);
    EXPECT_EQ(voices[1].notes[0].pitch, 55);

    std::vector<Voice> apart{voice_of({67}), voice_of({59})};
    run_both_cleanup_passes(apart, e, passes);
    EXPECT_EQ(apart[1].notes[0].pitch, 59) << "3 under the melody: untouched";
}

// Pass 6 swaps the two pitches and invents none: 55 and 57 under the melody note 60 become 57 and
// 55.
TEST(TwoVoiceBothPasses, UncrossingUnderTheMelodyOnly) {
    Fixture f({60, 60});
    const BothCleanup e(f.context, 0, 1);
    std::vector<Voice> voices{voice_of({55, 62}), voice_of({57, 64})};
    const int passes[] = {6};
    run_both_cleanup_passes(voices, e, passes);
    EXPECT_EQ(voices[0].notes[0].pitch, 57);
    EXPECT_EQ(voices[1].notes[0].pitch, 55);
    EXPECT_EQ(voices[0].notes[1].pitch, 62) << "a crossed pair above the melody stays crossed";
    EXPECT_EQ(voices[1].notes[1].pitch, 64);
}

TEST(TwoVoiceBothPasses, PairRepairKeepsSoundPairsAndCeilingBounds) {
    Fixture f({67});
    const BothCleanup e(f.context, 0, 1);
    const int passes[] = {1};
    std::vector<Voice> sound{voice_of({72}), voice_of({60})};
    run_both_cleanup_passes(sound, e, passes);
    EXPECT_EQ(sound[0].notes[0].pitch, 72);
    EXPECT_EQ(sound[1].notes[0].pitch, 60);
    // 68 is 1 above the melody. The replacement pitch is left open; it only has to differ and stay
    // above 67.
    std::vector<Voice> rub{voice_of({68}), voice_of({60})};
    run_both_cleanup_passes(rub, e, passes);
    EXPECT_NE(rub[0].notes[0].pitch, 68) << "a semitone over the melody is replaced";
    EXPECT_GT(rub[0].notes[0].pitch, 67);
}

}  // namespace

/*
 * Pins down the pass that re-chooses one harmony line below the melody. The first test fixes the
 * key that ranks a pitch and the cost of moving between two candidates, mostly as sums of separate
 * terms. The others run the pass on a voice in place, through a context that Line builds afresh at
 * each call, and check the rules of the result, that a second run changes nothing, and that a
 * wrong voice count, side or style leaves the voice as it was.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_1v_below_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_1v_below;
using List = std::vector<double>;

TEST(Close1vBelowCosts, KeyAndTransitionTerms) {
    // In the first comparison 61 and 59 both lie 3 from the voice's pitch, so that term cancels.
    // 67 - 61 = 6 is 2 away from the 8 of the minor sixth, which gives the 24 * 2 beside the flat
    // 1600.
    const std::optional<List> none;
    // A tritone under the melody against a minor sixth as far from the voice's pitch (key 24 T apart).
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(61, 67, 64, std::nullopt, std::nullopt, none) -
                         close_1v_below_candidate_key(59, 67, 62, std::nullopt, std::nullopt, none),
                     1600 + 24 * 2 - 0);
    // Over the melody: 116 at 60, 1400 at 61 (the same distances otherwise).
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(64, 60, 64, std::nullopt, std::nullopt, none), 116);
    // The interval over the melody is 4 in both calls, so the jump from 116 to 1400 comes from the
    // melody rising from 60 to 61.
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(65, 61, 65, std::nullopt, std::nullopt, none), 1400);
    // A previous pitch an octave away, with and without a melody leap.
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(52, 60, 52, 64.0, 58.0, none), 0.22 * 12 + 160);
    // The melody's own leap of 12, from 48 to 60, adds 70 to a voice that leaps with it. In the
    // next call the voice moves only 3, and the same leap earns 28 off.
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(52, 60, 52, 64.0, 48.0, none), 0.22 * 12 + 160 + 70);
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(52, 60, 52, 55.0, 48.0, none), 0.22 * 3 - 28);
    // 52 has pitch class 4, which is not in this chord; with no chord given the same pitch would
    // cost nothing.
    EXPECT_DOUBLE_EQ(close_1v_below_candidate_key(52, 60, 52, std::nullopt, std::nullopt, List{0, 5, 9}), 18);

    struct Case {
        const char* name;
        BelowCandidate from, to;
        double expected;
    };
    // The -8 rewards an interval class that is kept, taken without sign: the crossing case goes
    // from 5 over the melody to 5 under it and still earns it. In the first case the interval goes
    // from 12 to 7, so there is no reward. The -24 is for a step of 2 while the melody leaps 12,
    // and 84 is the price of the crossing.
    const std::vector<Case> cases = {
        {"an octave", {48, 0, 60, false}, {60, 0, 67, false}, 0.85 * 12 + 150},
        {"an octave with a melody leap", {48, 0, 60, false}, {60, 0, 72, false}, 0.85 * 12 + 150 + 120 - 8},
        {"a step keeping the interval class", {55, 0, 60, false}, {57, 0, 62, false}, 0.85 * 2 - 8},
        {"a crossing step against a melody leap", {55, 0, 50, true}, {57, 0, 62, false}, 0.85 * 2 - 24 + 84 - 8},
        {"a tenth", {50, 0, 70, false}, {60, 0, 70, false}, 0.85 * 10 + 60},
        {"a wide leap", {40, 0, 70, false}, {62, 0, 70, false}, 0.85 * 22 + 22 * 3 + 520},
    };
    for (const Case& c : cases) EXPECT_NEAR(close_1v_below_transition_cost(c.from, c.to), c.expected, 1e-9) << c.name;
}

struct Line {
    std::string style = "close-harmony";
    std::string side = "below";
    std::vector<Note> melody;
    std::vector<SlotToneRecord> slots;
    AdapterBounds bounds;
    List scale{0, 2, 4, 5, 7, 9, 11};

    AdapterContext context() const {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        // Melody, bounds and scale are held by pointer, so the Line has to outlive the context.
        c.melody = &melody;
        c.tones = slots;
        c.tonic = 0.0;
        c.bounds = &bounds;
        c.accessors = kSideBound;
        c.scale = &scale;
        c.params = CloseHarmony1vBelowParams{.floor = 40.0};
        return c;
    }
};

std::vector<Voice> voice_of(const List& pitches) {
    Voice v{"v", {}};
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1, 0.8, std::nullopt});
    return {v};
}

Line c_major_line(const List& melody) {
    Line l;
    for (std::size_t i = 0; i < melody.size(); ++i) l.melody.push_back(Note{melody[i], double(i), 1, 0.8, std::nullopt});
    // Each chord covers two beats: notes 0 and 1 fall under I, 2 and 3 under IV, 4 and 5 under V.
    l.slots = {{"I", {}, 0.0}, {"IV", {}, 2.0}, {"V", {}, 4.0}};
    l.bounds.below_ceiling = 84;
    l.bounds.above_ceiling = 84;
    return l;
}

TEST(Close1vBelowCleanup, RechoosesALeapingLineUnderTheMelody) {
    const Line line = c_major_line({64, 65, 67, 72, 71, 67});
    std::vector<Voice> voices = voice_of({30, 57, 43, 64, 67, 59});  // under the floor, octave leaps, crossing
    output_adapter_close_harmony_1v_below_cleanup(voices, 1, line.context());
    for (std::size_t i = 0; i < voices[0].notes.size(); ++i) {
        const double p = voices[0].notes[i].pitch, m = line.melody[i].pitch;
        EXPECT_GE(p, 40) << i;
        EXPECT_LT(p, m) << i;
        // Semitones, sevenths and tritones are barred in any octave. The remainder is a true
        // interval class only while p is under m, which is checked just before.
        const double ic = std::fmod(m - p, 12.0);
        EXPECT_TRUE(ic != 1 && ic != 6 && ic != 11) << i << ": " << p;
        if (i > 0) {
            EXPECT_LT(std::fabs(p - voices[0].notes[i - 1].pitch), 12) << i;
        }
    }
    // The answer is a resting point: a second run finds no saving of 18.
    std::vector<Voice> again = voices;
    output_adapter_close_harmony_1v_below_cleanup(again, 1, line.context());
    // Whole voices are compared, so nothing in any note may differ after the second run.
    EXPECT_EQ(again, voices);
}

TEST(Close1vBelowCleanup, GatesLeaveTheVoicesAlone) {
    Line line = c_major_line({64, 65, 67});
    const std::vector<Voice> start = voice_of({30, 57, 43});
    std::vector<Voice> two = start;
    two.push_back(start[0]);
    std::vector<Voice> v = two;
    output_adapter_close_harmony_1v_below_cleanup(v, 2, line.context());
    EXPECT_EQ(v, two) << "two voices";
    // "Below" with a capital is refused too: the side is matched by exact case.
    for (const char* side : {"above", "both", "Below"}) {
        line.side = side;
        v = start;
        output_adapter_close_harmony_1v_below_cleanup(v, 1, line.context());
        EXPECT_EQ(v, start) << side;
    }
    // The side goes back to the accepted value, so that the style alone is what stops the pass.
    line.side = "below";
    line.style = "four-part-satb";
    v = start;
    output_adapter_close_harmony_1v_below_cleanup(v, 1, line.context());
    EXPECT_EQ(v, start) << "another style";
    // Without chord slots the line is still re-chosen, from steps and melody distances alone.
    line.style = "close-harmony";
    // The context now carries an empty list of slots, and the pass has to run without any chord to
    // consult.
    line.slots.clear();
    v = start;
    output_adapter_close_harmony_1v_below_cleanup(v, 1, line.context());
    EXPECT_NE(v, start);
}

}  // namespace

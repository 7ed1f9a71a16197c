/*
 * Checks the pass that re-voices three voices as an open stack over the melody, from the price of
 * a single stack up to whole runs. The open_context helper builds a setting in which the pass
 * acts, and the run tests then vary the melody height, the side or the voice count. The pass edits
 * the voices in place, so a test either measures the gaps it leaves or compares the result with a
 * copy taken before the call.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_3v_above_open_stack.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::pitches_of;
using quartal_test::voice_of;

ContextHolder open_context(const std::vector<double>& melody, double top) {
    ContextHolder h(melody, {{0.0, "I", {}}}, 3);
    h.side = "above";
    h.bounds.side = Side::Above;
    h.bounds.above_ceiling = top;
    h.rebind();
    // The count has to be empty for the pass to act: with 3.0 in it, GateTable expects untouched
    // voices.
    h.context.above_voice_count.reset();
    return h;
}

TEST(QuartalOpenStack, TripleCost) {
    const std::vector<long long> c_major{0, 4, 7};
    EXPECT_FALSE(open_stack_triple_cost({62, 67, 72}, 60, c_major, nullptr));  // a gap of 2
    EXPECT_FALSE(open_stack_triple_cost({65, 72, 82}, 60, c_major, nullptr));  // a gap of 10
    // 64 / 69 / 76 over 60: a gap of 4 (+20), G unheard (+120), A off the chord (+60), two Es
    // (+70), the top 16 over the melody (+25 x 2).
    EXPECT_EQ(*open_stack_triple_cost({64, 69, 76}, 60, c_major, nullptr), 20.0 + 120.0 + 60.0 + 70.0 + 50.0);
    const std::vector<long long> c_scale{0, 2, 4, 5, 7, 9, 11};
    // Steps are counted from the first scale note over the given pitch: over 60 they are 62, 64
    // and 65. From 71 the count runs on into the next octave, 72, 74, 76.
    EXPECT_EQ(third_scale_step_above(60, c_scale), 65);
    EXPECT_EQ(third_scale_step_above(65, c_scale), 71);
    EXPECT_EQ(third_scale_step_above(71, c_scale), 76);
}

TEST(QuartalOpenStack, StacksOverTheMelody) {
    ContextHolder h = open_context({72, 74}, 96);
    // Notes of different voices within 0.000001 share one onset.
    std::vector<Voice> voices{voice_of({60, 60}), voice_of({61, 61}), voice_of({62, 62})};
    // This late note still has to land in the second stack. Taken as an onset of its own, it would
    // leave that stack one voice short.
    voices[2].notes[1].start = 1.0000005;
    final_pass_quartal_3v_above_open_stack(voices, 3, h.context);
    const std::vector<double> melody{72, 74};
    for (std::size_t i = 0; i < 2; ++i) {
        const double a = voices[0].notes[i].pitch, b = voices[1].notes[i].pitch, c = voices[2].notes[i].pitch;
        EXPECT_GE(a - melody[i], 3) << i;
        EXPECT_GE(b - a, 3) << i;
        EXPECT_LE(b - a, 9) << i;
        EXPECT_GE(c - b, 3) << i;
        EXPECT_LE(c, 96) << i;
    }
}

TEST(QuartalOpenStack, FallbackAtTheTopOfTheRange) {
    struct Case {
        std::string name;
        double melody;
        std::optional<std::vector<double>> expected;  // nothing: voices unchanged
    };
    // With gaps of at least 3 the lowest stack over 100 is 103, 106, 109, already past the limit
    // of 108. The fallback then adds 5, 10 and 15 to the melody without regard to that limit. Over
    // 113 the same sums end at 128, outside the MIDI range, and then none of the three voices is
    // written.
    const std::vector<Case> cases = {
        {"no room under the limit: fourths even above it", 100, std::vector<double>{105, 110, 115}},
        {"a fallback above 127 leaves the voices", 113, std::nullopt},
    };
    for (const Case& c : cases) {
        ContextHolder h = open_context({c.melody}, 108);
        std::vector<Voice> voices{voice_of({101}), voice_of({102}), voice_of({103})};
        const std::vector<Voice> before = voices;
        final_pass_quartal_3v_above_open_stack(voices, 3, h.context);
        if (!c.expected) {
            EXPECT_EQ(voices, before) << c.name;
            continue;
        }
        EXPECT_EQ((std::vector<double>{voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch}),
                  *c.expected)
            << c.name;
    }
}

TEST(QuartalOpenStack, GateTable) {
    for (const std::string& side : {std::string("both"), std::string("below")}) {
        ContextHolder h = open_context({72}, 96);
        h.side = side;
        cantor::engine::testing::set_side(h.context, h.side);
        // These pitches lie under the melody at 72, where no finished stack may be, so a run of
        // the pass would have to change them. Equality with the copy therefore shows that the gate
        // stopped it.
        std::vector<Voice> voices{voice_of({60}), voice_of({61}), voice_of({62})};
        const std::vector<Voice> before = voices;
        final_pass_quartal_3v_above_open_stack(voices, 3, h.context);
        EXPECT_EQ(voices, before) << side;
    }
    ContextHolder h = open_context({72}, 96);
    h.context.above_voice_count = 3.0;  // the three-voice gate present
    std::vector<Voice> voices{voice_of({60}), voice_of({61}), voice_of({62})};
    const std::vector<Voice> before = voices;
    final_pass_quartal_3v_above_open_stack(voices, 3, h.context);
    EXPECT_EQ(voices, before);
}

}  // namespace

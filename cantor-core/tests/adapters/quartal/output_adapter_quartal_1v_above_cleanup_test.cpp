/*
 * Checks the cleanup of a single voice above the melody: when it runs, what it must remove, and
 * how it prices a step from one note to the next. The one_above helper supplies a setting that
 * passes the gate, and GateTable then spoils one condition at a time. A line without defects has
 * to come back unchanged even though the gate is open.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_1v_above_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

ContextHolder one_above(const std::vector<double>& melody) {
    ContextHolder h(melody, {{0.0, "I", {}}}, 1);
    h.side = "above";
    cantor::engine::testing::set_side(h.context, h.side);
    h.bounds.side = Side::Above;
    h.bounds.above_ceiling = 88.0;
    h.context.params = Quartal1vAboveParams{.floor = 40.0, .threshold = 96.0};
    return h;
}

TEST(QuartalOneAbove, GateTable) {
    struct Case {
        std::string name, style, side;
        std::size_t count;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"a line of seconds over the melody is re-voiced", "quartal-voicings", "above", 1, true},
        {"other style", "gospel-choir", "above", 1, false},
        {"side below", "quartal-voicings", "below", 1, false},
        {"two voices", "quartal-voicings", "above", 2, false},
    };
    for (const Case& c : cases) {
        ContextHolder h = one_above({60, 62, 64, 62});
        h.style = c.style;
        h.side = c.side;
        h.rebind();
        // Assigned after rebind, so each case runs with these limits whatever rebind leaves in the
        // params.
        h.context.params = Quartal1vAboveParams{.floor = 40.0, .threshold = 96.0};
        // Every note lies a semitone over the melody, so an open gate must lead to a change. The
        // second voice is there for the case with a count of 2.
        std::vector<Voice> voices{voice_of({61, 63, 65, 63}), voice_of({50, 50, 50, 50})};
        const std::vector<Voice> before = voices;
        output_adapter_quartal_1v_above_cleanup(voices, c.count, h.context);
        EXPECT_EQ(voices != before, c.changes) << c.name;
        if (!c.changes) continue;
        const std::vector<double> melody{60, 62, 64, 62};
        for (std::size_t i = 0; i < 4; ++i) {
            // The remainder ignores octaves: 13 over the melody fails just as 1 does.
            const double d = voices[0].notes[i].pitch - melody[i], k = std::fmod(d, 12.0);
            EXPECT_GT(d, 0) << i;
            EXPECT_FALSE(k == 1.0 || k == 6.0 || k == 11.0) << i << " at " << d;
        }
    }
}

TEST(QuartalOneAbove, CleanLineStays) {
    ContextHolder h = one_above({60, 62, 60});
    // The distances to the melody are 7, 5 and 7, none of them rough.
    std::vector<Voice> voices{voice_of({67, 67, 67})};
    const std::vector<Voice> before = voices;
    output_adapter_quartal_1v_above_cleanup(voices, 1, h.context);
    EXPECT_EQ(voices, before);
}

TEST(QuartalOneAbove, TransitionCost) {
    // The option holds the voice's pitch first and the melody third, so this one is a fifth over
    // 60. Keeping that fifth while both rise by 2 costs 441.72, whereas holding 67 as the melody
    // rises to 62 costs 92, even with the change of side availability.
    const QuartalNoteOption a{67, 0, 60, true};
    EXPECT_DOUBLE_EQ(quartal_1v_above_transition_cost(a, {79, 0, 60, true}),
                     0.86 * 12 + 190.0 + 20.0 + 180.0 + 70.0 + 10.0 * 5);
    // Parallel to the melody: same interval, same step.
    EXPECT_DOUBLE_EQ(quartal_1v_above_transition_cost(a, {69, 0, 62, true}), 0.86 * 2 + 160.0 + 280.0);
    // A change of side availability and a small interval change.
    EXPECT_DOUBLE_EQ(quartal_1v_above_transition_cost(a, {67, 0, 62, false}), 110.0 - 18.0);
}

}  // namespace

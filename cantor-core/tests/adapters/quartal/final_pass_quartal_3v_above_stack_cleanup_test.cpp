/*
 * Checks when the pass that cleans up two voices stacked above the melody runs, and what it leaves
 * behind. Both tests start from the same unison, a defect the pass must repair, so unchanged
 * voices mean that it declined to act. The gate depends on the side, the number of voices above
 * and the total count; the chord at each position decides whether there is anything to build from.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

// Two upper voices at a unison over the melody, voice 2 under it.
std::vector<Voice> unison_stack() { return {voice_of({67, 67}), voice_of({67, 67}), voice_of({48, 48})}; }

TEST(QuartalThreeAboveStack, GateTable) {
    struct Case {
        std::string name, side;
        std::optional<double> above;
        std::size_t count;
        bool runs;
    };
    // The number above has to be exactly 2: 2.5 is not rounded down, and an absent count on side
    // above is taken as 3. Side both works as well as above, but side below stays out even with a
    // count of 2.
    const std::vector<Case> cases = {
        {"above without a count: the effective count is 3", "above", std::nullopt, 3, false},
        {"both with two above", "both", 2.0, 3, true},
        {"above with two above", "above", 2.0, 3, true},
        {"both with 2.5 above", "both", 2.5, 3, false},
        {"both with one above", "both", 1.0, 3, false},
        {"two voices", "both", 2.0, 2, false},
        {"side below", "below", 2.0, 3, false},
    };
    for (const Case& c : cases) {
        ContextHolder h({60, 62}, {{0.0, "I", {}}}, 3);
        h.side = c.side;
        h.rebind();
        h.context.above_voice_count = c.above;
        h.bounds.above_voice_count = 2.0;
        h.bounds.above_ceiling = 84.0;
        h.context.pivot = 2.0;
        std::vector<Voice> voices = unison_stack();
        const std::vector<Voice> before = voices;
        final_pass_quartal_3v_above_stack_cleanup(voices, c.count, h.context);
        EXPECT_EQ(voices != before, c.runs) << c.name;
        EXPECT_EQ(voices[2], before[2]) << c.name << ": voice 2 is only a reference";
        if (!c.runs) continue;
        for (std::size_t i = 0; i < 2; ++i) {
            const double a = voices[0].notes[i].pitch, b = voices[1].notes[i].pitch;
            EXPECT_LT(a, b) << c.name;
            // The interval is tested only up to 8 semitones, so a semitone or a tritone fails here
            // while a wider 11 or 13 is accepted.
            const double r = std::fmod(b - a, 12.0);
            EXPECT_FALSE(b - a <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) << c.name;
        }
    }
}

TEST(QuartalThreeAboveStack, PositionsWithoutANumeralChordAreSkipped) {
    // The unreadable numeral covers beats 0 to 5 and both notes start before the readable one
    // takes over, so the unison stays.
    ContextHolder h({60, 62}, {{0.0, "zz", {}}, {5.0, "I", {}}}, 3);
    h.context.above_voice_count = 2.0;
    h.bounds.above_voice_count = 2.0;
    h.context.pivot = 2.0;
    std::vector<Voice> voices = unison_stack();
    const std::vector<Voice> before = voices;
    final_pass_quartal_3v_above_stack_cleanup(voices, 3, h.context);
    EXPECT_EQ(voices, before);
}

}  // namespace

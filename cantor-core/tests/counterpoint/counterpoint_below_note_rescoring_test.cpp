/*
 * Checks the below-the-melody scorer at two levels. The first test compares exact scores for
 * single pitches, and the second runs the whole pass on a one-note voice and reads the pitch back.
 * That pass edits the voices in place and reaches the melody and scale through pointers in the
 * context, so both locals must outlive the call.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_below_note_rescoring.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

TEST(CounterpointBelowNoteRescoring, CandidateScores) {
    struct Case {
        const char* name;
        CounterpointBelowScoring in;
        double x;
        double expected;
    };
    // Rows differ from a base by one term: chord tone 3 matches 63 (63 mod 12 = 3) and adds 6 to
    // 100, while three earlier 63s take off 16. The parallel row moves 67 over 60 to 69 over 62, a
    // fifth each time.
    const std::vector<Case> cases = {
        {"minor sixth below", {72, {}, {}, {}, {}}, 63, 100},
        {"chord tone bonus", {72, {3}, {}, {}, {}}, 63, 106},
        {"tritone", {72, {}, {}, {}, {}}, 66, -70},
        {"parallel fifths", {69, {}, 60, 67, {}}, 62, 20},
        {"oblique hold", {69, {}, 60, 67, {}}, 60, 112},
        {"contrary step", {69, {}, 60, 67, {}}, 59, -15},
        {"three repeats", {72, {}, {}, {}, {63, 63, 63}}, 63, 84},
    };
    for (const auto& c : cases) EXPECT_EQ(counterpoint_below_candidate_score(c.in, c.x), c.expected) << c.name;
}

TEST(CounterpointBelowNoteRescoring, ReplacesAnOutOfRangeNoteAndNeedsAScale) {
    const std::string style = "counterpoint", side = "below";
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}};
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.melody = &melody;
    ctx.scale = &scale;
    // Pitch 80 lies above the upper bound of 71, which forces a replacement.
    ctx.lower = 40;
    ctx.upper = 71;
    ctx.labels = std::vector<SlotLabel>{};
    std::vector<Voice> voices{Voice{"harmony-1", {Note{80, 0, 1, std::nullopt, std::nullopt}}}};
    counterpoint_below_note_rescoring(voices, 1, ctx);
    EXPECT_EQ(voices[0].notes[0].pitch, 45);  // the first a minor third or sixth under 72 (b = 3)

    const std::vector<double> empty;
    ctx.scale = &empty;
    // The first call left 45 here, so 80 is put back to show that an empty scale leaves even an
    // out-of-range note alone.
    voices[0].notes[0].pitch = 80;
    counterpoint_below_note_rescoring(voices, 1, ctx);
    EXPECT_EQ(voices[0].notes[0].pitch, 80);
}

}  // namespace

/*
 * Feeds short hand-written lines to the clean-up for one voice above the melody and compares the
 * resulting pitches exactly. Most cases go through a helper that builds voices, melody, bounds and
 * context from a small settings struct, runs the adapter once and returns bare pitches, so no
 * state passes from one case to the next. The last test skips the adapter and calls the candidate
 * generator directly, because a list's order and limits cannot be read from the final pitch.
 * Expected values assume a C major chord from time 0 and a C major scale.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

struct Call {
    std::string style = "basic-triads";
    std::string side = "above";
    std::vector<double> melody{60};
};

// The result holds one pitch list per voice, in voice order, so a test can compare a whole outcome
// with one equality. An empty c.melody still gives the context a non-null pointer, to an empty
// list.
std::vector<std::vector<double>> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    std::vector<Note> melody;
    for (std::size_t i = 0; i < c.melody.size(); ++i) melody.push_back(note(c.melody[i], static_cast<double>(i)));
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    AdapterBounds bounds;
    bounds.side = parse_side(c.side);
    bounds.above_ceiling = 84;
    AdapterContext ctx;
    ctx.tonic = 0;
    ctx.tones = std::vector<SlotToneRecord>{{"I", {0, 4, 7}, 0}};
    // The context keeps the addresses of bounds, melody and scale, so these locals have to stay
    // alive until the adapter call returns.
    ctx.bounds = &bounds;
    set_style(ctx, c.style);
    set_side(ctx, c.side);
    ctx.melody = &melody;
    ctx.scale = &scale;
    ctx.params = BasicTriads1vAboveParams{.floor = 40.0, .high_base = 96.0};
    output_adapter_basic_triads_1v_above_cleanup(voices, voices.size(), ctx);
    std::vector<std::vector<double>> out;
    for (const Voice& v : voices) {
        out.emplace_back();
        for (const Note& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
}

using Lines = std::vector<std::vector<double>>;

TEST(BasicTriadsSingleAboveCleanup, ReconsideredNotesMoveToTheBestChordToneAbove) {
    Call c;
    Call high;
    high.melody = {72};
    Call held;
    held.melody = {72, 72, 72};
    struct Case {
        std::string name;
        Call call;
        Lines voices, expected;
    };
    // Being off the chord is not enough to move a note: 70 over 60 is 10 semitones, outside C E G
    // and outside the scale, yet it stays, while 66 at 6 semitones goes to 64. In the held case
    // the middle note's neighbours at 52 reach no higher than 64 within an octave, still under the
    // melody at 72.
    const std::vector<Case> cases = {
        {"a chord tone a third above stays", c, {{64}}, {{64}}},
        {"a minor seventh above stays", c, {{70}}, {{70}}},
        {"a tritone above moves to the third", c, {{66}}, {{64}}},
        {"14 above comes down", c, {{74}}, {{64}}},
        {"on the melody", c, {{60}}, {{64}}},
        {"a lone note under the melody is always reconsidered", high, {{64}}, {{76}}},
        {"chord tones under the melody, no pitch above within an octave of the neighbours: held", held,
         {{52, 64, 52}}, {{52, 64, 52}}},
    };
    for (const Case& k : cases) EXPECT_EQ(run(k.call, k.voices), k.expected) << k.name;
}

TEST(BasicTriadsSingleAboveCleanup, GatesLeaveTheVoicesUntouched) {
    Call other_style;
    other_style.style = "close-harmony";
    Call below;
    below.side = "below";
    Call no_melody;
    no_melody.melody = {};
    for (const Call& c : {other_style, below, no_melody}) EXPECT_EQ(run(c, {{60}}), (Lines{{60}}));
    // The helper passes voices.size() as the count, so adding a second line is what trips this
    // gate.
    EXPECT_EQ(run(Call{}, {{60}, {60}}), (Lines{{60}, {60}})) << "two voices";
}

TEST(BasicTriadsSingleAboveCleanup, CandidatesStayAboveTheMelodyInRangeAndScale) {
    // This local hides the helper run() for the rest of the test. Apart from the scale it keeps
    // its default values.
    BasicTriadsAboveRun run;
    run.scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    const std::optional<std::vector<double>> chord = std::vector<double>{0, 4, 7};
    const auto list = basic_triads_1v_above_candidates(run, 66, 60, chord, false);
    ASSERT_FALSE(list.empty());
    EXPECT_LE(list.size(), 18u);
    for (double x : list) {
        EXPECT_GT(x, 60);
        EXPECT_LE(x, 84);
    }
    // 67 is 1 away from 66 and a fifth over 60. The first test sends the same 66 to 64, so the
    // head of this list is not yet the final choice.
    EXPECT_EQ(list.front(), 67) << "the nearest pitch at a good interval ranks first; the cost then prefers the third";
    EXPECT_EQ(basic_triads_1v_above_candidates(run, 50, 100, chord, false), (std::vector<double>{50}))
        << "nothing above the melody under the ceiling: the note itself";
}

}  // namespace

/*
 * Checks the pass that shifts a harmony note when it rubs against the melody note it is paired
 * with. A Call holds the settings of one run; run turns them into bounds and a context, lets the
 * pass edit its own copy of the voices and returns that copy, and one does the same for a single
 * note.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/output_adapter_melody_clash_guard.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

struct Call {
    std::string style = "basic-triads";
    std::string side = "below";
    std::optional<double> above;
    std::vector<Note> melody{note(72, 0)};
};

std::vector<Voice> run(const Call& c, std::vector<Voice> voices) {
    AdapterBounds bounds;
    bounds.side = parse_side(c.side);
    bounds.above_voice_count = c.above;
    bounds.voice_count = static_cast<double>(voices.size());
    bounds.below_ceiling = 84;
    bounds.above_ceiling = 96;
    AdapterContext ctx;
    ctx.bounds = &bounds;
    cantor::engine::testing::set_style(ctx, c.style);
    cantor::engine::testing::set_side(ctx, c.side);
    // The context points into the caller's Call, which has to stay alive until the pass returns.
    ctx.melody = &c.melody;
    ctx.pivot = -1;
    ctx.lower = 28;
    ctx.params = MelodyClashGuardParams{.common_floor = 40};
    output_adapter_melody_clash_guard(voices, voices.size(), ctx);
    return voices;
}

double one(const Call& c, double pitch) { return run(c, voices_at({{pitch}}))[0].notes[0].pitch; }

TEST(MelodyClashGuard, MovesRubsAgainstTheMelodyByTheSmallestStepOnItsSide) {
    Call below;
    Call above;
    above.side = "above";
    Call pop;
    pop.style = "smooth-pop-chords";
    struct Case {
        std::string name;
        const Call* call;
        double pitch, expected;
    };
    // The melody is 72. From 61, eleven semitones under, both 60 and 62 are one step away and the
    // downward one is taken; 59 likewise goes to 58. In smooth-pop 71 passes over 70, a whole tone
    // under, and lands on 69.
    const std::vector<Case> cases = {
        {"major seventh under moves down to the octave", &below, 61, 60},
        {"minor ninth under moves", &below, 59, 58},
        {"tritone stays", &below, 66, 66},
        {"whole tone stays outside smooth-pop", &below, 70, 70},
        {"a voice above never moves to the melody", &above, 73, 74},
        {"smooth-pop: a whole tone under moves, and not onto another whole tone", &pop, 70, 69},
        {"smooth-pop: a semitone under skips the whole-tone step", &pop, 71, 69},
        {"smooth-pop: a ninth away stays", &pop, 58, 58},
    };
    for (const Case& c : cases) EXPECT_EQ(one(*c.call, c.pitch), c.expected) << c.name;
}

TEST(MelodyClashGuard, OtherVoicesAndTheMelodyNoteItMeets) {
    Call below;
    // Against 71, the note at 60 is eleven under. Going down to 59 would put it a whole tone over
    // the 57, so it goes up to 61.
    below.melody = {note(71, 0)};
    EXPECT_EQ(run(below, voices_at({{60}, {57}}))[0].notes[0].pitch, 61)
        << "a whole tone over a voice at 57 on the same side is refused";
    Call split = below;
    split.side = "both";
    split.above = 1;
    auto crossed = voices_at({{57}, {60}});
    EXPECT_EQ(run(split, crossed)[1].notes[0].pitch, 59) << "the voice at 57 is above the melody: no crowding";

    Call late;
    late.melody = {note(72, 0), note(60, 4)};
    std::vector<Voice> voices{{"v", {note(50, 0), note(52, 1), note(61, 4.2)}}};
    // Note 2 has no melody note of the same index, so its start of 4.2 pairs it with the 60 at
    // beat 4. Pairing with the 72 would have given 60 instead of 58.
    EXPECT_EQ(run(late, voices)[0].notes[2].pitch, 58) << "past the melody's end the nearest start pairs";
}

TEST(MelodyClashGuard, OtherStylesAndMissingInputsLeaveTheVoices) {
    for (const std::string style : {"simple-harmony-3rds", "close-harmony", "pedal-bass"}) {
        Call c;
        c.style = style;
        // Under the default basic-triads the same 61 moves to 60, so staying put shows that the
        // style is what stops the pass.
        EXPECT_EQ(one(c, 61), 61) << style;
    }
    Call no_melody;
    no_melody.melody = {};
    EXPECT_EQ(one(no_melody, 61), 61);
}

}  // namespace

/*
 * Sends a two-voice texture through the quartal style pass and checks which repeats of one pitch
 * in the second voice get changed. run_breaker builds the voices, the bounds and the context, lets
 * the pass edit the voices in place and hands back the second voice's pitches, so the tests
 * compare plain pitch lists.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/quartal_repeated_note_breaker.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

std::vector<double> run_breaker(std::vector<double> second, const std::string& style = "quartal-voicings",
                                std::size_t count = 2) {
    const std::string side = "above";
    std::vector<Note> melody;
    Voice first{"harmony-1", {}}, other{"harmony-2", {}};
    for (std::size_t i = 0; i < second.size(); ++i) {
        const double t = static_cast<double>(i);
        melody.push_back(Note{60, t, 1, std::nullopt, std::nullopt});
        first.notes.push_back(Note{64, t, 1, std::nullopt, std::nullopt});
        other.notes.push_back(Note{second[i], t, 1, std::nullopt, std::nullopt});
    }
    const AdapterBounds bounds = build_adapter_bounds({}, 60, 60, side, style, static_cast<double>(count));
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    // The context holds bare pointers to these locals, so they have to outlive the adapter call
    // below.
    ctx.melody = &melody;
    ctx.bounds = &bounds;
    ctx.tonic = 0;
    ctx.records = std::vector<SlotRecord>{SlotRecord{0.0, "I", {0, 4, 7}}};
    ctx.pivot_count = 0;
    ctx.params = QuartalFloorParams{.floor = 40};
    std::vector<Voice> voices{first, other};
    quartal_style_adapter(voices, count, ctx);
    std::vector<double> out;
    for (const Note& n : voices[1].notes) out.push_back(n.pitch);
    return out;
}

TEST(QuartalRepeatedNoteBreaker, ChangesEverySecondNoteFromTheThird) {
    // Melody 60 and first voice 64 under I: a changed note is a sixth above the melody, above 64.
    const auto three = run_breaker({67, 67, 67});
    EXPECT_EQ(three[0], 67);
    EXPECT_EQ(three[1], 67);
    EXPECT_NE(three[2], 67);
    const auto five = run_breaker({67, 67, 67, 67, 67});
    EXPECT_EQ(five[3], 67);
    EXPECT_NE(five[2], 67);
    EXPECT_NE(five[4], 67);
    for (double p : {five[2], five[4]}) {
        // std::fmod keeps the sign of p - 60, so a pitch under the melody gives zero or less and
        // fails: 68 gives 8 and 69 gives 9, but 57 gives -3.
        const double d = std::fmod(p - 60, 12.0);
        EXPECT_TRUE(d == 8 || d == 9) << p;
        EXPECT_GT(p, 64);
    }
}

TEST(QuartalRepeatedNoteBreaker, ShortRunsAndOtherRequestsStay) {
    // The 65 splits the line into two runs of two, and neither has a third note to change.
    EXPECT_EQ(run_breaker({67, 67, 65, 67, 67}), (std::vector<double>{67, 67, 65, 67, 67}));
    EXPECT_EQ(run_breaker({67, 67, 67}, "close-harmony"), (std::vector<double>{67, 67, 67}));
}

}  // namespace

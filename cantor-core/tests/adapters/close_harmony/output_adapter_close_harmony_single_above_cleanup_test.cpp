/*
 * Checks the cleanup of a lone voice over the melody, from whole runs down to the sums behind
 * them. A note the pass finds wanting is weighed against ranked candidates and takes the cheapest;
 * other notes stay put. The last test spells out the ranking key and the cost term by term, so a
 * changed weight shows up there even when the chosen pitch stays the same.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/output_adapter_close_harmony_single_above_cleanup.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

struct Call {
    std::string style = "close-harmony";
    std::string side = "above";
    double melody = 60;
    std::optional<std::vector<double>> scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
};

std::vector<double> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    const std::vector<Note> melody{note(c.melody, 0)};
    AdapterBounds bounds;
    bounds.side = parse_side(c.side);
    bounds.above_ceiling = 84;
    AdapterContext ctx;
    ctx.tonic = 0;
    ctx.labels = std::vector<SlotLabel>{{"I", 0}};
    ctx.bounds = &bounds;
    set_style(ctx, c.style);
    set_side(ctx, c.side);
    ctx.melody = &melody;
    // Keeps a missing scale (null) apart from an empty one, which is passed on as a list without
    // entries.
    ctx.scale = c.scale ? &*c.scale : nullptr;
    ctx.params = CloseHarmonySingleAboveParams{.floor = 40.0};
    output_adapter_close_harmony_single_above_cleanup(voices, voices.size(), ctx);
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(CloseHarmonySingleAboveCleanup, ReconsideredNotesTakeTheCheapestRankedPitch) {
    Call c;
    Call high;
    // Only 84 - 78 = 6 semitones remain to the ceiling, so 92 is left alone although it is 14 over
    // the melody, the same distance that brings 74 down over a melody of 60.
    high.melody = 78;
    Call empty_scale;
    empty_scale.scale = std::vector<double>{};
    struct Case {
        std::string name;
        Call call;
        double pitch, expected;
    };
    const std::vector<Case> cases = {
        {"a major third above stays", c, 64, 64},
        {"14 above a melody well under the ceiling comes down to the chord's third", c, 74, 64},
        {"14 above a melody within 6 of the ceiling stays", high, 92, 92},
        {"on the melody", c, 60, 64},
        {"a tritone above", c, 66, 64},
        {"an empty scale leaves only the note itself", empty_scale, 60, 60},
    };
    for (const Case& k : cases) EXPECT_EQ(run(k.call, {{k.pitch}})[0], k.expected) << k.name;
}

TEST(CloseHarmonySingleAboveCleanup, GatesLeaveTheVoicesUntouched) {
    Call other_style;
    other_style.style = "basic-triads";
    Call below;
    below.side = "below";
    EXPECT_EQ(run(other_style, {{60}}), (std::vector<double>{60}));
    EXPECT_EQ(run(below, {{60}}), (std::vector<double>{60}));
    // The count passed is the number of lines, so a second voice stops the pass even though both
    // notes sit on the melody.
    EXPECT_EQ(run(Call{}, {{60}, {60}}), (std::vector<double>{60, 60})) << "two voices";
}

TEST(CloseHarmonySingleAboveCleanup, KeyAndCostTerms) {
    const std::optional<std::vector<double>> none;
    const std::optional<std::vector<double>> major = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    const std::optional<std::vector<double>> triad = std::vector<double>{0, 4, 7};
    // 60 is 3 semitones short of the nearest third over the melody, hence 24 * 3; the two flat
    // charges bring the key to 1592.
    EXPECT_DOUBLE_EQ(single_above_path_candidate_order({60, false, 60, none}, 60), 24 * 3 + 1200 + 320)
        << "on the melody";
    // 64 is a major third over 60, so the distance term vanishes and only the 18 for the empty
    // tone list is left.
    EXPECT_DOUBLE_EQ(single_above_path_candidate_order({60, false, 64, std::vector<double>{}}, 64), 24 * 0 + 18)
        << "a listed chord without tones";
    // Moving from 64 to 61 is 3 semitones at 1.1 each, and 61 is 2 short of a minor third over 60
    // at 28 each. With the flat charges the total is 5199.3.
    EXPECT_DOUBLE_EQ(close_harmony_single_above_cost(major, 61, 64, 60, false, triad),
                     1.1 * 3 + 28 * 2 + 1600 + 20 + 1600 + 520 + 1400)
        << "a semitone above, off the scale and the chord";
    // The note does not move, so no 1.1 term appears. The last term is 86 - 83 = 3 semitones at 6
    // each, and the sum is 346.
    EXPECT_DOUBLE_EQ(close_harmony_single_above_cost(none, 86, 86, 70, false, none), 28 * 7 + 6 * 22 + 3 * 6)
        << "far above a melody that is not high, over 83";
}

}  // namespace

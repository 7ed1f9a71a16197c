/*
 * Checks the pass that moves out-of-key notes to an in-key fourth or fifth on the same side of the
 * melody, and that turns some octaves into fourths. Call holds the inputs with C major defaults,
 * and run builds the context, applies the pass and returns bare pitches, so a case reads as lines
 * in and lines out.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/bass/output_adapter_power_chords_scale_repair.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

// The defaults describe a call that gets through the gates, so a test changes just the field it is
// about.
struct Call {
    std::string style = "simple-harmony-octaves-fifths";
    std::vector<double> melody{60};
    std::optional<std::vector<double>> scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    double floor = 28;
};

std::vector<std::vector<double>> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    std::vector<Note> melody;
    for (std::size_t i = 0; i < c.melody.size(); ++i) melody.push_back(note(c.melody[i], static_cast<double>(i)));
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, c.style);
    ctx.melody = &melody;
    // An absent scale becomes a null pointer, while an empty one stays a valid pointer to no
    // classes. The gate test covers both. The pointer refers into the Call, which outlives the
    // adapter call.
    ctx.scale = c.scale ? &*c.scale : nullptr;
    ctx.lower = c.floor;
    output_adapter_power_chords_scale_repair(voices, voices.size(), ctx);
    std::vector<std::vector<double>> out;
    for (const Voice& v : voices) {
        out.emplace_back();
        for (const Note& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
}

using Lines = std::vector<std::vector<double>>;

TEST(PowerChordsScaleRepair, OutOfScaleNotesTakeAnInKeyPerfectPartnerOnTheirSide) {
    Call c;
    Call low;
    low.melody = {40};
    low.floor = 30;
    Call lower_floor = low;
    lower_floor.floor = 36;
    Call outside;
    outside.melody = {61};
    struct Case {
        std::string name;
        Call call;
        Lines voices, expected;
    };
    // Trace of the third case: 56 is nearer to 60 and moves to 55. For 54 both 53 and 55 are 1
    // away, and 55 would win as nearer the melody, but it is taken, so 53 remains.
    const std::vector<Case> cases = {
        {"a semitone above moves to the nearest fourth", c, {{61}}, {{65}}},
        {"equally near fourth and fifth: the one nearer the melody", c, {{66}}, {{65}}},
        {"the note nearer the melody moves first and the second may not take its pitch", c, {{54}, {56}},
         {{53}, {55}}},
        {"a note on the melody is on neither side", c, {{60}}, {{60}}},
        {"a melody note outside the scale leaves its index", outside, {{62}}, {{62}}},
        {"a floor of 30 still keeps 35", low, {{37}}, {{35}}},
        {"with nothing in range the note stays", lower_floor, {{37}}, {{37}}},
    };
    for (const Case& k : cases) EXPECT_EQ(run(k.call, k.voices), k.expected) << k.name;
}

TEST(PowerChordsScaleRepair, AnOctaveAmongFifthsTakesTheFourthWhenTheFifthIsOutOfKey) {
    Call c;
    c.melody = {60, 71, 60};
    // 83 is the octave over 71. The fifth, 78, has class 6 and is out of key, while the fourth,
    // 76, has class 4 and is in key. Both neighbours sit on fifths over 60, which the last check
    // removes by using 64.
    EXPECT_EQ(run(c, {{67, 83, 67}}), (Lines{{67, 76, 67}}));
    EXPECT_EQ(run(c, {{67, 83, 67}, {52, 76, 52}}), (Lines{{67, 83, 67}, {52, 76, 52}}))
        << "the other voice already sounds the fourth";
    EXPECT_EQ(run(c, {{64, 83, 64}}), (Lines{{64, 83, 64}})) << "no neighbour on a fifth";
}

TEST(PowerChordsScaleRepair, GatesLeaveTheVoicesUntouched) {
    Call sixths;
    sixths.style = "simple-harmony-6ths";
    Call no_scale;
    no_scale.scale.reset();
    Call empty_scale;
    empty_scale.scale = std::vector<double>{};
    // 61 would move to 65 if a gate let the call through, so an unchanged 61 proves the early
    // return.
    for (const Call& c : {sixths, no_scale, empty_scale}) EXPECT_EQ(run(c, {{61}}), (Lines{{61}}));
    EXPECT_EQ(run(Call{}, {{61}, {61}, {61}}), (Lines{{61}, {61}, {61}})) << "three voices";
}

}  // namespace

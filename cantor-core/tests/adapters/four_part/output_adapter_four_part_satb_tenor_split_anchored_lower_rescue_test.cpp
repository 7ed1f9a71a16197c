/*
 * Tests a rescue for a tenor melody lying between one upper and one lower voice. When both voices
 * move in parallel octaves or fifths, the lower voice repeats its previous pitch, provided that
 * pitch fits the new position. The table covers the musical conditions, the gate test the request
 * fields, and the last test the left-to-right dependence between positions. Only pitches of the
 * lower voice are rewritten.
 */
#include "engine/adapters/four_part/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "four_part_fixture.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

using four_part_test::line;

// The context of a tenor melody with one voice on each side.
AdapterContext tenor_split(const std::string& style, const std::string& side, const std::vector<Note>& melody,
                           const OptionalPitchClassLists& tones) {
    // The context keeps plain pointers to the melody and the chord tones, so the caller's objects
    // must outlive it. Callers therefore hold them, and the style and side texts, in named locals
    // rather than passing temporaries. The above count stays unset, which acts as one.
    AdapterContext ctx;
    set_style(ctx, style);
    set_side(ctx, side);
    ctx.melody = &melody;
    ctx.role_text = "tenor";
    ctx.pitch_classes_by_position = &tones;
    return ctx;
}

struct RescueCase {
    std::string name;
    std::vector<double> upper, lower, melody;
    std::vector<double> second_chord;  // chord tones of the second position
    double expected_second_lower;
};

TEST(TenorSplitAnchoredLowerRescue, HoldsTheLowerVoiceOutOfParallels) {
    // From the fifth case on, the voices do move in parallel octaves and one condition forbids the
    // hold. 48 is class 0, absent from {2, 7}; 66 over 48 is 18 semitones, a tritone plus an
    // octave; a held 60 would meet the melody at 60; and an upper voice at 62 is not above a
    // melody at 62. In the third case 12 semitones become 19, but the voices move in opposite
    // directions.
    const std::vector<RescueCase> cases = {
        {"parallel octaves: lower holds 48", {60, 62}, {48, 50}, {55, 55}, {0, 2, 7}, 48},
        {"parallel fifths: lower holds 53", {60, 62}, {53, 55}, {57, 57}, {2, 5, 9}, 53},
        {"contrary motion is left", {60, 62}, {48, 43}, {55, 55}, {0, 7}, 43},
        {"parallel fourths are left", {60, 62}, {55, 57}, {58, 58}, {7, 9}, 57},
        {"held pitch outside the chord", {60, 62}, {48, 50}, {55, 55}, {2, 7}, 50},
        {"held pitch a tritone from the upper voice", {60, 66}, {48, 54}, {55, 55}, {0, 6}, 54},
        {"held pitch at the melody", {72, 74}, {60, 62}, {60, 60}, {0, 2}, 62},
        {"melody not under the upper voice", {60, 62}, {48, 50}, {62, 62}, {0, 2}, 50},
    };
    for (const RescueCase& c : cases) {
        std::vector<Voice> voices = {line(c.upper), line(c.lower)};
        const std::vector<Note> melody = line(c.melody).notes;
        const std::string style = "four-part-satb", side = "both";
        const OptionalPitchClassLists tones = {std::vector<double>{0}, c.second_chord};
        output_adapter_four_part_satb_tenor_split_anchored_lower_rescue(voices, 2, tenor_split(style, side, melody, tones));
        EXPECT_EQ(voices[1].notes[1].pitch, c.expected_second_lower) << c.name;
        EXPECT_EQ(voices[0].notes[1].pitch, c.upper[1]) << c.name << ": the upper voice never moves";
    }
}

TEST(TenorSplitAnchoredLowerRescue, GatesLeaveTheVoicesAlone) {
    // These strings are named because the gate table stores their addresses and the context is
    // filled from them on each round.
    const std::string style = "four-part-satb", other_style = "basic-triads", both = "both", above = "above";
    const std::vector<Note> melody = line({55, 55}).notes;
    const OptionalPitchClassLists tones = {std::vector<double>{0}, std::vector<double>{0, 2}};
    struct Gate {
        std::string name;
        const std::string* style;
        const std::string* side;
        std::optional<std::string_view> role;
        std::optional<double> above_count;
        bool changes;
    };
    // Each gate runs on the same parallel octaves, 60/48 to 62/50 with the melody at 55. An open
    // gate gives 48 and a closed one leaves 50, so the result depends on the request fields alone.
    const std::vector<Gate> gates = {
        {"absent above count acts as one", &style, &both, "tenor", std::nullopt, true},
        {"above count one", &style, &both, "tenor", 1.0, true},
        {"above count two", &style, &both, "tenor", 2.0, false},
        {"alto melody", &style, &both, "alto", std::nullopt, false},
        {"side above", &style, &above, "tenor", std::nullopt, false},
        {"another style", &other_style, &both, "tenor", std::nullopt, false},
        {"role text differs in case", &style, &both, "Tenor", std::nullopt, false},
    };
    for (const Gate& g : gates) {
        std::vector<Voice> voices = {line({60, 62}), line({48, 50})};
        AdapterContext ctx;
        if (g.style) set_style(ctx, *g.style);
        if (g.side) set_side(ctx, *g.side);
        ctx.melody = &melody;
        ctx.role_text = g.role;
        ctx.above_voice_count = g.above_count;
        ctx.pitch_classes_by_position = &tones;
        output_adapter_four_part_satb_tenor_split_anchored_lower_rescue(voices, 2, ctx);
        // A gate that wrongly opens shows up as 48 here, and one that wrongly closes as 50.
        EXPECT_EQ(voices[1].notes[1].pitch, g.changes ? 48 : 50) << g.name;
    }
}

// The positions have to be handled in order, each reading the pitch already written for the one
// before. With the unchanged 50, 62/50 to 64/52 would again be parallel octaves. With the held 48
// the interval goes from 14 semitones to 12, so there is nothing to rescue.
TEST(TenorSplitAnchoredLowerRescue, TheNextPositionSeesTheAnchoredPitch) {
    // After the hold the second position reads 62/48; the move from there into the third
    // position is measured from the held pitch.
    std::vector<Voice> voices = {line({60, 62, 64}), line({48, 50, 52})};
    const std::vector<Note> melody = line({55, 55, 55}).notes;
    const std::string style = "four-part-satb", side = "both";
    const OptionalPitchClassLists tones = {std::vector<double>{0}, std::vector<double>{0, 2}, std::vector<double>{0, 4}};
    output_adapter_four_part_satb_tenor_split_anchored_lower_rescue(voices, 2, tenor_split(style, side, melody, tones));
    // 62/48 is no perfect interval, so the move into the third position is no parallel: 52 stays.
    EXPECT_EQ(voices[1].notes[1].pitch, 48);
    // 48 would fit the third chord {0, 4}, so the chord test is not what keeps 52 here.
    EXPECT_EQ(voices[1].notes[2].pitch, 52);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(voices[1].notes[i].start, double(i)) << "timing is kept";
}

}  // namespace

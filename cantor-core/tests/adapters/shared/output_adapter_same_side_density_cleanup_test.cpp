/*
 * Checks the pass that pulls apart voices lying too close together on the same side of the melody.
 * A Call gathers style, side, melody pitch, chord labels, scale and floors; run turns it into a
 * context, applies the pass to one-note voices and returns their pitches. In the cases that
 * collide, the earlier voice keeps its pitch and the later one moves.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/output_adapter_same_side_density_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

struct Call {
    std::string style = "quartal-voicings";
    std::string side = "below";
    std::optional<double> above;
    double melody = 80;
    std::optional<std::vector<double>> scale;
    std::vector<SlotLabel> labels;
    // No voice has index -1, so by default the common floor holds for all of them; setting pivot
    // to a voice's index gives that voice lowest_floor instead.
    double pivot = -1;
    double lowest_floor = 28;
    double floor = 40;
};

std::vector<double> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    const std::vector<Note> melody{note(c.melody, 0)};
    AdapterBounds bounds;
    bounds.side = parse_side(c.side);
    bounds.above_voice_count = c.above;
    bounds.voice_count = static_cast<double>(lines.size());
    bounds.below_ceiling = 84;
    bounds.above_ceiling = 96;
    AdapterContext ctx;
    ctx.tonic = 0;
    ctx.above_voice_count = c.above;
    ctx.bounds = &bounds;
    cantor::engine::testing::set_style(ctx, c.style);
    cantor::engine::testing::set_side(ctx, c.side);
    ctx.melody = &melody;
    ctx.scale = c.scale ? &*c.scale : nullptr;
    // labels is set only when there are some, so the default run carries no chord limit.
    if (!c.labels.empty()) ctx.labels = c.labels;
    ctx.pivot = c.pivot;
    ctx.lower = c.lowest_floor;
    ctx.params = SameSideDensityCleanupParams{.common_floor = c.floor};
    output_adapter_same_side_density_cleanup(voices, voices.size(), ctx);
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(SameSideDensityCleanup, CollisionRulesByStyleAndRegister) {
    struct Case {
        std::string name;
        Call call;
        std::vector<std::vector<double>> voices;
        std::vector<double> expected;
    };
    Call basic;
    basic.style = "basic-triads";
    Call pop;
    pop.style = "smooth-pop-chords";
    Call quartal;
    Call rubbing = quartal;
    rubbing.melody = 71;
    // Steps are tried from the nearest outward, down before up. From the unison at 60, 59 and 61
    // are a semitone off the other voice, so 58 is taken; with the melody at 71, 58 would be a
    // minor ninth under it and 62 is used. In the octave 55 over 43, 42 makes 13 semitones and 44
    // makes 11, so the voice goes to 41.
    const std::vector<Case> cases = {
        {"unison without rules: -1 and +1 rub the other voice, -2 is taken", quartal, {{60}, {60}}, {60, 58}},
        {"a step that rubs the melody is refused", rubbing, {{60}, {60}}, {60, 62}},
        {"basic-triads: a whole tone topped at 62 collides", basic, {{62}, {60}}, {62, 59}},
        {"smooth-pop: a whole tone topped at 62 does not (under 65)", pop, {{62}, {60}}, {62, 60}},
        {"basic-triads: topped at 59 is clear", basic, {{59}, {57}}, {59, 57}},
        {"basic-triads: topped at 57 is low and collides", basic, {{57}, {55}}, {57, 54}},
        {"an octave topped at 55 collides, skipping the minor ninth and major seventh", basic, {{55}, {43}}, {55, 41}},
        {"an octave topped at 56 does not", basic, {{56}, {44}}, {56, 44}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.call, c.voices), c.expected) << c.name;
}

TEST(SameSideDensityCleanup, ChordScaleAndFloorLimitTheSteps) {
    Call chord;
    chord.style = "basic-triads";
    chord.melody = 79;
    chord.labels = {{"I", 0.01}};
    EXPECT_EQ(run(chord, {{62}, {60}}), (std::vector<double>{62, 55})) << "a slot 0.01 after the note governs it";
    chord.labels = {{"I", 0.02}};
    EXPECT_EQ(run(chord, {{62}, {60}}), (std::vector<double>{62, 59})) << "one 0.02 after does not";

    Call empty_scale;
    empty_scale.style = "basic-triads";
    empty_scale.scale = std::vector<double>{};
    // A scale that is present but empty is not the same as none: without a scale this pair gives
    // 62, 59.
    EXPECT_EQ(run(empty_scale, {{62}, {60}}), (std::vector<double>{62, 60})) << "an empty scale blocks every move";

    Call low;
    low.melody = 71;
    low.floor = 41;
    // 41 and 43 rub the other voice and 40 is under the floor of 41, so the step goes up to 44.
    // With the pivot on voice 1 its floor is 28, and 40 is open.
    EXPECT_EQ(run(low, {{42}, {42}}), (std::vector<double>{42, 44})) << "the common floor";
    low.pivot = 1;
    EXPECT_EQ(run(low, {{42}, {42}}), (std::vector<double>{42, 40})) << "the lowest voice's floor";
}

TEST(SameSideDensityCleanup, GatesAndGroups) {
    Call both;
    both.side = "both";
    both.melody = 64;
    // Voices 1 and 2 are the lower group and collide with each other; the 70 stays out of it.
    EXPECT_EQ(run(both, {{70}, {52}, {52}}), (std::vector<double>{70, 52, 50}))
        << "without an above count voice 0 is the upper group alone";
    EXPECT_EQ(run(Call{}, {{60}}), (std::vector<double>{60})) << "one voice";
    Call other_side;
    other_side.side = "across";
    other_side.above = 9;
    other_side.melody = 50;
    EXPECT_EQ(run(other_side, {{60}, {60}}), (std::vector<double>{60, 58}))
        << "an above count past the voices keeps every voice in the upper group";
}

TEST(SameSideDensityCleanup, SnapToScaleTakesTheNearestAndTheDownwardStepOnATie) {
    // Distance runs round the octave. 6 is one away from both 5 and 7 and goes down to 5; 13 is
    // class 1, four from 5; -1 is class 11, four from 7 and six from 5.
    EXPECT_EQ(snap_pitch_classes_to_scale({6, 13, -1}, std::vector<double>{5, 7}), (std::vector<double>{5, 5, 7}));
    EXPECT_EQ(snap_pitch_classes_to_scale({6, 13, -1}, std::nullopt), (std::vector<double>{6, 1, 11}));
}

}  // namespace

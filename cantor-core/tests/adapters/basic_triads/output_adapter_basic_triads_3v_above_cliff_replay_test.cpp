/*
 * Checks the replay that lowers the first voice by an octave when it goes over its ceiling above a
 * very high melody. Each case passes three lines through run(), which reports voice 0 only, so
 * changes to the other two voices would not show. The gate test reuses a slot that does drop in
 * the case table, which ties the unchanged result to the gate.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// The context points at this object's melody and bounds, so a copy would still refer to the
// source. Changes made after construction reach the adapter on the next run().
struct Fixture {
    std::vector<Note> melody;
    std::string style = "basic-triads";
    std::string side = "both";
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const List& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i)
            melody.push_back(Note{pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.side = Side::Both;
        bounds.above_voice_count = 2.0;
        bounds.voice_count = 3;
        bounds.above_ceiling = 96;  // voice 0 over 96 leaves its window
        bounds.below_ceiling = 84;
        bounds.bass_voice_index = 2;
        context.melody = &melody;
        set_style(context, style);
        set_side(context, side);
        context.above_voice_count = 2.0;
        context.bounds = &bounds;
        context.lower = 28.0;
        context.params = BasicTriads3vAboveCliffParams{.inner_floor = 40.0};
    }

    List run(const std::vector<List>& lines, std::size_t count = 3) {
        std::vector<Voice> voices = cantor::engine::testing::voices_at(lines);
        output_adapter_basic_triads_3v_above_cliff_replay(voices, count, context);
        List out;
        for (const Note& n : voices[0].notes) out.push_back(n.pitch);
        return out;
    }
};

TEST(BasicTriadsAboveCliffReplay, DropsTheFirstVoiceAnOctaveUnderAVeryHighMelody) {
    struct Case {
        const char* name;
        List melody, v0, v1, v2;
        List expected;
    };
    // In the first case 98 exceeds the ceiling of 96 and drops 12 to 86, while 95 is within it and
    // stays. The second refuses the drop because 86 would equal the lowest voice. The last keeps
    // 98 although it is over the ceiling, since the melody is only 89.
    const std::vector<Case> cases = {
        {"flagged over 92", {92, 92}, {98, 95}, {100, 100}, {70, 70}, {86, 95}},
        {"86 would sit on the lowest voice", {92}, {98}, {100}, {86}, {98}},
        {"a low voice far under the melody", {92}, {98}, {100}, {30}, {86}},
        {"no flagged note at 90 or higher", {89, 89}, {98, 98}, {100, 100}, {70, 70}, {98, 98}},
    };
    for (const Case& c : cases) {
        Fixture f(c.melody);
        EXPECT_EQ(f.run({c.v0, c.v1, c.v2}), c.expected) << c.name;
    }
    // The same slot drops to 86 when the floor is 40; a floor of 87 is just high enough to block
    // it.
    Fixture floor({92});
    floor.context.params = BasicTriads3vAboveCliffParams{.inner_floor = 87.0};
    EXPECT_EQ(floor.run({{98}, {100}, {70}}), List{98}) << "86 under the inner floor";
}

TEST(BasicTriadsAboveCliffReplay, GatesLeaveTheVoicesAlone) {
    const std::vector<List> lines{{98}, {100}, {70}};
    for (int gate = 0; gate < 4; ++gate) {
        Fixture f({92});
        if (gate == 0) f.context.above_voice_count = 1.0;
        if (gate == 1) f.context.above_voice_count.reset();
        if (gate == 2) {
            f.style = "four-part-satb";
            set_style(f.context, f.style);
        }
        // Gate 3 lowers only the count passed in; all three voices are still in the vector.
        EXPECT_EQ(f.run(lines, gate == 3 ? 2 : 3), List{98}) << gate;
    }
}

}  // namespace

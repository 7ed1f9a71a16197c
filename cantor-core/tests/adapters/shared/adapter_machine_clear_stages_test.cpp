#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"

namespace {

using namespace cantor::engine;

TEST(AdapterMachineClearStages, RoleCodeIsExact) {
    const std::string soprano = "soprano", tenor = "tenor", bass = "bass", alto = "alto", upper = "Soprano";
    EXPECT_EQ(four_part_role_code(&soprano), 0);
    EXPECT_EQ(four_part_role_code(&tenor), 2);
    EXPECT_EQ(four_part_role_code(&bass), 3);
    EXPECT_EQ(four_part_role_code(&alto), 1);
    EXPECT_EQ(four_part_role_code(&upper), 1);
    EXPECT_EQ(four_part_role_code(nullptr), 1);
}

TEST(AdapterMachineClearStages, LowerVoiceFlagsFollowTheUpperGroup) {
    const auto both = build_adapter_bounds({}, 72, 60, std::string("both"), std::string("basic-triads"), 3);
    EXPECT_EQ(lower_voice_flags(both, 3), (std::vector<std::uint8_t>{0, 1, 1}));
    const auto below = build_adapter_bounds({}, 72, 60, std::string("below"), std::string("basic-triads"), 2);
    EXPECT_EQ(lower_voice_flags(below, 2), (std::vector<std::uint8_t>{1, 1}));
}

TEST(AdapterMachineClearStages, VoiceViewHasOneNotePerSoundingWindow) {
    const std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}, Note{74, 2, 0, std::nullopt, std::nullopt}};
    std::vector<Voice> voices{
        Voice{"harmony-1", {Note{64, 0, 4, std::nullopt, std::string("x")}}},
        Voice{"harmony-2", {Note{60, 0, 1, 0.5, std::nullopt}}},
        Voice{"harmony-3", {}},
    };
    const std::string side = "below";
    const auto view = machine_clear_voice_view(voices, 4, melody, &side, {1, 1, 1, 1});
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(view[3].id, "machine-clear-4");
    ASSERT_EQ(view[0].notes.size(), 2u);          // the long note sounds in both windows
    EXPECT_EQ(view[0].notes[0].velocity, 0.86);   // no velocity of its own
    EXPECT_FALSE(view[0].notes[0].id.has_value());
    EXPECT_EQ(view[0].notes[1].start, 2.0);
    EXPECT_DOUBLE_EQ(view[0].notes[1].duration, 0.01);  // zero-length melody note: [2, 2.01)
    ASSERT_EQ(view[1].notes.size(), 1u);
    EXPECT_EQ(view[1].notes[0].velocity, 0.5);
    EXPECT_TRUE(view[2].notes.empty());
}

TEST(AdapterMachineClearStages, LowClashGateConditions) {
    const std::vector<Note> melody{Note{60, 0, 1, std::nullopt, std::nullopt}};
    const StyleId pop = StyleId::SmoothPopChords;
    EXPECT_TRUE(low_clash_gate_applies(3, std::nullopt, melody, Side::Above, pop));
    EXPECT_FALSE(low_clash_gate_applies(2, std::nullopt, melody, Side::Above, pop));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::Below, pop));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::Both, pop));
    EXPECT_TRUE(low_clash_gate_applies(3, 2.0, melody, Side::Both, pop));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::Above, StyleId::BasicTriads));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::None, pop));
}

}  // namespace

namespace {

using namespace cantor::engine;

TEST(AdapterMachineClearStages, ProbeReportsHarshnessAndIsQuietWithoutMelody) {
    const std::string side = "above";
    const std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}};
    const auto bounds = build_adapter_bounds({}, 72, 72, side, std::string("basic-triads"), 1);
    // A minor second above the melody.
    const std::vector<Voice> voices{Voice{"harmony-1", {Note{73, 0, 1, std::nullopt, std::nullopt}}}};
    const ProbeResult harsh = machine_clear_probe(voices, 1, melody, &side, nullptr, 28, 40, bounds);
    EXPECT_TRUE(harsh.melody_harshness);
    const ProbeResult none = machine_clear_probe(voices, 1, {}, &side, nullptr, 28, 40, bounds);
    EXPECT_FALSE(none.melody_harshness || none.placement_violation || none.order_or_overlap_violation);
}

}  // namespace

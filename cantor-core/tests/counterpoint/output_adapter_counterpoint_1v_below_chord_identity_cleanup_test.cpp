#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Makes count copies of the voice so the list matches the count passed on; count must be at least
// 1 because the first voice is read back.
double clean(double pitch, const std::string& side = "below", std::size_t count = 1) {
    const std::string style = "counterpoint";
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}};
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.melody = &melody;
    ctx.scale = &scale;
    ctx.tonic = 0;
    ctx.lower = 40;
    ctx.upper = 71;
    ctx.labels = std::vector<SlotLabel>{SlotLabel{"I", 0}};
    std::vector<Voice> voices(count, Voice{"harmony-1", {Note{pitch, 0, 1, std::nullopt, std::nullopt}}});
    output_adapter_counterpoint_1v_below_chord_identity_cleanup(voices, count, ctx);
    return voices[0].notes[0].pitch;
}

TEST(CounterpointChordIdentityCleanup, AnOctaveBelowTheMelodyIsRepaired) {
    const double out = clean(60);
    EXPECT_NE(out, 60);
    EXPECT_LT(out, 72);
    // Rules out any C, so dropping another octave to 48 would fail too.
    EXPECT_NE(std::fmod(out, 12.0), 0.0);
}

TEST(CounterpointChordIdentityCleanup, OtherPlacementsStay) {
    EXPECT_EQ(clean(60, "above"), 60);
    EXPECT_EQ(clean(60, "below", 2), 60);
}

}  // namespace

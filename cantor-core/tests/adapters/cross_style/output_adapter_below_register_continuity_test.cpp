/*
 * Checks that voices which dropped an octave return near their previous pitches, provided the
 * voices stay strictly falling and the total motion gets shorter. Whole runs come first, then the
 * helpers that list octave candidates, choose an assignment and measure the bottom gap.
 */
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_below_register_continuity.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// The result points into setup, which must stay alive while the context is used.
AdapterContext continuity_context(const GuardSetup& setup) {
    AdapterContext c = setup.context();
    c.accessors = kSideBound;
    return c;
}

TEST(BelowRegisterContinuity, LowVoicesReturnToTheirOctaves) {
    GuardSetup setup("basic-triads", "below", 2);
    setup.melody_at({72, 72});
    auto voices = voices_at({{60, 48}, {55, 43}});
    output_adapter_below_register_continuity(voices, 2, continuity_context(setup));
    EXPECT_EQ(pitches_at(voices, 1), (std::vector<double>{60, 55}));
}

TEST(BelowRegisterContinuity, TheOrderStaysStrictAndOnlyAShorterMotionIsTaken) {
    GuardSetup setup("smooth-pop-chords", "below", 2);
    setup.melody_at({72, 72});
    // Both would like 60; the best strictly falling choice moves as far as the current layout.
    auto crossing = voices_at({{60, 48}, {60, 60}});
    // From 60 and 60, the current 48 and 60 move 12 + 0; the falling choice 60 and 48 moves 0 +
    // 12. A tie is not shorter, so the crossing remains.
    output_adapter_below_register_continuity(crossing, 2, continuity_context(setup));
    EXPECT_EQ(pitches_at(crossing, 1), (std::vector<double>{48, 60}));

    auto settled = voices_at({{60, 60}, {55, 55}});
    output_adapter_below_register_continuity(settled, 2, continuity_context(setup));
    EXPECT_EQ(pitches_at(settled, 1), (std::vector<double>{60, 55}));
}

TEST(BelowRegisterContinuity, SearchAndGapHelpers) {
    const std::vector<OctaveCandidates> records =
        below_voice_octave_candidates({{{}, 0, 48, 60}, {{}, 1, 43, 55}}, 72, 28, 84);
    EXPECT_EQ(records[0].pitches, (std::vector<double>{48, 60}));
    EXPECT_EQ(records[1].pitches, (std::vector<double>{43, 55, 67}));
    // Matches the previous pitches 60 and 55 exactly, so the motion is zero.
    EXPECT_EQ(best_descending_assignment(records), (std::vector<double>{60, 55}));
    EXPECT_FALSE(best_descending_assignment({{{50}, 0, 50, 50}, {{50}, 1, 50, 50}})) << "no strict order";
    // Measured between the two lowest pitches, 50 - 43, whatever order the voices come in.
    EXPECT_EQ(bottom_gap({60, 43, 50}), 7.0);
    EXPECT_FALSE(bottom_gap({60}));
}

}  // namespace

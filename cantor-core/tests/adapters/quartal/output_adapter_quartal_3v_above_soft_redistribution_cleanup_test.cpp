#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

const QuartalTransitionChord kCMajor{0.0, 7.0, {0, 4, 7}};

TEST(QuartalRedistribution, VoicingCost) {
    const QuartalRedistributionWindow w;
    const QuartalTriple t{64, 72, 48};
    // The bottom voice an octave under the melody on the root at beat 0: 90 - 30 on those terms.
    const double at_zero = quartal_redistribution_voicing_cost(w, t, t, 60, kCMajor, false, 0);
    const double off_beat = quartal_redistribution_voicing_cost(w, t, t, 60, kCMajor, false, 1);
    EXPECT_EQ(off_beat - at_zero, 12.0);
    // A high melody: the upper voices must be chord tones; at 80 the top voice may not sit under it.
    EXPECT_TRUE(std::isinf(quartal_redistribution_voicing_cost(w, {74, 77, 60}, {74, 77, 60}, 81, kCMajor, true, 0)));
    EXPECT_TRUE(std::isinf(quartal_redistribution_voicing_cost(w, {72, 76, 60}, {72, 76, 60}, 81, kCMajor, true, 0)));
    EXPECT_TRUE(std::isfinite(quartal_redistribution_voicing_cost(w, {76, 84, 64}, {76, 84, 64}, 81, kCMajor, true, 0)));
    for (double x : quartal_redistribution_voice_candidates(w, 0, 70, 79, kCMajor, false)) EXPECT_GT(x, 79);
}

TEST(QuartalRedistribution, SoundSlotsStayOthersMove) {
    ContextHolder h({60, 60}, {{0.0, "I", {}}}, 3);
    h.side = "above";
    h.rebind();
    h.context.above_voice_count = 2.0;
    h.context.params = Quartal3vAboveSoftRedistributionParams{.upper_ceiling = 84.0, .other_floor = 40.0};
    // Slot 0 is a sound fourth-based voicing; slot 1 has its upper voices a semitone apart.
    std::vector<Voice> voices{voice_of({64, 64}), voice_of({72, 65}), voice_of({48, 48})};
    output_adapter_quartal_3v_above_soft_redistribution_cleanup(voices, 3, h.context);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);
    EXPECT_EQ(voices[1].notes[0].pitch, 72);
    const double a = voices[0].notes[1].pitch, b = voices[1].notes[1].pitch, c = voices[2].notes[1].pitch;
    EXPECT_LT(c, 60);
    EXPECT_LT(c, a);
    EXPECT_GT(b - a, 2.0);
    EXPECT_NE(std::fmod(b - a, 12.0), 1.0);
}

}  // namespace

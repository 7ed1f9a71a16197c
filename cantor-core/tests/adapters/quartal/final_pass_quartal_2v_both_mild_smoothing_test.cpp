#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_2v_both_mild_smoothing.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

TEST(QuartalMildSmoothing, TriggerDistancesOfTheLowerVoice) {
    struct Case {
        std::string name;
        double lower;
        double expected;
    };
    // Melody 72 over C major; the upper voice a fifth above. Of the rough distances only 2 and 6
    // fall inside the trigger's limits.
    const std::vector<Case> cases = {
        {"major second moves to the nearest clean chord tone", 70, 67},
        {"tritone moves", 66, 67},
        {"minor seventh stays", 62, 62},
        {"major ninth stays", 58, 58},
        {"semitone stays", 71, 71},
    };
    for (const Case& c : cases) {
        ContextHolder h({72}, {{0.0, "I", {}}}, 2);
        std::vector<Voice> voices{voice_of({79}), voice_of({c.lower})};
        final_pass_quartal_2v_both_mild_smoothing(voices, 2, h.context);
        EXPECT_EQ(voices[1].notes[0].pitch, c.expected) << c.name;
        EXPECT_EQ(voices[0].notes[0].pitch, 79) << c.name;
    }
}

TEST(QuartalMildSmoothing, ReplacementsStayOnTheirSideAndClearOfTheOtherVoice) {
    // Melody 70 over C major. The upper voice a major second above: of its chord tones, 76 is a
    // tritone over the melody and 67 under it, so 79 wins. The lower voice a tritone under the
    // melody goes to the nearest chord tone clean against both.
    ContextHolder h({70, 70}, {{0.0, "I", {}}}, 2);
    std::vector<Voice> voices{voice_of({72, 79}), voice_of({64, 64})};
    final_pass_quartal_2v_both_mild_smoothing(voices, 2, h.context);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_GT(voices[0].notes[i].pitch, 70) << i;
        EXPECT_LT(voices[1].notes[i].pitch, 70) << i;
        const double e = std::abs(voices[0].notes[i].pitch - voices[1].notes[i].pitch);
        EXPECT_NE(std::fmod(e, 12.0), 1.0);
        EXPECT_NE(std::fmod(e, 12.0), 11.0);
    }
    EXPECT_EQ(voices[0].notes[0].pitch, 79);
    EXPECT_EQ(voices[1].notes[0].pitch, 67);
    EXPECT_EQ(voices[0].notes[1].pitch, 79);  // a fifth from the melody: not rough
    EXPECT_EQ(voices[1].notes[1].pitch, 67);
}

TEST(QuartalMildSmoothing, NoVoiceBelowLeavesEverything) {
    ContextHolder h({72}, {{0.0, "I", {}}}, 2);
    h.bounds.above_voice_count = 2.0;
    std::vector<Voice> voices{voice_of({74}), voice_of({78})};
    const std::vector<Voice> before = voices;
    final_pass_quartal_2v_both_mild_smoothing(voices, 2, h.context);
    EXPECT_EQ(voices, before);
}

}  // namespace

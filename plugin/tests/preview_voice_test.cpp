/*
 * Checks the sine voice's pitch, attack and release by rendering into a cleared buffer and
 * measuring peaks over ranges of samples. The fixture sets the rate before a note starts, since
 * the voice's phase step depends on it; at 48 kHz a millisecond is 48 samples.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "preview_voice.hpp"

namespace lumivox::plugin {
namespace {

struct VoiceAt48k : ::testing::Test {
    PreviewVoice voice;
    juce::AudioBuffer<float> buffer{1, 48000};
    void SetUp() override {
        voice.setCurrentPlaybackSampleRate(48000);
        buffer.clear();
    }
};

TEST_F(VoiceAt48k, StartsFromSilenceAndRisesInFiveMilliseconds) {
    voice.startNote(69, 1.5f, nullptr, 8192);
    EXPECT_DOUBLE_EQ(voice.angle_delta, 2 * juce::MathConstants<double>::pi * 440.0 / 48000.0);
    EXPECT_FLOAT_EQ(voice.level, 0.22f);  // velocity held to 1
    voice.renderNextBlock(buffer, 0, 480);
    EXPECT_EQ(buffer.getSample(0, 0), 0.0f);
    EXPECT_DOUBLE_EQ(voice.envelope, 1.0);
    EXPECT_NEAR(buffer.getMagnitude(0, 240, 240), 0.22f, 1e-3);
    // 60 of the rise's 240 samples: an even rise has reached 0.25 there, under the 0.3 allowed.
    EXPECT_LT(buffer.getMagnitude(0, 0, 60), 0.22f * 0.3f);
}

TEST_F(VoiceAt48k, AFadedStopEndsAfterEightyMillisecondsAndTouchesNothingAfter) {
    voice.startNote(60, 1.0f, nullptr, 8192);
    voice.renderNextBlock(buffer, 0, 480);
    voice.stopNote(0.0f, true);
    // Takes the attack out, so that what is measured below comes from the release alone.
    buffer.clear();
    voice.renderNextBlock(buffer, 0, 8000);
    EXPECT_EQ(voice.angle_delta, 0.0);
    EXPECT_GT(buffer.getMagnitude(0, 3000, 700), 0.0f);
    // 80 ms at 48 kHz are 3840 samples.
    EXPECT_EQ(buffer.getMagnitude(0, 3840, 8000 - 3840), 0.0f);
}

TEST_F(VoiceAt48k, AStopWithoutFadeAndANegativeVelocityAreSilent) {
    voice.startNote(60, 1.0f, nullptr, 8192);
    voice.stopNote(0.0f, false);
    voice.renderNextBlock(buffer, 0, 480);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 480), 0.0f);
    voice.startNote(60, -0.5f, nullptr, 8192);
    voice.renderNextBlock(buffer, 0, 480);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 480), 0.0f);
}

}  // namespace
}  // namespace lumivox::plugin

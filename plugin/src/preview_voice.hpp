// The sine voice previews fall back to when there is no SoundFont synthesiser: a soft tone with a
// 5 ms fade-in and an 80 ms fade-out.
#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace lumivox::plugin {

class PreviewSound : public juce::SynthesiserSound {
public:
    ~PreviewSound() override = default;
    bool appliesToNote(int) override { return true; }
    bool appliesToChannel(int) override { return true; }
};

class PreviewVoice : public juce::SynthesiserVoice {
public:
    ~PreviewVoice() override = default;
    bool canPlaySound(juce::SynthesiserSound* sound) override;
    void startNote(int midi_note, float velocity, juce::SynthesiserSound*, int pitch_wheel) override;
    void stopNote(float velocity, bool allow_tail_off) override;
    void pitchWheelMoved(int) override {}
    void controllerMoved(int, int) override {}
    void renderNextBlock(juce::AudioBuffer<float>& buffer, int start_sample, int num_samples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    double angle = 0;
    double angle_delta = 0;  // 0: silent
    double envelope = 0;
    float level = 0;
    bool tail_off = false;
};

}  // namespace lumivox::plugin

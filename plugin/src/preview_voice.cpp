/*
 * Each voice adds one sine note to the buffer: startNote sets the phase step and level,
 * renderNextBlock shapes the samples with a linear envelope, and stopNote either starts the fade
 * or frees the voice at once.
 */
#include "preview_voice.hpp"

#include <algorithm>
#include <cmath>

namespace lumivox::plugin {

bool PreviewVoice::canPlaySound(juce::SynthesiserSound* sound) {
    return dynamic_cast<PreviewSound*>(sound) != nullptr;
}

void PreviewVoice::startNote(int midi_note, float velocity, juce::SynthesiserSound*, int) {
    angle = 0;
    // Radians per sample, tuned from note 69 at 440 Hz, so note 81 gives 880 Hz.
    angle_delta = 440.0 * std::pow(2.0, (midi_note - 69) / 12.0) * juce::MathConstants<double>::twoPi / getSampleRate();
    envelope = 0;
    level = std::clamp(velocity, 0.0f, 1.0f) * 0.22f;
    tail_off = false;
}

void PreviewVoice::stopNote(float, bool allow_tail_off) {
    if (allow_tail_off) {
        // The voice stays taken until renderNextBlock has faded it out and clears the note there.
        tail_off = true;
        return;
    }
    clearCurrentNote();
    angle_delta = 0;
}

void PreviewVoice::renderNextBlock(juce::AudioBuffer<float>& buffer, int start_sample, int num_samples) {
    if (angle_delta == 0) return;
    const double rate = getSampleRate();
    // Per-sample steps: at 48000 Hz a full fall takes 3840 samples, a rise 240; a note released at
    // half envelope fades in half the time.
    const double fall = 1.0 / (rate * 0.08);
    const double rise = 1.0 / (rate * 0.005);
    for (int i = start_sample; i < start_sample + num_samples; ++i) {
        if (tail_off) {
            envelope -= fall;
            if (envelope <= 0) {
                clearCurrentNote();
                angle_delta = 0;
                return;
            }
        } else if (envelope < 1) {
            envelope = std::min(envelope + rise, 1.0);
        }
        const auto value = static_cast<float>(std::sin(angle) * level * envelope);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel) buffer.addSample(channel, i, value);
        angle += angle_delta;
        // Keeps the phase small over long notes; one subtraction suffices while the step is below
        // a full turn.
        if (angle >= juce::MathConstants<double>::twoPi) angle -= juce::MathConstants<double>::twoPi;
    }
}

}  // namespace lumivox::plugin

// Drives a LumivoxProcessor the way a host does: a scripted play head, blocks of audio and MIDI,
// and the MIDI each block gives back.
#pragma once
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "lumivox_processor.hpp"

namespace lumivox::plugin::testing {

// A play head whose position the test sets before each block; `position` absent means the host
// gives none.
class ScriptedPlayHead : public juce::AudioPlayHead {
public:
    std::optional<PositionInfo> position;
    bool can_control = false;
    int play_requests = 0;

    juce::Optional<PositionInfo> getPosition() const override {
        if (position) return *position;
        return {};
    }
    bool canControlTransport() override { return can_control; }
    void transportPlay(bool) override { ++play_requests; }

    void set(bool playing, std::optional<double> ppq, std::optional<double> bpm = 120.0) {
        PositionInfo info;
        info.setIsPlaying(playing);
        if (ppq) info.setPpqPosition(*ppq);
        if (bpm) info.setBpm(*bpm);
        position = info;
    }
};

// One MIDI message of a block's output.
struct Message {
    int sample;
    std::vector<int> bytes;
    bool operator==(const Message&) const = default;
};

inline std::vector<Message> messages_of(const juce::MidiBuffer& midi) {
    std::vector<Message> out;
    for (const auto m : midi) out.push_back({m.samplePosition, std::vector<int>(m.data, m.data + m.numBytes)});
    return out;
}

inline std::string describe(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages) {
        text += "@" + std::to_string(m.sample) + ":";
        for (int b : m.bytes) text += " " + juce::String::toHexString(b).paddedLeft('0', 2).toStdString();
        text += "; ";
    }
    return text;
}

struct Block {
    juce::AudioBuffer<float> audio;
    std::vector<Message> midi;
};

// Runs one block of `n` samples with `input` as the incoming MIDI; `bypassed` as a host runs a
// plug-in it switched off.
inline Block run_block(LumivoxProcessor& p, int n, const std::vector<Message>& input = {}, bool bypassed = false) {
    Block block{juce::AudioBuffer<float>(2, n), {}};
    block.audio.clear();
    juce::MidiBuffer midi;
    for (const auto& m : input) {
        std::vector<juce::uint8> bytes(m.bytes.begin(), m.bytes.end());
        midi.addEvent(bytes.data(), static_cast<int>(bytes.size()), m.sample);
    }
    if (bypassed) {
        p.processBlockBypassed(block.audio, midi);
    } else {
        p.processBlock(block.audio, midi);
    }
    block.midi = messages_of(midi);
    return block;
}

inline double energy(const juce::AudioBuffer<float>& audio) {
    double sum = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c) {
        for (int i = 0; i < audio.getNumSamples(); ++i) sum += std::pow(audio.getSample(c, i), 2.0);
    }
    return sum;
}

// A processor prepared at `rate` for `block` samples, with the test SoundFont (or none).
inline std::unique_ptr<LumivoxProcessor> prepared(double rate, int block, bool soundfont) {
    if (soundfont) {
        ::setenv("LUMIVOX_SOUNDFONT", LUMIVOX_TEST_SOUNDFONT, 1);
    } else {
        ::unsetenv("LUMIVOX_SOUNDFONT");
    }
    auto p = std::make_unique<LumivoxProcessor>();
    p->setRateAndBufferSizeDetails(rate, block);
    p->prepareToPlay(rate, block);
    if (!soundfont) p->releaseResources();  // leaves the sine voice, as without any SoundFont
    return p;
}

}  // namespace lumivox::plugin::testing

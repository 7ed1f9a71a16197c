// What the render callback asks of a synthesiser. The desktop plays through FluidSynth; tests of
// the render timing put a recorder in its place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fluidsynth_safe/synth.hpp"

namespace lumivox::audio {

class SynthPort {
public:
    virtual ~SynthPort() = default;
    // Each gives false when the synthesiser refused the call (the render path ignores that).
    virtual bool note_on(std::int32_t channel, std::int32_t key, std::int32_t velocity) = 0;
    virtual bool note_off(std::int32_t channel, std::int32_t key) = 0;
    virtual bool all_notes_off(std::int32_t channel) = 0;  // -1: every channel
    virtual bool program_change(std::int32_t channel, std::int32_t program) = 0;
    virtual bool control_change(std::int32_t channel, std::int32_t controller, std::int32_t value) = 0;
    // Renders `frames` (at most 4096) frames of non-interleaved stereo.
    virtual void render(std::size_t frames, float* left, float* right) = 0;
};

class FluidSynthPort final : public SynthPort {
public:
    explicit FluidSynthPort(fluidsynth_safe::Synth synth) : synth_(std::move(synth)) {}

    bool note_on(std::int32_t channel, std::int32_t key, std::int32_t velocity) override {
        return fluidsynth_safe::synth_note_on(synth_, channel, key, velocity).ok();
    }
    bool note_off(std::int32_t channel, std::int32_t key) override {
        return fluidsynth_safe::synth_note_off(synth_, channel, key).ok();
    }
    bool all_notes_off(std::int32_t channel) override {
        return fluidsynth_safe::synth_all_notes_off(synth_, channel).ok();
    }
    bool program_change(std::int32_t channel, std::int32_t program) override {
        return fluidsynth_safe::synth_program_change(synth_, channel, program).ok();
    }
    bool control_change(std::int32_t channel, std::int32_t controller, std::int32_t value) override {
        return fluidsynth_safe::synth_control_change(synth_, channel, controller, value).ok();
    }
    void render(std::size_t frames, float* left, float* right) override {
        fluidsynth_safe::synth_render(synth_, frames, left, right);
    }

    fluidsynth_safe::Synth& synth() { return synth_; }

private:
    fluidsynth_safe::Synth synth_;
};

}  // namespace lumivox::audio

// A synthesiser that writes down every call (and renders a constant level), so that tests can
// see what the render callback sent and in which block.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_stream.hpp"
#include "audio/synth_port.hpp"
#include "support/wait_until.hpp"

namespace lumivox::audio::testing {

struct SynthLog {
    std::mutex mutex;
    std::vector<std::string> calls;  // "on 0 60 100", "off 0 60", "all -1", "pc 0 5", "cc 0 7 127"
    std::size_t blocks = 0;          // render calls so far
    std::vector<std::size_t> call_block;  // the render-call count when each call came

    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        call_block.push_back(blocks);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void clear() {
        std::lock_guard lock(mutex);
        calls.clear();
        call_block.clear();
    }
};

class RecordingSynth final : public SynthPort {
public:
    explicit RecordingSynth(std::shared_ptr<SynthLog> log, float level = 0.0f) : log_(std::move(log)), level_(level) {}

    bool note_on(std::int32_t c, std::int32_t k, std::int32_t v) override {
        log_->add("on " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(v));
        return c >= 0 && c < 16;
    }
    bool note_off(std::int32_t c, std::int32_t k) override {
        log_->add("off " + std::to_string(c) + " " + std::to_string(k));
        return c >= 0 && c < 16;
    }
    bool all_notes_off(std::int32_t c) override {
        log_->add("all " + std::to_string(c));
        return true;
    }
    bool program_change(std::int32_t c, std::int32_t p) override {
        log_->add("pc " + std::to_string(c) + " " + std::to_string(p));
        return true;
    }
    bool control_change(std::int32_t c, std::int32_t n, std::int32_t v) override {
        log_->add("cc " + std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(v));
        return true;
    }
    void render(std::size_t frames, float* left, float* right) override {
        for (std::size_t i = 0; i < frames; ++i) left[i] = right[i] = level_;
        std::lock_guard lock(log_->mutex);
        ++log_->blocks;
        rendered_ += frames;
    }
    std::size_t rendered() const { return rendered_; }

private:
    std::shared_ptr<SynthLog> log_;
    float level_;
    std::size_t rendered_ = 0;
};

// A maker for engines whose synthesiser is a RecordingSynth writing to `log`.
inline SynthMaker recording_synth_maker(std::shared_ptr<SynthLog> log) {
    return [log](std::uint32_t, const std::string&) -> Result<std::unique_ptr<SynthPort>> {
        return std::unique_ptr<SynthPort>(std::make_unique<RecordingSynth>(log));
    };
}

}  // namespace lumivox::audio::testing

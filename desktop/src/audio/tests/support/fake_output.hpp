// An audio-output host without a sound server: its default device, name and format are set by
// the test, and each started stream is driven by a thread of its own (like a device) or pumped by
// hand. Lets the engine, the supervisor and the commands run anywhere.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/output_host.hpp"

namespace lumivox::audio::testing {

struct FakeDeviceSettings {
    bool present = true;
    std::optional<std::string> name = "Fake Output";
    OutputConfig config{48000, 2, "F32"};
    std::string config_error;  // non-empty: default_output_config fails with it
    std::string build_error;
    std::string start_error;
    std::size_t block_frames = 480;
    bool self_driven = true;  // a thread renders a block every few milliseconds
};

class FakeStream final : public OutputStream {
public:
    FakeStream(OutputConfig config, OutputDataCallback data, OutputErrorCallback error, std::string start_error,
               std::size_t block_frames, bool self_driven)
        : config_(config), data_(std::move(data)), error_(std::move(error)), start_error_(std::move(start_error)),
          block_frames_(block_frames), self_driven_(self_driven) {}
    ~FakeStream() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

    cantor::engine::Status start() override {
        if (!start_error_.empty()) return cantor::engine::error_text(start_error_);
        started_ = true;
        if (self_driven_) {
            running_ = true;
            thread_ = std::thread([this] {
                std::vector<float> buffer(block_frames_ * config_.channels);
                while (running_) {
                    if (!paused_) data_(buffer.data(), buffer.size());
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        }
        return cantor::engine::ok_status();
    }

    // Renders one device buffer of `frames` frames by hand.
    std::vector<float> pump(std::size_t frames) {
        std::vector<float> buffer(frames * config_.channels, 0.0f);
        data_(buffer.data(), buffer.size());
        return buffer;
    }
    // Like a device that failed: reports the error and delivers no more buffers.
    void fail(const std::string& text) {
        paused_ = true;
        error_(text);
    }
    void pause(bool paused) { paused_ = paused; }
    bool started() const { return started_; }
    const OutputConfig& config() const { return config_; }

private:
    OutputConfig config_;
    OutputDataCallback data_;
    OutputErrorCallback error_;
    std::string start_error_;
    std::size_t block_frames_;
    bool self_driven_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
};

class FakeOutputHost final : public OutputHost {
public:
    explicit FakeOutputHost(FakeDeviceSettings settings = {}) : settings_(std::move(settings)) {}

    void change(const std::function<void(FakeDeviceSettings&)>& edit) {
        std::lock_guard lock(mutex_);
        edit(settings_);
    }

    // The most recently built stream (the one the engine uses after a rebuild), or nullptr.
    FakeStream* latest() {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    int streams_built() {
        std::lock_guard lock(mutex_);
        return built_;
    }

    std::unique_ptr<OutputDevice> default_output_device() override;

private:
    class Device;
    friend class Device;
    std::mutex mutex_;
    FakeDeviceSettings settings_;
    FakeStream* latest_ = nullptr;
    int built_ = 0;
};

class FakeOutputHost::Device final : public OutputDevice {
public:
    Device(FakeOutputHost& host, FakeDeviceSettings settings) : host_(host), settings_(std::move(settings)) {}
    std::optional<std::string> name() override { return settings_.name; }
    cantor::engine::Result<OutputConfig> default_output_config() override {
        if (!settings_.config_error.empty()) return cantor::engine::error_text(settings_.config_error);
        return settings_.config;
    }
    cantor::engine::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config,
                                                                              OutputDataCallback data,
                                                                              OutputErrorCallback error) override {
        if (!settings_.build_error.empty()) return cantor::engine::error_text(settings_.build_error);
        auto stream = std::make_unique<FakeStream>(config, std::move(data), std::move(error), settings_.start_error,
                                                   settings_.block_frames, settings_.self_driven);
        std::lock_guard lock(host_.mutex_);
        host_.latest_ = stream.get();
        ++host_.built_;
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

private:
    FakeOutputHost& host_;
    FakeDeviceSettings settings_;
};

inline std::unique_ptr<OutputDevice> FakeOutputHost::default_output_device() {
    std::lock_guard lock(mutex_);
    if (!settings_.present) return nullptr;
    return std::make_unique<Device>(*this, settings_);
}

}  // namespace lumivox::audio::testing

// The system's audio output: JACK through a client of the process's own (jack_output.hpp), else
// the first of RtAudio's back ends (PulseAudio, ALSA) that has a device; a new look per query sees
// the system as it is now. RtAudio's own JACK back end is not used: on a server that goes it
// closes its client from a thread of its own, whatever else closes or opens meanwhile.
#include <alsa/asoundlib.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "audio/jack_output.hpp"
#include "audio/output_host.hpp"
#include "audio/stream_release.hpp"
#include "commands/log.hpp"

namespace lumivox::audio {
namespace {

using cantor::engine::error_text;

// RtAudio's error callback carries no context, so live streams register their error sinks here.
// Never destroyed: a stream left to its closing thread, or let go by a supervisor that could not
// be waited for, may still reach them while the program ends.
struct ErrorSinks {
    std::mutex mutex;
    std::set<const OutputErrorCallback*> sinks;
};

ErrorSinks& error_sinks() {
    static ErrorSinks* sinks = new ErrorSinks;
    return *sinks;
}

void rtaudio_error(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    ErrorSinks& e = error_sinks();
    std::lock_guard lock(e.mutex);
    for (const OutputErrorCallback* sink : e.sinks) (*sink)(text);
}

// What the device's thread reaches, apart from the stream object: a stream whose device does not
// let go in time is left to its closing thread together with all that its callbacks still touch.
struct CallbackState {
    std::uint32_t channels;
    OutputDataCallback data;
    OutputErrorCallback error;
    std::atomic<bool> released{false};  // once set, callbacks write silence and render nothing
};

class RtOutputStream final : public OutputStream {
public:
    RtOutputStream(std::shared_ptr<RtAudio> audio, std::uint32_t channels, OutputDataCallback data,
                   OutputErrorCallback error)
        : audio_(std::move(audio)),
          state_(std::make_shared<CallbackState>(channels, std::move(data), std::move(error))) {}

    ~RtOutputStream() override {
        {
            ErrorSinks& e = error_sinks();
            std::lock_guard lock(e.mutex);
            e.sinks.erase(&state_->error);
        }
        state_->released.store(true, std::memory_order_release);
        if (!audio_->isStreamOpen()) return;
        release_stream([audio = std::move(audio_), state = std::move(state_)]() mutable {
            try {
                if (audio->isStreamRunning()) audio->stopStream();
                if (audio->isStreamOpen()) audio->closeStream();
            } catch (const RtAudioError&) {
            }
            audio.reset();
            state.reset();
        });
    }

    cantor::engine::Result<bool> open(unsigned int device, std::uint32_t sample_rate) {
        RtAudio::StreamParameters params;
        params.deviceId = device;
        params.nChannels = state_->channels;
        RtAudio::StreamOptions options;
        options.streamName = "Lumivox";
        unsigned int frames = 512;
        try {
            audio_->openStream(&params, nullptr, RTAUDIO_FLOAT32, sample_rate, &frames, &RtOutputStream::callback,
                               state_.get(), &options, &rtaudio_error);
        } catch (const RtAudioError& e) {
            return error_text(e.getMessage());
        }
        ErrorSinks& e = error_sinks();
        std::lock_guard lock(e.mutex);
        e.sinks.insert(&state_->error);
        return true;
    }

    cantor::engine::Status start() override {
        try {
            audio_->startStream();
        } catch (const RtAudioError& e) {
            return error_text(e.getMessage());
        }
        return cantor::engine::ok_status();
    }

private:
    static int callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus, void* user) {
        auto* state = static_cast<CallbackState*>(user);
        const std::size_t samples = static_cast<std::size_t>(frames) * state->channels;
        if (state->released.load(std::memory_order_acquire)) std::fill_n(static_cast<float*>(output), samples, 0.0f);
        else state->data(static_cast<float*>(output), samples);
        return 0;
    }

    std::shared_ptr<RtAudio> audio_;
    std::shared_ptr<CallbackState> state_;
};

class RtOutputDevice final : public OutputDevice {
public:
    RtOutputDevice(std::shared_ptr<RtAudio> audio, unsigned int index, RtAudio::DeviceInfo info)
        : audio_(std::move(audio)), index_(index), info_(std::move(info)) {}

    std::optional<std::string> name() override {
        if (info_.name.empty()) return std::nullopt;
        return info_.name;
    }

    cantor::engine::Result<OutputConfig> default_output_config() override {
        if (!info_.probed || info_.outputChannels == 0) return error_text("the device could not be probed");
        OutputConfig config;
        config.sample_rate = info_.preferredSampleRate;
        if (config.sample_rate == 0 && !info_.sampleRates.empty()) config.sample_rate = info_.sampleRates.back();
        if (config.sample_rate == 0) return error_text("the device reports no sample rate");
        config.channels = info_.outputChannels;
        // RtAudio hands every device float buffers and converts to the device's own format.
        config.sample_format = "F32";
        return config;
    }

    cantor::engine::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config,
                                                                              OutputDataCallback data,
                                                                              OutputErrorCallback error) override {
        auto stream = std::make_unique<RtOutputStream>(audio_, config.channels, std::move(data), std::move(error));
        auto opened = stream->open(index_, config.sample_rate);
        if (!opened) return error_text(opened.error());
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

private:
    std::shared_ptr<RtAudio> audio_;
    unsigned int index_;
    RtAudio::DeviceInfo info_;
};

// alsa-lib writes every failed lookup of a card to standard error. On a machine without a sound
// card each query (every page that asks for sound) would print a dozen such lines; they go to the
// debug log instead.
void alsa_report(const char* file, int line, const char* function, int err, const char* format, ...) {
    if (!desktop::log_enabled(desktop::LogLevel::Debug)) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string where = std::string(file ? file : "?") + ":" + std::to_string(line) + " " +
                        (function ? function : "?");
    std::string why = err ? std::string(": ") + snd_strerror(err) : "";
    desktop::log_line(desktop::LogLevel::Debug, "audio", "alsa: " + where + ": " + text + why);
}

// The first back end with a device, asked with warnings off: an instance made without naming its
// back end probes them all while it is made, before its warnings can be switched off, and prints
// a warning for each one that is not running.
std::shared_ptr<RtAudio> first_api_with_devices() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : apis) {
        if (api == RtAudio::RTAUDIO_DUMMY || api == RtAudio::UNIX_JACK) continue;
        try {
            auto audio = std::make_shared<RtAudio>(api);
            audio->showWarnings(false);
            if (audio->getDeviceCount() > 0) return audio;
        } catch (const RtAudioError&) {
        }
    }
    return nullptr;
}

class RtOutputHost final : public OutputHost {
public:
    RtOutputHost() { snd_lib_error_set_handler(&alsa_report); }

    std::unique_ptr<OutputDevice> default_output_device() override {
        if (auto jack = jack_output_device()) return std::move(*jack);
        std::shared_ptr<RtAudio> audio = first_api_with_devices();
        if (!audio) return nullptr;
        const unsigned int count = audio->getDeviceCount();
        // The flagged default output first; some back ends flag none, then the first device
        // that can play.
        std::optional<std::pair<unsigned int, RtAudio::DeviceInfo>> first_output;
        for (unsigned int i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info;
            try {
                info = audio->getDeviceInfo(i);
            } catch (const RtAudioError&) {
                continue;
            }
            if (!info.probed || info.outputChannels == 0) continue;
            if (info.isDefaultOutput) return std::make_unique<RtOutputDevice>(audio, i, std::move(info));
            if (!first_output) first_output.emplace(i, std::move(info));
        }
        if (!first_output) return nullptr;
        return std::make_unique<RtOutputDevice>(audio, first_output->first, std::move(first_output->second));
    }
};

}  // namespace

std::shared_ptr<OutputHost> system_output_host() {
    static std::shared_ptr<OutputHost> host = std::make_shared<RtOutputHost>();
    return host;
}

}  // namespace lumivox::audio

// Opening the sound output and keeping it alive: the stream start (synthesiser, SoundFont,
// queue, render state, started stream), the engine's creation, and the supervisor thread that
// rebuilds the stream after a stream error, a change of the default device or a stalled render
// counter, and then reports "audio-engine-rebuilt".
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio/audio_engine.hpp"
#include "audio/output_host.hpp"

namespace lumivox::audio {

struct EngineRebuiltEvent {
    std::uint64_t generation = 0;
    std::uint32_t sample_rate = 0;
    std::string reason;  // "stream_error", "default_device_changed", "counter_stalled"
};
nlohmann::ordered_json rebuilt_event_json(const EngineRebuiltEvent& event);

using RebuildNotifier = std::function<void(const EngineRebuiltEvent&)>;

struct StreamStart {
    std::unique_ptr<OutputStream> stream;
    std::string device_name;
    CommandProducer producer;
    std::uint32_t sample_rate = 0;
};

// The synthesiser settings of a stream start: the defaults, with reverb, chorus and both sends
// off when CW_NO_REVERB is exactly "1".
fluidsynth_safe::SynthSettings stream_synth_settings();

// Makes the render state's synthesiser at a sample rate with the SoundFont loaded, or the error
// text of the failing step. The desktop uses FluidSynth; tests may record the calls instead.
using SynthMaker =
    std::function<Result<std::unique_ptr<SynthPort>>(std::uint32_t sample_rate, const std::string& soundfont_path)>;
SynthMaker fluid_synth_maker();

// Builds the synthesiser, loads the SoundFont, makes the queue and render state, and starts a
// float stream on the default device.
Result<StreamStart> start_audio_engine(OutputHost& host, const std::string& soundfont_path,
                                       const std::shared_ptr<EngineCells>& cells, float initial_volume,
                                       const SynthMaker& make_synth = fluid_synth_maker());

// The stream's error callback: logs and raises the stream-error flag.
void on_stream_error(std::atomic<bool>& flag, const std::string& error);

// Starts the first stream, builds the engine and its supervisor thread "audio-stream-supervisor".
Result<std::shared_ptr<AudioEngine>> create_audio_engine(const std::string& soundfont_path, RebuildNotifier notifier,
                                                         std::shared_ptr<OutputHost> host = system_output_host(),
                                                         SynthMaker make_synth = fluid_synth_maker());

// The supervisor's thread and its stop signal. The supervisor holds the engine only for the short
// steps in which it reads or installs into it, never across a device call; stopping waits for a
// step in progress and lets no other start, so that the engine ends on the thread of whoever lets
// go of it last, not on the supervisor's. Then it waits a moment for the thread to end and joins
// it; a thread still held in a device call (a JACK server that has stalled answers no new client)
// is left to end by itself, and never touches the engine again.
class SupervisorControl {
public:
    struct Signal {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool holding = false;   // the supervisor holds the engine for a step
        bool finished = false;  // the thread has left its loop
    };
    SupervisorControl(std::shared_ptr<Signal> signal, std::thread thread)
        : signal_(std::move(signal)), thread_(std::move(thread)) {}
    ~SupervisorControl() { stop(); }
    void stop();

private:
    std::shared_ptr<Signal> signal_;
    std::thread thread_;
};

inline constexpr std::chrono::milliseconds kSupervisorPoll{1000};
// How long stopping waits for the supervisor's thread to end once it holds the engine no more.
inline constexpr std::chrono::milliseconds kSupervisorStopWait{250};

}  // namespace lumivox::audio

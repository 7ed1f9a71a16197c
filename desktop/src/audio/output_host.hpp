// What the engine asks of the audio-output library: the default output device, its name and
// default configuration, and a started float output stream calling back per device buffer.
// The desktop plays into a JACK server through a client of its own, else through RtAudio
// (PulseAudio or ALSA); tests drive a stream by hand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/engine_error.hpp"

namespace lumivox::audio {

struct OutputConfig {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::string sample_format;  // the library's name, "F32" for 32-bit float
};

// Called on the device's thread with an interleaved float buffer of `samples` samples.
using OutputDataCallback = std::function<void(float* buffer, std::size_t samples)>;
// Called by the library when the stream fails.
using OutputErrorCallback = std::function<void(const std::string& error)>;

// A built output stream; releasing it stops its callbacks for good, and waits for a device that
// does not let go of it only a bounded time.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual cantor::engine::Status start() = 0;
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual std::optional<std::string> name() = 0;
    virtual cantor::engine::Result<OutputConfig> default_output_config() = 0;
    virtual cantor::engine::Result<std::unique_ptr<OutputStream>> build_output_stream(
        const OutputConfig& config, OutputDataCallback data, OutputErrorCallback error) = 0;
};

class OutputHost {
public:
    virtual ~OutputHost() = default;
    // The default output device now, or nullptr when there is none.
    virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
};

// The system's host: JACK when a server runs, else whichever of RtAudio's back ends has an output
// device.
std::shared_ptr<OutputHost> system_output_host();

}  // namespace lumivox::audio

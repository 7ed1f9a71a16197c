/*
 * Finds a JACK client that accepts audio and plays the engine's interleaved float output into its
 * ports. A look at the server's port list yields a device holding that client's input names and
 * the server's rate; building a stream from it opens a client and registers one port per channel,
 * and start then activates the client and connects the ports. On each cycle the process callback
 * renders in pieces and spreads the samples over the port buffers. Callback and stream share one
 * reference-counted state, which the release job drops after the client has closed.
 */
#include "audio/jack_output.hpp"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "audio/stream_release.hpp"
#include "jack/jack_client.hpp"

namespace lumivox::audio {
namespace {

using cantor::engine::error_text;
using jack::JackClient;

// A client of the server that takes audio, by the part of its ports' names before the colon.
struct JackDevice {
    std::string name;
    std::vector<std::string> inputs;  // its ports that take audio, in the server's order
    std::uint32_t sample_rate = 0;
};

// Frames rendered at a time: a cycle of more is rendered in pieces.
constexpr std::size_t kFramesPerPiece = 1024;

// What JACK's thread reaches. It stays until the client is closed.
struct StreamState {
    std::uint32_t channels = 0;
    OutputDataCallback data;
    OutputErrorCallback error;
    // Filled during open, in channel order: entry i carries channel i and is later connected to
    // the device's input i.
    std::vector<jack_port_t*> ports;
    std::vector<float*> buffers;     // the ports' buffers of the cycle
    std::vector<float> interleaved;  // kFramesPerPiece frames
    // Raised by the stream's destructor and read at the start of each cycle; from then on process
    // writes silence and no longer calls the data callback.
    std::atomic<bool> released{false};
};

// On JACK's thread, from here to quiet: no lock, no allocation.
int quiet(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<StreamState*>(arg);
    for (jack_port_t* port : s->ports) {
        // JACK does not clear output buffers by itself, so a port left unwritten could play stale
        // samples. All-zero bytes are the float 0.0.
        std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
    }
    return 0;
}

// Indexes ports and buffers by channel, which holds because activation comes after open has
// registered one port for every channel.
int process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<StreamState*>(arg);
    if (s->released.load(std::memory_order_acquire)) return quiet(frames, arg);
    const std::size_t channels = s->channels;
    // JACK may hand out a different buffer each cycle, so the pointers are fetched anew and not
    // kept from the last one.
    for (std::size_t c = 0; c < channels; ++c) s->buffers[c] = static_cast<float*>(jack_port_get_buffer(s->ports[c], frames));
    for (std::size_t offset = 0; offset < frames; offset += kFramesPerPiece) {
        // A stereo cycle of 1500 frames runs twice: 1024 frames at offset 0, asking the callback
        // for 2048 samples, then the remaining 476 at offset 1024, asking for 952.
        const std::size_t n = std::min<std::size_t>(kFramesPerPiece, frames - offset);
        s->data(s->interleaved.data(), n * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            float* out = s->buffers[c] + offset;
            // Sample i of channel c lies at i * channels + c: in stereo, frame 3 of the right
            // channel is interleaved[7].
            for (std::size_t i = 0; i < n; ++i) out[i] = s->interleaved[i * channels + c];
        }
    }
    return 0;
}

class JackOutputStream final : public OutputStream {
public:
    JackOutputStream(std::uint32_t channels, OutputDataCallback data, OutputErrorCallback error)
        : state_(std::make_shared<StreamState>()) {
        state_->channels = channels;
        state_->data = std::move(data);
        state_->error = std::move(error);
        state_->buffers.resize(channels);
        // Allocated here at full piece size, so that the realtime thread never has to grow it.
        state_->interleaved.resize(kFramesPerPiece * channels);
    }

    // The client is closed before what its cycles reach goes.
    ~JackOutputStream() override {
        // Set before the client is handed over, so cycles that still run while it waits to be
        // closed are silent.
        state_->released.store(true, std::memory_order_release);
        // Without a client, as when open could not reach the server, there is nothing to close.
        if (!client_) return;
        release_stream([client = std::shared_ptr<JackClient>(std::move(client_)), state = std::move(state_)]() mutable {
            client->close();
            client.reset();
            state.reset();
        });
    }

    cantor::engine::Status open(const JackDevice& device, std::uint32_t sample_rate) {
        targets_ = device.inputs;
        JackClient::Hooks hooks;
        // Told once the client is closed, and never after the stream let go of it.
        hooks.gone = [state = state_.get()] { state->error("the JACK server went away"); };
        client_ = JackClient::open("Lumivox", std::move(hooks));
        if (!client_) return error_text("the JACK server could not be reached");
        // Registered on the JACK layer's thread, which may finish after a server that stopped
        // answering made this give up: what it reaches is the state's and its own.
        auto server_rate = std::make_shared<std::atomic<std::uint32_t>>(0);
        // The callbacks are set before activation, as JACK requires, and the ports are registered
        // only if that succeeded.
        const bool registered = client_->set_process(&process, &quiet, state_) &&
                                client_->with_handle([state = state_, server_rate](jack_client_t* c) {
                                    server_rate->store(jack_get_sample_rate(c));
                                    for (std::uint32_t i = 0; i < state->channels; ++i) {
                                        const std::string label = "outport " + std::to_string(i);
                                        jack_port_t* port = jack_port_register(c, label.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                                               JackPortIsOutput, 0);
                                        if (!port) return false;
                                        state->ports.push_back(port);
                                    }
                                    return true;
                                });
        if (!registered) {
            return error_text(JackClient::silent() ? "the JACK server is not answering"
                                                   : "the JACK server refused the output's ports");
        }
        // The device's rate was read by an earlier client, and the server may have been restarted
        // since. A stream configured for 48000 on a server now at 44100 would play at the wrong
        // pitch, so opening fails instead.
        if (*server_rate != sample_rate) {
            return error_text("the JACK server runs at " + std::to_string(server_rate->load()) + " Hz, not " +
                              std::to_string(sample_rate) + " Hz");
        }
        return cantor::engine::ok_status();
    }

    cantor::engine::Status start() override {
        // Activation must come first, since JACK refuses to connect the ports of an inactive
        // client. Cycles may therefore begin rendering before any port is connected.
        const bool activated = client_->with_handle([](jack_client_t* c) { return jack_activate(c) == 0; });
        if (!activated) return error_text("the JACK server did not start the output");
        const bool connected = client_->with_handle([state = state_, targets = targets_](jack_client_t* c) {
            for (std::size_t i = 0; i < state->ports.size(); ++i) {
                // Every port needs a target: with three channels and two inputs, i = 2 fails the
                // start. The client then stays active until the stream is destroyed.
                if (i >= targets.size() || jack_connect(c, jack_port_name(state->ports[i]), targets[i].c_str()) != 0)
                    return false;
            }
            return true;
        });
        if (!connected) return error_text("the output could not be connected to the JACK server's playback ports");
        return cantor::engine::ok_status();
    }

private:
    std::shared_ptr<StreamState> state_;
    std::unique_ptr<JackClient> client_;
    std::vector<std::string> targets_;
};

class JackOutputDevice final : public OutputDevice {
public:
    explicit JackOutputDevice(JackDevice device) : device_(std::move(device)) {}

    std::optional<std::string> name() override { return device_.name; }

    cantor::engine::Result<OutputConfig> default_output_config() override {
        OutputConfig config;
        config.sample_rate = device_.sample_rate;
        // One channel per input port, so a device with eight playback ports gets eight channels.
        // It is never zero, because a client without inputs is not chosen.
        config.channels = static_cast<std::uint32_t>(device_.inputs.size());
        config.sample_format = "F32";  // JACK's only format
        return config;
    }

    cantor::engine::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config,
                                                                              OutputDataCallback data,
                                                                              OutputErrorCallback error) override {
        auto stream = std::make_unique<JackOutputStream>(config.channels, std::move(data), std::move(error));
        auto opened = stream->open(device_, config.sample_rate);
        // Leaving here destroys the stream, whose destructor closes a client that was opened but
        // could not be set up.
        if (!opened) return error_text(opened.error());
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

private:
    JackDevice device_;
};

}  // namespace

std::optional<std::unique_ptr<OutputDevice>> jack_output_device() {
    // Filled on the JACK layer's thread, which may finish the look after this gave it up.
    struct Found {
        bool any_audio = false;
        std::optional<JackDevice> device;
    };
    auto found = std::make_shared<Found>();
    const bool looked = JackClient::look([found](jack_client_t* c) {
        bool& any_audio = found->any_audio;
        std::optional<JackDevice>& device = found->device;
        // No direction is asked for, so a server with only capture ports still counts as having
        // audio; it then ends as "no device", not as "no server".
        const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
        if (!ports) return false;
        any_audio = true;
        // Kept beside the map because the map sorts by name, while the choice follows the server's
        // order.
        std::vector<std::string> order;  // the clients, as their first ports come
        std::map<std::string, std::vector<std::string>> inputs;
        for (const char** p = ports; *p; ++p) {
            const std::string port = *p;
            // "system:playback_1" gives the owner "system".
            const std::string owner = port.substr(0, port.find(':'));
            if (std::find(order.begin(), order.end(), owner) == order.end()) order.push_back(owner);
            const jack_port_t* handle = jack_port_by_name(c, *p);
            // An owner keeps its place even if its first port is a capture port: with
            // system:capture_1, synth:in and system:playback_1 listed in that order, "system" is
            // still chosen.
            if (handle && (jack_port_flags(handle) & JackPortIsInput)) inputs[owner].push_back(port);
        }
        jack_free(ports);
        for (const std::string& owner : order) {
            if (inputs[owner].empty()) continue;
            device = JackDevice{owner, std::move(inputs[owner]), jack_get_sample_rate(c)};
            break;
        }
        return true;
    });
    // When the look failed, the result is not read at all, since the JACK thread may still be
    // writing it.
    if (!looked || !found->any_audio) return std::nullopt;
    if (!found->device) return std::unique_ptr<OutputDevice>();
    return std::unique_ptr<OutputDevice>(std::make_unique<JackOutputDevice>(std::move(*found->device)));
}

}  // namespace lumivox::audio

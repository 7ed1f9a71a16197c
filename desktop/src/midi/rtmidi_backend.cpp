// MIDI input through RtMidi. Every compiled back end (ALSA, then JACK) that can be opened adds
// its ports; one that cannot (no sequencer device, no JACK server) adds none instead of failing.
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <mutex>

#include "midi/midi_backend.hpp"

namespace lumivox::midi {
namespace {

using cantor::engine::error_text;

void keep_error(RtMidiError::Type type, const std::string& text, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    *static_cast<std::string*>(user) = text;
}

struct PortRef {
    RtMidi::Api api;
    unsigned int index;
    std::string name;
};

// A client of one back end, or nullptr when it cannot be made.
std::unique_ptr<RtMidiIn> client_for(RtMidi::Api api, std::string* last_error) {
    try {
        auto in = std::make_unique<RtMidiIn>(api, "Lumivox");
        in->setErrorCallback(&keep_error, last_error);
        return in;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

std::vector<PortRef> all_ports() {
    std::vector<PortRef> out;
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api api : apis) {
        std::string error;
        auto in = client_for(api, &error);
        if (!in) continue;
        const unsigned int count = in->getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            std::string name = in->getPortName(i);
            if (!name.empty()) out.push_back({api, i, std::move(name)});
        }
    }
    return out;
}

class RtMidiConnection final : public MidiConnection {
public:
    explicit RtMidiConnection(MidiMessageCallback callback) : callback_(std::move(callback)) {}
    ~RtMidiConnection() override {
        if (in_) {
            in_->cancelCallback();
            in_->closePort();
        }
    }

    cantor::engine::Status open(const PortRef& port, const std::string& connection_name) {
        in_ = client_for(port.api, &error_);
        if (!in_) return error_text("the MIDI service could not be opened");
        in_->ignoreTypes(false, false, false);  // the callback does the filtering
        in_->setCallback(&RtMidiConnection::on_message, this);
        opened_ = std::chrono::steady_clock::now();
        in_->openPort(port.index, connection_name);
        if (!in_->isPortOpen()) return error_text(error_.empty() ? "the MIDI port could not be opened" : error_);
        return cantor::engine::ok_status();
    }

private:
    // RtMidi gives each message's distance to the one before (0 for the first); the first is
    // placed by the clock, the rest keep the library's spacing.
    static void on_message(double delta_seconds, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtMidiConnection*>(user);
        if (message == nullptr) return;
        if (!self->started_) {
            self->started_ = true;
            self->elapsed_us_ = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                        std::chrono::steady_clock::now() - self->opened_)
                                                        .count());
        } else if (delta_seconds > 0.0) {
            self->elapsed_us_ += delta_seconds * 1e6;
        }
        const std::vector<std::uint8_t> bytes(message->begin(), message->end());
        self->callback_(static_cast<std::uint64_t>(self->elapsed_us_), bytes);
    }

    MidiMessageCallback callback_;
    std::string error_;
    std::unique_ptr<RtMidiIn> in_;
    std::chrono::steady_clock::time_point opened_;
    bool started_ = false;
    double elapsed_us_ = 0.0;
};

class RtMidiBackend final : public MidiBackend {
public:
    std::vector<std::string> input_ports() override {
        std::vector<std::string> names;
        for (auto& p : all_ports()) names.push_back(std::move(p.name));
        return names;
    }

    cantor::engine::Result<std::unique_ptr<MidiConnection>> open(std::size_t index, const std::string& connection_name,
                                                                 MidiMessageCallback callback) override {
        std::vector<PortRef> ports = all_ports();
        if (index >= ports.size()) return error_text("the MIDI port is gone");
        auto connection = std::make_unique<RtMidiConnection>(std::move(callback));
        auto opened = connection->open(ports[index], connection_name);
        if (!opened) return error_text(opened.error());
        return std::unique_ptr<MidiConnection>(std::move(connection));
    }
};

}  // namespace

std::shared_ptr<MidiBackend> system_midi_backend() {
    static std::shared_ptr<MidiBackend> backend = std::make_shared<RtMidiBackend>();
    return backend;
}

}  // namespace lumivox::midi

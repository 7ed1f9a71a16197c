// MIDI input through RtMidi (the ALSA sequencer) and through JACK MIDI clients of our own. Each
// back end that can be reached (ALSA, then JACK) adds its ports; one that cannot (no sequencer
// device, no JACK server) adds none instead of failing, and a JACK server that runs but does not
// answer makes the list say so. The port watch keeps clients of its own open between looks; JACK's
// announces its port changes.
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include "jack/jack_client.hpp"
#include "midi/jack_midi.hpp"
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
    unsigned int index;  // among the ALSA sequencer's ports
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

// Without its device the ALSA sequencer cannot be opened, and RtMidi and ALSA say so on standard
// error at every try.
bool alsa_sequencer_present() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

bool compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

cantor::engine::Result<std::vector<PortRef>> all_ports() {
    std::vector<PortRef> out;
    if (compiled(RtMidi::LINUX_ALSA) && alsa_sequencer_present()) {
        std::string error;
        if (auto in = client_for(RtMidi::LINUX_ALSA, &error)) {
            const unsigned int count = in->getPortCount();
            for (unsigned int i = 0; i < count; ++i) {
                std::string name = in->getPortName(i);
                if (!name.empty()) out.push_back({RtMidi::LINUX_ALSA, i, std::move(name)});
            }
        }
    }
    // A JACK server that does not answer leaves the list unknown, whatever else it holds: the
    // keyboard the user chose may be one of its ports.
    auto jack = jack_midi_sources();
    if (!jack) return error_text(jack.error());
    for (std::string& name : *jack) out.push_back({RtMidi::UNIX_JACK, 0, std::move(name)});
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

// The port names as input_ports() gives them, looked up through clients that stay open: ALSA's
// through RtMidi (only where the sequencer device exists), JACK's through a client of its own
// whose port announcements wake the watch. Used on the watch's thread only.
class WatchedPorts {
public:
    WatchedPorts() : alsa_wanted_(compiled(RtMidi::LINUX_ALSA)) {}
    ~WatchedPorts() { close_jack(); }
    WatchedPorts(const WatchedPorts&) = delete;
    WatchedPorts& operator=(const WatchedPorts&) = delete;

    PortWatch::Look now(const std::function<void()>& wake) {
        PortWatch::Look look;
        if (alsa_wanted_) add_alsa(look.names);
        add_jack(look.names, wake);
        look.went = jack_port_went_.exchange(false);
        return look;
    }

private:
    void add_alsa(std::vector<std::string>& out) {
        if (!alsa_) {
            if (!alsa_sequencer_present()) return;
            alsa_ = client_for(RtMidi::LINUX_ALSA, &alsa_error_);
            if (!alsa_) return;
        }
        const unsigned int count = alsa_->getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            std::string name = alsa_->getPortName(i);
            if (!name.empty()) out.push_back(std::move(name));
        }
    }

    void add_jack(std::vector<std::string>& out, const std::function<void()>& wake) {
        // A client whose server went is closed here, and a new one is tried every few seconds.
        // The ports listed went with the server, even when the next look finds them back under
        // their names on a server started meanwhile: the connections to them are to be made again.
        if (jack_ && !jack_->alive()) {
            close_jack();
            std::lock_guard lock(listed_mutex_);
            if (!listed_.empty()) jack_port_went_ = true;
            listed_.clear();
        }
        const auto now = std::chrono::steady_clock::now();
        if (!jack_ && now >= next_jack_try_) {
            next_jack_try_ = now + std::chrono::seconds(2);
            open_jack(wake);
        }
        if (!jack_) return;
        // What is listed as JACK's MIDI inputs: every MIDI port that sends. While the server does
        // not answer its ports are not listed: the page then learns why from its own list, and the
        // ports come back, as news, once the server answers again.
        std::vector<std::string> sources = jack_->ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (jack::JackClient::silent()) {
            std::lock_guard lock(listed_mutex_);
            if (!listed_.empty()) jack_port_went_ = true;
            listed_.clear();
            return;
        }
        {
            std::lock_guard lock(listed_mutex_);
            listed_ = std::set<std::string>(sources.begin(), sources.end());
        }
        for (std::string& name : sources) out.push_back(std::move(name));
    }

    void open_jack(const std::function<void()>& wake) {
        jack::JackClient::Hooks hooks;
        hooks.gone = wake;
        hooks.silence = wake;
        // A listed port going away is noted: it may be back under its name by the next look.
        hooks.ports = [this, wake](const jack::PortNews& news) {
            {
                std::lock_guard lock(listed_mutex_);
                const bool listed_went = news.names_lost || std::any_of(news.went.begin(), news.went.end(),
                                                                        [this](const std::string& name) {
                                                                            return listed_.count(name) > 0;
                                                                        });
                if (listed_went) jack_port_went_ = true;
            }
            wake();
        };
        auto client = jack::JackClient::open("Lumivox device watch", std::move(hooks));
        if (!client) return;
        if (client->with_handle([](jack_client_t* c) { return jack_activate(c) == 0; })) jack_ = std::move(client);
    }

    void close_jack() {
        if (jack_) jack_->close();
        jack_.reset();
    }

    const bool alsa_wanted_;
    std::string alsa_error_;
    std::unique_ptr<RtMidiIn> alsa_;
    std::unique_ptr<jack::JackClient> jack_;
    std::mutex listed_mutex_;
    std::set<std::string> listed_;  // the JACK ports of the last look
    std::atomic<bool> jack_port_went_{false};
    std::chrono::steady_clock::time_point next_jack_try_{};
};

class RtMidiBackend final : public MidiBackend {
public:
    cantor::engine::Result<std::vector<std::string>> input_ports() override {
        auto ports = all_ports();
        if (!ports) return error_text(ports.error());
        std::vector<std::string> names;
        for (auto& p : *ports) names.push_back(std::move(p.name));
        return names;
    }

    cantor::engine::Result<std::unique_ptr<MidiConnection>> open(std::size_t index, const std::string& connection_name,
                                                                 MidiMessageCallback callback) override {
        auto listed = all_ports();
        if (!listed) return error_text(listed.error());
        std::vector<PortRef>& ports = *listed;
        if (index >= ports.size()) return error_text("the MIDI port is gone");
        if (ports[index].api == RtMidi::UNIX_JACK)
            return open_jack_midi_input(ports[index].name, connection_name, std::move(callback));
        auto connection = std::make_unique<RtMidiConnection>(std::move(callback));
        auto opened = connection->open(ports[index], connection_name);
        if (!opened) return error_text(opened.error());
        return std::unique_ptr<MidiConnection>(std::move(connection));
    }

    std::unique_ptr<PortWatch> watch_ports(std::function<void()> changed, std::chrono::milliseconds every) override {
        auto ports = std::make_shared<WatchedPorts>();
        return std::make_unique<PortWatch>([ports](const std::function<void()>& wake) { return ports->now(wake); },
                                           std::move(changed), every);
    }
};

}  // namespace

std::shared_ptr<MidiBackend> system_midi_backend() {
    static std::shared_ptr<MidiBackend> backend = std::make_shared<RtMidiBackend>();
    return backend;
}

}  // namespace lumivox::midi

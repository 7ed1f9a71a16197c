// A JACK client of the test's own whose MIDI output ports stand for keyboards: the test adds and
// removes ports and queues messages, which go out on the client's next cycle. It hears its server
// go, and then only closes, as JACK allows.
#pragma once
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "wait_until.hpp"

namespace lumivox::audio::testing {

class JackKeyboards {
public:
    explicit JackKeyboards(const std::string& client_name) {
        jack_status_t status{};
        client_ = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
        if (!client_) return;
        jack_set_process_callback(client_, &JackKeyboards::process, this);
        jack_on_shutdown(client_, [](void* self) {
            auto* me = static_cast<JackKeyboards*>(self);
            me->told_on_ = gettid();
            me->gone_ = true;
        }, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    // Once its server went, the client is closed when JACK's thread that told it so has ended:
    // libjack cancels that thread as it closes the client, and a server shutting down still sends
    // news of its own clients going, which that thread takes in under libjack's lock of all clients.
    ~JackKeyboards() {
        if (!client_) return;
        if (gone_) {
            wait_until([this] { return tgkill(getpid(), told_on_.load(), 0) != 0 && errno == ESRCH; },
                       std::chrono::seconds(10));
        }
        jack_client_close(client_);
    }
    JackKeyboards(const JackKeyboards&) = delete;
    JackKeyboards& operator=(const JackKeyboards&) = delete;

    bool ok() const { return client_ != nullptr; }
    bool server_gone() const { return gone_.load(); }
    std::string client_name() const { return client_ ? jack_get_client_name(client_) : ""; }

    // The port's full name ("client:port"), or "" when JACK refused it.
    std::string add_port(const std::string& name) {
        jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port) return "";
        std::lock_guard lock(mutex_);
        ports_[name] = port;
        return jack_port_name(port);
    }
    void remove_port(const std::string& name) {
        jack_port_t* port = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = ports_.find(name);
            if (it == ports_.end()) return;
            port = it->second;
            ports_.erase(it);
            queued_.erase(name);
        }
        jack_port_unregister(client_, port);
    }
    void play(const std::string& port, std::vector<unsigned char> bytes) {
        std::lock_guard lock(mutex_);
        queued_[port].push_back(std::move(bytes));
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackKeyboards*>(arg);
        std::unique_lock lock(self->mutex_, std::try_to_lock);
        if (!lock) return 0;  // the next cycle clears the buffers
        for (auto& [name, port] : self->ports_) {
            void* buffer = jack_port_get_buffer(port, frames);
            jack_midi_clear_buffer(buffer);
            auto queued = self->queued_.find(name);
            if (queued == self->queued_.end()) continue;
            for (const auto& m : queued->second) jack_midi_event_write(buffer, 0, m.data(), m.size());
            self->queued_.erase(queued);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<bool> gone_{false};
    std::atomic<pid_t> told_on_{0};
    std::mutex mutex_;
    std::map<std::string, jack_port_t*> ports_;
    std::map<std::string, std::vector<std::vector<unsigned char>>> queued_;
};

}  // namespace lumivox::audio::testing

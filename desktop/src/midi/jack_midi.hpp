// JACK MIDI for keyboard input: clients that hear their server go, the ports that send MIDI, and
// one input connection. libjack keeps a single table of clients for the whole process, indexed by
// the number each client's server gave it, and shares what it maps of a server between them. A
// client whose server went away may only be closed (jack_client_close; no port call), and it must
// be closed before a client of the next server is given its number. So every JACK client of MIDI
// input opens and closes through JackClient, under one lock, and those whose server went are
// closed before another opens.
#pragma once
#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/midi_backend.hpp"

namespace lumivox::midi {

class JackClient {
public:
    // A client named `name` (JACK may add a number), not yet activated, or nullptr when no server
    // runs. `gone` is called on JACK's thread when the server goes away: it may note that and wake
    // someone, nothing more.
    static std::shared_ptr<JackClient> open(const std::string& name, std::function<void()> gone = {});
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Runs `use` with the client's handle (to set callbacks, ports, activate it) while the client
    // is open and its server runs, under the lock that closing takes; false otherwise, else what
    // `use` answers.
    bool with_handle(const std::function<bool(jack_client_t*)>& use);
    bool alive() const { return !gone_.load(); }
    // Closes the client, as JACK allows whether or not its server still runs; later calls do nothing.
    void close();

    // The full names of the ports that send MIDI, in the server's order; empty once the server went.
    std::vector<std::string> midi_sources();

private:
    struct Token {};

public:
    JackClient(Token, jack_client_t* client, std::function<void()> gone);  // through open() only

private:
    static void on_shutdown(jack_status_t, const char*, void* self);
    void close_locked();

    jack_client_t* client_;
    std::function<void()> gone_callback_;
    std::atomic<bool> gone_{false};
    bool closed_ = false;  // under the lock of every client
};

// The ports that send MIDI on the JACK server, through a client opened for the look.
std::vector<std::string> jack_midi_sources();

// Input from the JACK port `source` through a port of our own named `connection_name`, on a
// client of its own. The callback runs on a thread of the connection, never on JACK's.
cantor::engine::Result<std::unique_ptr<MidiConnection>> open_jack_midi_input(const std::string& source,
                                                                            const std::string& connection_name,
                                                                            MidiMessageCallback callback);

}  // namespace lumivox::midi

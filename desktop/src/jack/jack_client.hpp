// The process's JACK clients (the sound output, its device looks, MIDI input and the port watch).
// libjack keeps one table of clients and one map of its server for the whole process; once any
// client has heard the server go, the next client opened makes libjack close and free every client
// still in that table itself. So every call that talks to the server (opening, closing, registering
// ports, activating, connecting, looking at ports) runs on one thread of this layer's, in turn: the
// first word of a server going closes every client there before another opens, each once it has
// heard so itself. A server that stops answering (a stopped process, a driver that hangs) holds
// that thread, never a caller: once a call into libjack has been held there for kSilentAfter, its
// caller and those queued behind it give their calls up, and from then until the held call
// returns the server counts as silent and every call fails at once; a client given up is closed
// on that thread once it can be. libjack also cancels a client's threads at any instruction when
// it closes the client: what runs on them here takes no lock and allocates nothing, and the owners
// hear of a server gone, of ports that came and went and of a server falling silent or answering
// again on a thread of this layer's own.
#pragma once
#include <jack/jack.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivox::jack {

// A call into libjack that has not returned after this long, while a caller waits, means that the
// server does not answer: a healthy server answers any request in far less, even on a busy machine.
// The callers then stop waiting, so a command answers within about this long whatever the server
// does.
inline constexpr std::chrono::milliseconds kSilentAfter{1000};
// The most a caller waits for its call, behind the calls queued before it, while the server
// answers: the layer's thread also waits by itself, for a client of a server that went to hear so
// (up to two seconds) or for another process's turn to open (half a second).
inline constexpr std::chrono::milliseconds kCallWait{4000};

// Ports that came, went or were renamed on the server since the last news: the full names of
// those that went, and whether names were lost on the way (more went than could be kept).
struct PortNews {
    std::vector<std::string> went;
    bool names_lost = false;
};

class JackClient {
public:
    // What the owner hears, on the notice thread, until it closes the client. None may close a
    // client, nor wait for anything that a thread closing one holds.
    struct Hooks {
        // The server went away; the client is closed, or is being closed, and answers nothing more.
        std::function<void()> gone;
        // Set: the client hears of ports once it is activated.
        std::function<void(const PortNews&)> ports;
        // The server stopped answering, or answers again (silent() tells which).
        std::function<void()> silence;
    };

    // A client named `name` (JACK may add a number), not yet activated, or nullptr when no server
    // answers.
    static std::unique_ptr<JackClient> open(const std::string& name, Hooks hooks = {});
    // Closes the client.
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Runs `use` with the client's handle (to register ports, activate, connect) on the layer's
    // thread while the client is open and its server runs; false otherwise, else what `use`
    // answers. `use` is kept until it has run, which may be after this returned false because the
    // server stopped answering meanwhile: it owns what it reaches (copies, shared pointers).
    bool with_handle(std::function<bool(jack_client_t*)> use);
    // Has `process` called on JACK's thread every cycle until the client starts to close, and
    // `quiet` (when given) from then on; neither may lock or allocate. `arg`, which both are given,
    // is kept until the client is closed. Before activation.
    bool set_process(JackProcessCallback process, JackProcessCallback quiet, std::shared_ptr<void> arg);
    bool alive() const;
    // Closes the client, as JACK allows whether or not its server still runs: no hook is called and
    // no `process` begins once this returns. The close itself waits for a server that does not
    // answer on the layer's thread, which keeps the client (and the `arg` of its cycles) until then.
    void close();

    // The full names of the ports of `type` with all of `flags`, in the server's order; empty once
    // the server went or while it does not answer.
    std::vector<std::string> ports(const char* type, unsigned long flags);

    // Runs `use` on the layer's thread with the handle of a client of the process that is open, or
    // of one opened for the look and closed after it: a look every second need not make a client
    // come and go on the server each time. False when no server answers, else what `use` answers;
    // `use` is kept as with_handle keeps it.
    static bool look(std::function<bool(jack_client_t*)> use);
    // The full names of the server's ports of `type` with all of `flags`, through a look.
    static std::vector<std::string> server_ports(const char* type, unsigned long flags);
    // Whether the server does not answer: a call to it has gone unanswered past kSilentAfter and
    // has not returned yet.
    static bool silent();

    struct Core;  // the client as libjack and the layer's thread reach it
    explicit JackClient(std::shared_ptr<Core> core);

private:
    std::shared_ptr<Core> core_;
};

}  // namespace lumivox::jack

// The process's JACK clients (the sound output, its device looks, MIDI input and the port watch):
// each opens and closes here, under one lock, and opens in turn with the program's other
// processes, whose clients have the same names. libjack keeps one table of clients and one map of
// its server for the whole process; once any client has heard the server go, the next client
// opened makes libjack close and free every client still in that table itself. So the first
// word of a server going closes every client here before another opens, each once it has heard
// so itself. libjack also cancels a client's threads at any instruction when it closes the
// client: what runs on them here takes no lock and allocates nothing, and the owners hear of a
// server gone, and of ports that came and went, on a thread of this module's own.
#pragma once
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumivox::jack {

// Ports that came, went or were renamed on the server since the last news: the full names of
// those that went, and whether names were lost on the way (more went than could be kept).
struct PortNews {
    std::vector<std::string> went;
    bool names_lost = false;
};

class JackClient {
public:
    // What the owner hears, on the notice thread, until it closes the client. Neither may close a
    // client, nor wait for anything that a thread closing one holds.
    struct Hooks {
        // The server went away; the client is closed already.
        std::function<void()> gone;
        // Set: the client hears of ports once it is activated.
        std::function<void(const PortNews&)> ports;
    };

    // A client named `name` (JACK may add a number), not yet activated, or nullptr when no
    // server answers.
    static std::shared_ptr<JackClient> open(const std::string& name, Hooks hooks = {});
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Runs `use` with the client's handle (to register ports, activate, connect) while the client
    // is open and its server runs, under the lock that opening and closing take; false otherwise,
    // else what `use` answers.
    bool with_handle(const std::function<bool(jack_client_t*)>& use);
    // Has `process` called on JACK's thread every cycle until the client starts to close, and
    // `quiet` (when given) from then on; neither may lock or allocate. Before activation.
    bool set_process(JackProcessCallback process, JackProcessCallback quiet, void* arg);
    bool alive() const { return !gone_.load(); }
    // Closes the client, as JACK allows whether or not its server still runs; no hook is called
    // once this returns. Later calls do nothing.
    void close();

    // The full names of the ports of `type` with all of `flags`, in the server's order; empty once
    // the server went.
    std::vector<std::string> ports(const char* type, unsigned long flags);

    // Runs `use`, under the lock, with the handle of a client of the process that is open, or of
    // one opened for the look and closed after it: a look every second need not make a client
    // come and go on the server each time. False when no server answers, else what `use` answers.
    static bool look(const std::function<bool(jack_client_t*)>& use);
    // The full names of the server's ports of `type` with all of `flags`, through a look.
    static std::vector<std::string> server_ports(const char* type, unsigned long flags);

private:
    struct Token {};

public:
    JackClient(Token, jack_client_t* client, Hooks hooks);  // through open() only

private:
    friend struct Registry;
    static int on_process(jack_nframes_t frames, void* self);
    static void on_shutdown(jack_status_t, const char*, void* self);
    static void on_port(jack_port_id_t id, int registered, void* self);
    static void on_rename(jack_port_id_t id, const char*, const char*, void* self);
    void note_ports();
    // A client of a server that went waits until `quiet_by` to have heard so itself.
    void close_locked(std::chrono::steady_clock::time_point quiet_by);
    void wait_until_quiet(std::chrono::steady_clock::time_point end) const;
    PortNews take_port_news();
    void tell_gone();
    void tell_ports(const PortNews& news);

    jack_client_t* client_;
    Hooks hooks_;
    // Under the registry's lock.
    bool closed_ = false;
    // Flags JACK's threads set, and the notice thread and the closing read.
    std::atomic<bool> gone_{false};
    std::atomic<pid_t> told_on_{0};  // the thread of JACK's that told this client its server went
    std::atomic<bool> gone_untold_{false};
    std::atomic<bool> ports_untold_{false};
    std::atomic<bool> names_lost_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> in_cycle_{false};
    JackProcessCallback process_ = nullptr;
    JackProcessCallback quiet_ = nullptr;
    void* process_arg_ = nullptr;
    // The names of ports that went, from the client's notification thread to the notice thread.
    jack_ringbuffer_t* went_ = nullptr;
    // Held while a hook runs; closing waits for it, and no hook runs after.
    std::mutex hook_mutex_;
    bool let_go_ = false;
};

}  // namespace lumivox::jack

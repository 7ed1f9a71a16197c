// Child processes the device tests start themselves: user-space sound servers (JACK's dummy
// driver, PulseAudio with null sinks), recorders and small clients. Each is ended by its own pid
// when the test is done; nothing outlives the test, and JACK's table of servers holds no entry of
// a server the test started once it has ended, however it ended (scripts/jack_servers.py).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wait_until.hpp"

namespace lumivox::audio::testing {

class ServerProcess {
public:
    ServerProcess() = default;
    // Starts `argv` with its output going to `log_path`. The child is killed if the test process
    // dies first, so no server outlives a crashed or killed test.
    ServerProcess(const std::vector<std::string>& argv, const std::string& log_path) : log_path_(log_path) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            if (in >= 0) dup2(in, 0);
            // Under the leak run the test's preloaded run-time would also check the server, whose
            // exit then outlasts the stop's grace and leaves JACK's server table with a dead entry.
            unsetenv("LD_PRELOAD");
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ServerProcess(ServerProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)), log_path_(other.log_path_) {}
    ServerProcess& operator=(ServerProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            log_path_ = other.log_path_;
        }
        return *this;
    }
    ~ServerProcess() { stop(); }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // SIGTERM (and SIGCONT, for a process a test has stopped), then SIGKILL after `grace`; always
    // reaped. Whether it ended by itself (not by a signal), now or before.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(2)) {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status);
        }
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);
        const auto end = std::chrono::steady_clock::now() + grace;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status);
    }

    // Waits for the process to end by itself; its exit code, or -1.
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits up to `limit` for the process to end by itself: its exit code (-1 when a signal ended
    // it), or nothing while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string log() const {
        std::ifstream in(log_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    std::string log_path_;
};

// Runs a command to its end; its exit code (output appended to `log_path`). One still running after
// a minute (a JACK tool whose server no longer answers waits for it for ever) is ended: -1 then.
inline int run_command(const std::vector<std::string>& argv, const std::string& log_path) {
    ServerProcess p(argv, log_path);
    return p.wait_for(std::chrono::minutes(1)).value_or(-1);
}

// Runs a command and gives what it printed (up to its end, or a minute).
inline std::string command_output(const std::vector<std::string>& argv, const std::string& scratch_path) {
    std::filesystem::remove(scratch_path);
    run_command(argv, scratch_path);
    std::ifstream in(scratch_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private folder for one test's servers and files.
struct ScratchDir {
    ScratchDir() {
        char pattern[] = "/tmp/lumivox-device-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string sub(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// The script that reads JACK's table of servers and gives back the entries of servers gone.
inline std::string jack_servers_script() { return std::string(LUMIVOX_SOURCE_DIR) + "/scripts/jack_servers.py"; }

// Gives back `name`'s entry in JACK's table when a server of that name that is gone left it there.
inline void give_back_jack_server(const std::string& name, const ScratchDir& dir) {
    run_command({"python3", jack_servers_script(), "give-back", name}, dir.sub("jack-give-back.log"));
}

// Notes a JACK server just started for the watcher outside this process (started with the first),
// which stops it, should it still run, and gives back its entry in JACK's table once this process
// has ended: a test that fails, runs out of time or is killed leaves no entry there.
inline void watch_jack_server(const std::string& name, pid_t pid, const ScratchDir& dir) {
    static std::mutex mutex;
    static std::string list;
    std::lock_guard lock(mutex);
    if (list.empty()) {
        list = command_output({"python3", jack_servers_script(), "watch", std::to_string(getpid())}, dir.sub("jack-watch.txt"));
        while (!list.empty() && (list.back() == '\n' || list.back() == '\r')) list.pop_back();
        if (list.find('\n') != std::string::npos) list.clear();  // it said something else: no watcher
    }
    if (list.empty()) return;
    std::ofstream(list, std::ios::app) << name << " " << pid << "\n";
}

// A JACK server on the dummy driver (no sound card), under a name of its own. One that went
// without taking its entry out of JACK's table (killed by the test, or by its stop after the grace)
// leaves it to the next server of its name, or has it given back when the test is done with it.
class JackServer {
public:
    JackServer(const ScratchDir& dir, std::string name, unsigned rate = 48000, unsigned period = 512)
        : dir_(dir), name_(std::move(name)), rate_(rate), period_(period) {
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        start();
    }
    ~JackServer() {
        stop();
        if (entry_left_) give_back_jack_server(name_, dir_);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts the server and waits until a client can connect (one restart).
    bool start() {
        for (int attempt = 0; attempt < 2 && !ready_; ++attempt) {
            process_ = ServerProcess({"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", std::to_string(rate_),
                                      "-p", std::to_string(period_)},
                                     dir_.sub("jackd-" + name_ + ".log"));
            watch_jack_server(name_, process_.pid(), dir_);
            ready_ = wait_until([&] { return run_command({"jack_lsp", "-s", name_}, dir_.sub("jack_lsp.log")) == 0; });
            if (!ready_) stop();
        }
        // A server that came up took back the entry a killed one of its name left.
        if (ready_) entry_left_ = false;
        return ready_;
    }
    // Ends the server: a server stopped by the test goes on first, and one that is slow to end is
    // given a while, since a killed one leaves its entry.
    void stop() {
        if (!process_.stop(std::chrono::seconds(10))) entry_left_ = true;
        ready_ = false;
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return process_.pid(); }
    const std::string& name() const { return name_; }
    std::string log() const { return process_.log(); }

private:
    const ScratchDir& dir_;
    std::string name_;
    unsigned rate_, period_;
    ServerProcess process_;
    bool ready_ = false;
    bool entry_left_ = false;
};

// A unique name for this process's servers.
inline std::string unique_name(const std::string& stem) { return stem + "-" + std::to_string(getpid()); }

}  // namespace lumivox::audio::testing

namespace lumivox::audio::testing {

// A PulseAudio server with two null sinks, "lvx_a" (the default) and "lvx_b", reachable only
// through a socket in the scratch folder.
class PulseServer {
public:
    explicit PulseServer(const ScratchDir& dir) : dir_(dir) {
        const std::string runtime = dir.sub("pulse-runtime");
        std::filesystem::create_directories(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        setenv("HOME", dir.path.c_str(), 1);
        socket_ = runtime + "/native";
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        process_ = ServerProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                  "--use-pid-file=no", "--log-target=stderr", "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket_, "-L",
                                  "module-null-sink sink_name=lvx_a sink_properties=device.description=LumivoxSinkA",
                                  "-L", "module-null-sink sink_name=lvx_b sink_properties=device.description=LumivoxSinkB"},
                                 dir.sub("pulseaudio.log"));
        ready_ = wait_until([&] { return run_command({"pactl", "info"}, dir.sub("pactl.log")) == 0; });
        if (ready_) ready_ = run_command({"pactl", "set-default-sink", "lvx_a"}, dir.sub("pactl.log")) == 0;
    }
    bool ready() const { return ready_; }
    bool set_default_sink(const std::string& sink) {
        return run_command({"pactl", "set-default-sink", sink}, dir_.sub("pactl.log")) == 0;
    }
    std::string log() const { return process_.log(); }

private:
    const ScratchDir& dir_;
    std::string socket_;
    ServerProcess process_;
    bool ready_ = false;
};

// The largest absolute sample of a recorded file, as sox measures it (-1 when it could not).
inline double max_amplitude(const std::string& file, const ScratchDir& dir) {
    const std::string out = command_output({"sox", file, "-n", "stat"}, dir.sub("sox-stat.txt"));
    const std::string key = "Maximum amplitude:";
    const auto at = out.find(key);
    if (at == std::string::npos) return -1.0;
    return std::atof(out.c_str() + at + key.size());
}

}  // namespace lumivox::audio::testing

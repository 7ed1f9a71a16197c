// The browser bridge: the embedded page, the command table and the events over HTTP on
// 127.0.0.1, for tests and development in an ordinary browser. Every path begins with a random
// per-run token; commands are accepted only as POSTs whose Origin is the bridge's own, and every
// request must name the bridge's own host (so no other site, even through DNS tricks, can call).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"

namespace httplib {
class Server;
}

namespace lumivox::desktop {

// What the page says when its bridge has gone; also the answer to requests while it stops.
inline constexpr const char* kBridgeStoppedText = "Lumivox has stopped; start it again with ./run.sh --browser";
// Far above any real request; a larger body is refused from its Content-Length, unread.
inline constexpr std::size_t kMaxRequestBodyBytes = 16u * 1024u * 1024u;
// Open event streams beyond this close the oldest, so streams never take the request threads.
inline constexpr std::size_t kMaxEventStreams = 8;

// The bridge's command line: `--port N`, `--port=N`, `--help`; other words are files to open.
struct BridgeArgs {
    int port = 0;  // 0: any free port
    bool help = false;
    std::vector<std::string> files;
};

// Reads the words after the program name. An unknown option or a port that is not a number
// from 1 to 65535 gives an error text (the caller prints it with the usage and exits 2).
cantor::engine::Result<BridgeArgs> parse_bridge_args(const std::vector<std::string>& words);
std::string bridge_usage();

class BridgeShell : public Shell {
public:
    BridgeShell();
    ~BridgeShell() override;

    bool emit(const std::string& event, const std::string& payload_json) override;
    cantor::engine::Status run_on_main(std::function<void()> job) override;
    bool has_main_window() override { return true; }
    void present_main_window() override {}
    cantor::engine::Status set_window_title(const WindowRef& window, const std::string& title) override;
    cantor::engine::Status start_file_drag(const WindowRef& window, const std::string& path) override;
    bool was_dropped(const std::string&) override { return false; }
    cantor::engine::Status open_with_default_handler(const std::string& uri) override;
    void exit_process(int code) override;

    std::string title();

    // One subscriber of the event stream: events queue here until the stream writes them.
    struct Subscriber {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> queue;
        bool closed = false;
    };
    // A new subscriber; the oldest is closed when kMaxEventStreams are open already.
    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(const std::shared_ptr<Subscriber>& s);
    void close_all();

private:
    std::mutex mutex_;
    std::deque<std::shared_ptr<Subscriber>> subscribers_;  // oldest first
    std::string title_ = "Lumivox";
    std::unique_ptr<WorkerPool> main_;
};

class BrowserBridge {
public:
    // `token` empty: a random one.
    explicit BrowserBridge(std::string token = {});
    ~BrowserBridge();

    // Binds 127.0.0.1 on `port` (0: any free port) and serves on a thread of its own. Gives the
    // address "http://127.0.0.1:PORT/TOKEN/", or an error text ("port N is already in use" when
    // another program listens there: a port is never shared).
    cantor::engine::Result<std::string> start(int port);
    // Closes the listening socket and the event streams at once; requests that still arrive on
    // open connections are answered with kBridgeStoppedText. Does not wait.
    void stop_accepting();
    // Stops accepting, waits for every request in flight and ends the command pools.
    void stop();

    const std::string& token() const { return token_; }
    int port() const { return port_; }
    std::shared_ptr<AppHandle> app() { return app_; }

private:
    std::string token_;
    int port_ = 0;
    std::shared_ptr<BridgeShell> shell_;
    std::shared_ptr<AppHandle> app_;
    std::shared_ptr<const CommandTable> table_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// The page's transport script for the bridge (`token` as a JSON string literal).
std::string bridge_shell_script(const std::string& token_literal);

}  // namespace lumivox::desktop

// The browser bridge: the embedded page, the command table and the events over HTTP on
// 127.0.0.1, for tests and development in an ordinary browser. Every path begins with a random
// per-run token; commands are accepted only as POSTs whose Origin is the bridge's own, and every
// request must name the bridge's own host (so no other site, even through DNS tricks, can call).
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/command_table.hpp"

namespace httplib {
class Server;
}

namespace lumivox::desktop {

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
    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(const std::shared_ptr<Subscriber>& s);
    void close_all();

private:
    std::mutex mutex_;
    std::set<std::shared_ptr<Subscriber>> subscribers_;
    std::string title_ = "Lumivox";
    std::unique_ptr<WorkerPool> main_;
};

class BrowserBridge {
public:
    // `token` empty: a random one.
    explicit BrowserBridge(std::string token = {});
    ~BrowserBridge();

    // Binds 127.0.0.1 on `port` (0: any free port) and serves on a thread of its own. Gives the
    // address "http://127.0.0.1:PORT/TOKEN/", or an error text.
    cantor::engine::Result<std::string> start(int port);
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
};

// The page's transport script for the bridge (`token` as a JSON string literal).
std::string bridge_shell_script(const std::string& token_literal);

}  // namespace lumivox::desktop

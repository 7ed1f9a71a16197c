// The loopback bridge between the panel and the native functions: JUCE 7's Linux web view has
// neither native functions nor a resource provider, so the editor serves both over HTTP on
// 127.0.0.1. Every path begins with a random 128-bit token; every request must name the bridge's
// own host, and may come from no other origin. Calls arrive as POSTs; completions and events go
// out as server-sent events, numbered, so that a stream that reconnects is sent what it missed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "native_functions.hpp"

namespace httplib {
class Server;
}

namespace lumivox::plugin {

// A request body beyond this is refused unread.
inline constexpr std::size_t kMaxBridgeRequestBytes = 16u * 1024u * 1024u;
// Events kept for streams that reconnect.
inline constexpr std::size_t kReplayedEvents = 512;
// Open streams beyond this close the oldest.
inline constexpr std::size_t kMaxEventStreams = 8;

class PanelBridge {
public:
    PanelBridge(std::vector<NamedFunction> functions, juce::File module_file);
    ~PanelBridge();

    // Listens on 127.0.0.1 (any free port) on a thread of its own; false when it cannot.
    bool start();
    // "http://127.0.0.1:PORT/TOKEN/"
    std::string url() const;
    const std::string& token() const { return token_; }
    int port() const { return port_; }

    // Sends an event to every open stream; any thread.
    void emit_event(const std::string& name, const juce::var& value);
    // True while a page has its event stream open.
    bool page_listening() const;

    using CallTest = std::function<bool(const std::string& name, const PanelArgs& args)>;
    // On the message thread: runs the page's calls of the functions in `names` as they come, in
    // order, until one that `last` accepts has run (true) or `timeout_ms` has passed (false).
    // Calls of other functions keep their turn for the message loop.
    bool serve_until(const std::vector<std::string>& names, const CallTest& last, int timeout_ms);

    // Alive until the bridge is destroyed: completions and posted calls test it.
    std::weak_ptr<const void> alive() const { return core_; }

    struct Core;

private:
    std::string token_;
    int port_ = 0;
    std::shared_ptr<Core> core_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

// The panel's helper script (the shape of JUCE 8's front-end helper) for this bridge.
std::string bridge_helper_script(const std::vector<std::string>& function_names);

// True when `body` nests arrays and objects no deeper than `limit` (JUCE's reader recurses).
bool json_depth_within(const std::string& body, int limit);

}  // namespace lumivox::plugin

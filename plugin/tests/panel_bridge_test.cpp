// The bridge's event stream: a page whose stream drops reconnects with the last id it saw and
// is sent every event it missed, once and in order, before the events that follow. And the calls
// a closing editor takes from the page while its message thread waits for them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "panel_bridge.hpp"

namespace lumivox::plugin {
namespace {

struct Frame {
    std::uint64_t id = 0;
    std::string event;
    int value = 0;
};

// Reads the stream until `want` frames have come (then drops the connection) or it times out.
// The frames' ids, event names and integer payloads are kept.
std::vector<Frame> read_frames(PanelBridge& bridge, std::size_t want, const std::string& last_event_id = "") {
    httplib::Client client("127.0.0.1", bridge.port());
    client.set_read_timeout(5, 0);
    httplib::Headers headers;
    if (!last_event_id.empty()) headers.emplace("Last-Event-ID", last_event_id);
    std::vector<Frame> frames;
    std::string buffer;
    client.Get("/" + bridge.token() + "/events", headers, [&](const char* data, std::size_t length) {
        buffer.append(data, length);
        for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
            const std::string block = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            if (block.rfind("id: ", 0) != 0) continue;  // keep-alive comments
            const auto data_at = block.find("\ndata: ");
            const juce::var message = juce::JSON::parse(juce::String(block.substr(data_at + 7)));
            frames.push_back({std::stoull(block.substr(4, data_at - 4)), message["event"].toString().toStdString(),
                              static_cast<int>(message["payload"])});
        }
        return frames.size() < want;
    });
    return frames;
}

std::vector<int> values(const std::vector<Frame>& frames) {
    std::vector<int> out;
    for (const auto& f : frames) out.push_back(f.value);
    return out;
}

TEST(PanelBridgeEvents, AReconnectedStreamGetsEachMissedEventOnceInOrder) {
    PanelBridge bridge({}, juce::File());
    ASSERT_TRUE(bridge.start());

    // The first stream sees one event (replayed after the bridge's first, so no timing is
    // involved) and then drops.
    bridge.emit_event("cwHostTransport", 0);
    bridge.emit_event("cwHostTransport", 1);
    const std::vector<Frame> first = read_frames(bridge, 1, "1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].event, "cwHostTransport");
    EXPECT_EQ(first[0].value, 1);

    // Sent while no stream is open, of two kinds interleaved.
    for (int v = 2; v <= 6; ++v) bridge.emit_event(v % 2 ? "cwMidiDragOver" : "cwHostTransport", v);

    std::vector<Frame> second;
    std::thread again([&] { second = read_frames(bridge, 6, std::to_string(first[0].id)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bridge.emit_event("cwHostTransport", 7);  // after the reconnect: live, after the replay
    again.join();
    EXPECT_EQ(values(second), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    for (std::size_t i = 1; i < second.size(); ++i) EXPECT_EQ(second[i].id, second[i - 1].id + 1);
    EXPECT_EQ(second[1].event, "cwMidiDragOver");

    // Reconnecting from the middle replays only what follows that id; a page that saw nothing
    // of this bridge gets no old events, only new ones.
    EXPECT_EQ(values(read_frames(bridge, 3, std::to_string(second[2].id))), (std::vector<int>{5, 6, 7}));
    std::atomic<bool> done{false};
    std::vector<Frame> fresh;
    std::thread newcomer([&] {
        fresh = read_frames(bridge, 1);
        done = true;
    });
    for (int v = 8; !done && v < 200; ++v) {
        bridge.emit_event("cwHostTransport", v);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    newcomer.join();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_GE(fresh[0].value, 8);
}

// The page's call of `name` with `params` (a JSON list), as its helper script posts it.
void post_call(PanelBridge& bridge, const std::string& name, const std::string& params) {
    httplib::Client client("127.0.0.1", bridge.port());
    const std::string body = R"({"name":")" + name + R"(","params":)" + params + R"(,"resultId":1,"page":"p"})";
    const auto answer = client.Post("/" + bridge.token() + "/invoke",
                                    {{"Origin", "http://127.0.0.1:" + std::to_string(bridge.port())}}, body,
                                    "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 204);
}

TEST(PanelBridgeCalls, AWaitingEditorRunsTheNamedCallsInOrderUntilTheLastAndLeavesTheRest) {
    std::vector<std::string> ran;
    const auto recorder = [&ran](const std::string& name) {
        return NamedFunction{name, [&ran, name](const PanelArgs& args, Completion done) {
                                 ran.push_back(name + "(" + (args.isEmpty() ? "" : args[0].toString().toStdString()) + ")");
                                 done(true);
                             }};
    };
    PanelBridge bridge({recorder("cwSetState"), recorder("cwLiveStart"), recorder("cwGenerate")}, juce::File());
    ASSERT_TRUE(bridge.start());
    const std::vector<std::string> names{"cwSetState", "cwLiveStart"};
    const auto empty_set_state = [](const std::string& name, const PanelArgs& args) {
        return name == "cwSetState" && args.isEmpty();
    };

    // Calls that came before the wait, and the page's answer while it waits.
    post_call(bridge, "cwGenerate", R"(["request"])");
    post_call(bridge, "cwLiveStart", R"(["live"])");
    std::thread page([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        post_call(bridge, "cwSetState", R"(["project"])");
        post_call(bridge, "cwSetState", "[]");
        post_call(bridge, "cwLiveStart", R"(["after"])");
    });
    EXPECT_TRUE(bridge.serve_until(names, empty_set_state, 30000));
    page.join();
    EXPECT_EQ(ran, (std::vector<std::string>{"cwLiveStart(live)", "cwSetState(project)", "cwSetState()"}));

    // What came after the answer is the next wait's; with no answer the wait ends at its bound.
    EXPECT_FALSE(bridge.serve_until(names, empty_set_state, 300));
    EXPECT_EQ(ran.back(), "cwLiveStart(after)");
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "cwGenerate(request)"), 0);
}

}  // namespace
}  // namespace lumivox::plugin

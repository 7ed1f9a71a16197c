// A loopback server's listening thread, for the browser bridge, the plug-in's panel bridge and the
// tests' own hosts: a stop that came before the listen had begun would be lost, and the join after
// it would wait for ever, so the thread is handed back only once the server listens.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace lumivox::desktop {

// Runs `server.listen_after_bind()` (the server bound already, an httplib server) on a thread of its
// own and gives that thread back once the server listens, or once its listen has ended already.
template <class Server>
std::thread listen_in_thread(Server& server) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    while (!server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

}  // namespace lumivox::desktop

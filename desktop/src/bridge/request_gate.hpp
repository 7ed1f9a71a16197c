// The bridge's way from an accepted connection to a request thread. A connection waits on one
// poll thread, holding no request thread, until its request head (and the start of its body) has
// arrived whole; only then does a request thread read it, with a deadline for the rest. Clients
// that send slowly or not at all therefore cost a poll slot and a small buffer, never the threads
// the page needs, and a connection that has not sent its request in time is closed.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "commands/worker_pool.hpp"

namespace lumivox::desktop {

struct GateLimits {
    std::size_t threads = 64;           // requests served at once
    std::size_t max_waiting = 512;      // connections waiting for their request; the oldest goes first
    std::size_t max_head_bytes = 16384; // a longer head is answered 431 and closed
    std::size_t early_body_bytes = 65536;  // body bytes that must have come before a thread is given
    std::size_t max_body_bytes = 16u * 1024u * 1024u;  // a head announcing more is served at once, to be refused unread
    std::chrono::milliseconds idle{2000};  // a connection that sends nothing is closed after this
    std::chrono::milliseconds head{5000};  // the whole head must be in within this of the wait's start
    std::chrono::milliseconds body{10000}; // and the rest of the body within this of the thread's start
    std::chrono::milliseconds write{5000}; // each write may wait this long for the client to read
    std::size_t requests_per_connection = 5;
};

// Reads one request from the stream and answers it (the server's own request handling).
// `close_connection`: this is the connection's last request. Gives false when the connection
// must end (a failed read or write); sets `connection_closed` when the client asked to end it.
using ServeRequest = std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed)>;

class RequestGate {
public:
    RequestGate(ServeRequest serve, GateLimits limits = {});
    ~RequestGate();  // stop()
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    // Takes an accepted connection (and closes it once it is done with).
    void admit(int fd);
    // Closes every waiting connection and waits for the requests being served.
    void stop();

    // How far a connection's first bytes are (exposed for tests).
    enum class HeadState { Incomplete, Ready, TooLarge };
    static HeadState head_state(const std::string& received, const GateLimits& limits);

private:
    struct Waiting {
        int fd;
        std::string received;  // read ahead of the request thread, handed to it
        std::chrono::steady_clock::time_point since;
        std::size_t served;
    };
    void wait_again(Waiting w);
    void poll_loop();
    void serve(Waiting w);

    ServeRequest serve_;
    GateLimits limits_;
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::deque<Waiting> incoming_;  // handed over by admit() and by finished requests
    bool stopping_ = false;
    std::unique_ptr<WorkerPool> workers_;
    std::thread poller_;
};

}  // namespace lumivox::desktop

// The bridge's way from an accepted connection to a request thread. A connection waits on one
// poll thread, holding no request thread, until its whole request (head and body) has arrived, or
// until its head alone shows that it is refused; only then does a request thread serve it, and that
// thread never waits for the client's bytes. Clients that send slowly or not at all therefore cost a
// poll slot and their buffered bytes, never the threads the page needs, and a connection that has
// not sent its request in time is closed.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "commands/worker_pool.hpp"

namespace lumivox::desktop {

struct GateLimits {
    std::size_t threads = 64;           // requests served at once
    std::size_t max_waiting = 512;      // connections waiting for their request; the oldest goes first
    std::size_t max_head_bytes = 16384; // a longer head is answered 431 and closed
    std::size_t small_body_bytes = 65536;  // a body this long may always wait whole
    std::size_t shared_body_bytes = 256u * 1024u * 1024u;  // longer bodies wait within this, summed (at least max_body_bytes)
    std::size_t max_body_bytes = 16u * 1024u * 1024u;  // a head announcing more is served at once, to be refused unread
    std::chrono::milliseconds idle{2000};  // a connection that sends nothing is closed after this
    std::chrono::milliseconds head{5000};  // the whole head must be in within this of the wait's start
    std::chrono::milliseconds body{10000}; // and the whole body within this of the wait's start
    std::chrono::milliseconds write{5000}; // each write may wait this long for the client to read
    std::size_t requests_per_connection = 5;
};

// Whether the server refuses a request from its head alone (method, path, headers); such a
// request is served as soon as its head is in, its body neither awaited nor read.
using HeadCheck = std::function<bool(const httplib::Request& head)>;

// The request line and header fields of a head (the text before its blank line), as far as the
// checks read them: method, target, version, the path (percent-decoded, without the query) and
// the headers. Lines that are not fields are skipped.
httplib::Request read_request_head(std::string_view head);

// The one body length a head gives: `length` stays empty when it gives none. False when a length
// is not a number or two lengths differ (a proxy and the server could read different bodies); a
// length beyond any number reads as the largest.
bool announced_body_length(const httplib::Request& head, std::optional<unsigned long long>& length);

// Reads one request from the stream and answers it (the server's own request handling).
// `close_connection`: this is the connection's last request. Gives false when the connection
// must end (a failed read or write); sets `connection_closed` when the client asked to end it.
using ServeRequest = std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed)>;

class RequestGate {
public:
    RequestGate(ServeRequest serve, GateLimits limits = {}, HeadCheck refused_from_head = {});
    ~RequestGate();  // stop()
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    // Takes an accepted connection (and closes it once it is done with).
    void admit(int fd);
    // Closes every waiting connection and waits for the requests being served.
    void stop();

    // How far a connection's first bytes are: still coming, a whole request, a head to serve at
    // once (refused from the head, a body too long or of no readable length), a head too long.
    enum class HeadState { Incomplete, Whole, AtOnce, TooLarge };
    struct HeadVerdict {
        HeadState state = HeadState::Incomplete;
        std::size_t wanted = 0;  // the whole request's bytes, once the head is in and the body awaited
    };
    static HeadVerdict read_head(std::string_view received, const GateLimits& limits, const HeadCheck& refused = {});

private:
    struct Waiting {
        int fd;
        std::string received;  // read ahead of the request thread, handed to it
        std::chrono::steady_clock::time_point since;
        std::size_t served;
        HeadVerdict verdict = {};  // kept once the head is in
        std::size_t reserved = 0;  // its share of the allowance for long bodies
    };
    HeadState assess(Waiting& w) const;
    void wait_again(Waiting w);
    void poll_loop();
    void serve(Waiting w);

    ServeRequest serve_;
    GateLimits limits_;
    HeadCheck refused_from_head_;
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::deque<Waiting> incoming_;  // handed over by admit() and by finished requests
    bool stopping_ = false;
    std::unique_ptr<WorkerPool> workers_;
    std::thread poller_;
};

}  // namespace lumivox::desktop

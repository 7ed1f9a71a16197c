/*
 * Passes each connection back and forth between the poll thread, which gathers a request's bytes
 * in a Waiting record, and a pool thread, which answers it through a GateStream over those bytes.
 * New connections and ones kept after an answer both queue through wait_again(), which writes to
 * an eventfd so that poll_loop() wakes and takes them over. The mutex guards that queue and the
 * stopping flag; the loop's own list needs no lock, as no other thread touches it. A descriptor
 * has one holder at a time, and the last one closes it with end_connection().
 */
#include "bridge/request_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace lumivox::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The caller must hold the descriptor alone and not use it again: its number may soon belong to
// another connection. The shutdown ends the connection for the peer even if a second descriptor
// still refers to it, which close alone would not.
void end_connection(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// Rounds down to whole milliseconds (2.9 ms left gives 2), so a caller that must not wake early
// adds one. A time already past gives 0; a negative number would make poll wait without end.
int millis_until(Clock::time_point t, std::chrono::milliseconds cap) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), cap).count());
}

// A hang-up or an error counts as ready too, so that the recv or send that follows reports it
// instead of the caller waiting out its time. A timeout gives false.
bool wait_for(int fd, short events, int millis) {
    pollfd p{fd, events, 0};
    int n;
    do n = poll(&p, 1, millis);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

// Leaves `ip` and `port` as they were when the socket cannot be asked. For a family other than
// IPv4 and IPv6, such as a Unix socket pair, `ip` becomes empty and `port` is left alone.
void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// The request thread's view of a connection: first the bytes the gate read ahead, then only what
// the socket already holds. The gate hands a request over once it is whole (or refused from its
// head), so a read never waits for the client.
class GateStream : public httplib::Stream {
public:
    GateStream(int fd, std::string ahead, std::chrono::milliseconds write_wait)
        : fd_(fd), ahead_(std::move(ahead)), write_wait_(write_wait) {}

    bool is_readable() const override { return used_ < ahead_.size() || wait_for(fd_, POLLIN, 0); }
    bool is_writable() const override {
        if (!wait_for(fd_, POLLOUT, static_cast<int>(write_wait_.count()))) return false;
        // Still there: a peer that has gone reads as readable with nothing to read.
        pollfd p{fd_, POLLIN, 0};
        // Nothing to read means the peer has not closed its side, so the connection still counts
        // as writable.
        if (poll(&p, 1, 0) <= 0) return true;
        char byte;
        // Peeking leaves the byte in the socket, since it may be the start of the client's next
        // request. A recv of 0 means the peer has closed.
        return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Empties the bytes read ahead before it touches the socket, so the order of the stream holds.
    // A call never joins the two sources and may therefore give fewer bytes than asked for.
    ssize_t read(char* ptr, size_t size) override {
        if (used_ < ahead_.size()) {
            std::size_t n = std::min(size, ahead_.size() - used_);
            std::memcpy(ptr, ahead_.data() + used_, n);
            used_ += n;
            return static_cast<ssize_t>(n);
        }
        // With nothing there the read fails at once. This is what keeps a request served from its
        // head alone from holding its thread while a body trickles in.
        if (!is_readable()) return -1;
        ssize_t n;
        do n = recv(fd_, ptr, size, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait_for(fd_, POLLOUT, static_cast<int>(write_wait_.count()))) return -1;
        ssize_t n;
        // Without MSG_NOSIGNAL a client that has gone would raise SIGPIPE, whose default action
        // ends the whole process. The send may take only part of `size`; the count returned says
        // how much.
        do n = send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    // What was read ahead and not used by this request: the start of the next one.
    std::string unread() { return ahead_.substr(used_); }

private:
    // Borrowed: the stream never closes it, because serve() may hand the same connection back to
    // the poll thread afterwards.
    int fd_;
    std::string ahead_;
    // Never passes ahead_.size(), so unread() can always cut at it; at the end it gives an empty
    // string.
    std::size_t used_ = 0;
    std::chrono::milliseconds write_wait_;
};

// Gives a view into the caller's text, so a result that must outlive that text has to be copied.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

httplib::Request read_request_head(std::string_view head) {
    httplib::Request req;
    std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    const std::size_t first = line.find(' ');
    // The guard matters: npos + 1 wraps to 0, and the search would start again from the front of
    // the line.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) {
        req.method = line.substr(0, first);
        req.target = line.substr(first + 1, second - first - 1);
        req.version = line.substr(second + 1);
        // The query is cut off before decoding, so an encoded question mark stays part of the
        // path: "/a%3Fb?x=1" gives "/a?b". Decoding first would cut that path at "/a".
        req.path = httplib::detail::decode_url(req.target.substr(0, req.target.find('?')), false);
    }
    // The last field has no line end after it, since the head comes without its blank line; `end`
    // is then npos and the loop stops after that field. A repeated name is kept as a second entry,
    // which announced_body_length() needs to compare lengths.
    while (end != std::string_view::npos) {
        const std::size_t start = end + 2;
        end = head.find("\r\n", start);
        const std::string_view field = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        req.headers.emplace(std::string(field.substr(0, colon)), std::string(trimmed(field.substr(colon + 1))));
    }
    return req;
}

// `length` must come in empty: a value already in it is treated like an earlier header and
// compared with the ones found here.
bool announced_body_length(const httplib::Request& head, std::optional<unsigned long long>& length) {
    const std::size_t count = head.get_header_value_count("Content-Length");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = head.get_header_value("Content-Length", i);
        unsigned long long bytes = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
        // All digits but too large for the type. Taking the largest value makes it fail the body
        // limit in read_head() like any other oversized length, instead of passing for a malformed
        // one.
        if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
            bytes = std::numeric_limits<unsigned long long>::max();
        } else if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            return false;
        }
        // Repeats of the same number pass: 40 and 40 give 40, while 40 and 5 are refused in either
        // order.
        if (length && *length != bytes) return false;
        length = bytes;
    }
    return true;
}

RequestGate::HeadVerdict RequestGate::read_head(std::string_view received, const GateLimits& limits,
                                                const HeadCheck& refused) {
    const auto end = received.find("\r\n\r\n");
    // The limit includes the blank line's four bytes. A head with no end in sight is given up as
    // soon as the bytes received reach the limit, so it cannot grow further.
    if (end == std::string_view::npos || end + 4 > limits.max_head_bytes)
        return {received.size() >= limits.max_head_bytes ? HeadState::TooLarge : HeadState::Incomplete};
    const httplib::Request head = read_request_head(received.substr(0, end));
    // Asked before the length is looked at, so a refused request never waits for its body. An
    // empty check has to be tested for, as calling an empty std::function throws.
    if (refused && refused(head)) return {HeadState::AtOnce};
    // A body whose length only reading it would tell, or a length the server refuses, is not
    // waited for: the server answers from the head, or reads only what has come.
    std::optional<unsigned long long> length;
    if (head.has_header("Transfer-Encoding") || !announced_body_length(head, length) ||
        length.value_or(0) > limits.max_body_bytes)
        return {HeadState::AtOnce};
    // The length is at most max_body_bytes here, so the cast loses nothing. "GET / HTTP/1.1",
    // "Host: x" and the blank line put `end` at 23, so `wanted` is 27 and the request is whole
    // with 27 bytes.
    const std::size_t wanted = end + 4 + static_cast<std::size_t>(length.value_or(0));
    return {received.size() >= wanted ? HeadState::Whole : HeadState::Incomplete, wanted};
}

// An awaited request wants at least the four bytes that end its head, so 0 can stand for "head not
// in yet". Once `wanted` is known, each further piece costs one comparison instead of another
// parse of the head.
RequestGate::HeadState RequestGate::assess(Waiting& w) const {
    if (w.verdict.wanted == 0) w.verdict = read_head(w.received, limits_, refused_from_head_);
    else if (w.received.size() >= w.verdict.wanted) w.verdict.state = HeadState::Whole;
    return w.verdict.state;
}

RequestGate::RequestGate(ServeRequest serve, GateLimits limits, HeadCheck refused_from_head)
    : serve_(std::move(serve)), limits_(limits), refused_from_head_(std::move(refused_from_head)), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      workers_(std::make_unique<WorkerPool>(limits.threads)) {
    // Started in the body, after every member is set, because the loop uses the limits, the
    // eventfd and the pool from its first round.
    poller_ = std::thread([this] { poll_loop(); });
}

RequestGate::~RequestGate() {
    stop();
    close(wake_fd_);
}

void RequestGate::admit(int fd) { wait_again({fd, {}, Clock::now(), 0}); }

// Takes over the descriptor in either case: it is queued, or closed here once stopping has begun.
// The flag is checked under the same lock as the push, so nothing joins the queue after the loop
// has emptied it for a stop. Setting fd to -1 marks the record as handed over, since moving it
// leaves the number behind.
void RequestGate::wait_again(Waiting w) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            incoming_.push_back(std::move(w));
            w.fd = -1;
        }
    }
    if (w.fd >= 0) end_connection(w.fd);
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void RequestGate::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !poller_.joinable()) return;
        stopping_ = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    // The poll thread goes first because it posts to the pool. Requests still running may call
    // wait_again() meanwhile; it sees the flag and closes their connections.
    if (poller_.joinable()) poller_.join();
    // Requests being served finish (the server answers them as it stops); then the threads end.
    workers_.reset();
}

void RequestGate::serve(Waiting w) {
    // A request served from its head leaves its body unread: the connection ends with the answer.
    const bool whole = w.verdict.state == HeadState::Whole;
    GateStream stream(w.fd, std::move(w.received), limits_.write);
    // With a limit of 5, the request that finds `served` at 4 is the last one, and the server is
    // told so before it answers.
    bool last = !whole || w.served + 1 >= limits_.requests_per_connection;
    bool client_closed = false;
    // The call must stand first: it sets `client_closed`, which the next operand reads.
    bool kept = serve_(stream, last, client_closed) && !client_closed && !last;
    if (!kept) {
        end_connection(w.fd);
        return;
    }
    // Starts a fresh record: new deadlines, no verdict and no share of the allowance, with any
    // bytes of the next request already in it.
    wait_again({w.fd, stream.unread(), Clock::now(), w.served + 1});
}

void RequestGate::poll_loop() {
    std::vector<Waiting> waiting;  // oldest first
    std::vector<pollfd> fds;
    std::vector<char> buffer(65536);
    // Bytes any connection may hold on its own. A longer request takes the rest it needs from the
    // shared allowance all at once, or none of it yet: two requests that each held part could
    // otherwise wait on each other for ever.
    const std::size_t own = limits_.max_head_bytes + limits_.small_body_bytes;
    for (;;) {
        const std::size_t known = waiting.size();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            for (auto& w : incoming_) waiting.push_back(std::move(w));
            incoming_.clear();
        }
        // A request already whole in what a finished one left read ahead (pipelined) is served
        // without waiting for the poll.
        bool ready = false;
        // assess() stands left of the || so that it runs for every newcomer; the other way round,
        // the first ready one would keep the rest from being assessed.
        for (std::size_t i = known; i < waiting.size(); ++i) ready = assess(waiting[i]) != HeadState::Incomplete || ready;
        if (waiting.size() > limits_.max_waiting) {
            std::size_t drop = waiting.size() - limits_.max_waiting;
            for (std::size_t i = 0; i < drop; ++i) end_connection(waiting[i].fd);
            waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(drop));
        }

        // Counted anew each round from the connections still waiting, so a share comes back by
        // itself when its connection is served or closed. The min keeps the unsigned subtraction
        // from wrapping.
        std::size_t spare = limits_.shared_body_bytes;
        for (const auto& w : waiting) spare -= std::min(spare, w.reserved);
        for (auto& w : waiting) {
            // With the default limits `own` is 16384 + 65536 = 81920 bytes, so a request of 100000
            // bytes must reserve 18080 before it may be read to its end.
            const std::size_t beyond = w.verdict.wanted > own ? w.verdict.wanted - own : 0;
            if (w.reserved == 0 && beyond > 0 && beyond <= spare) {
                w.reserved = beyond;
                spare -= beyond;
            }
        }
        // What a connection may still read: its head (with whatever body comes along), then the rest
        // of its request; whatever follows stays with the socket.
        auto room = [own](const Waiting& w) -> std::size_t {
            // Before the head is in, the goal is `own`, so bytes of a following request may come
            // along; GateStream::unread() passes those on. A long request without a reservation
            // stops at `own` and leaves the rest in the socket.
            const std::size_t goal = w.verdict.wanted ? std::min(w.verdict.wanted, own + w.reserved) : own;
            return w.received.size() < goal ? goal - w.received.size() : 0;
        };

        // A connection may wait `idle` for its first byte, `head` for the whole head and `body` for
        // the whole request.
        auto deadline_of = [this](const Waiting& w) {
            // Both limits run from `since`, which further bytes do not move, so sending a byte now
            // and then does not extend the wait.
            if (w.received.empty()) return w.since + limits_.idle;
            return w.since + (w.verdict.wanted ? limits_.body : limits_.head);
        };
        auto next = Clock::now() + std::chrono::seconds(60);
        fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
        for (const auto& w : waiting) {
            // A connection without room asks for no events, or its unread bytes would wake every
            // poll at once. Hang-ups and errors are reported all the same.
            fds.push_back({w.fd, static_cast<short>(room(w) > 0 ? POLLIN : 0), 0});
            next = std::min(next, deadline_of(w));
        }
        // The extra millisecond makes up for the rounding down: with 0.4 ms left, a wait of 0
        // would spin until the deadline.
        int n = poll(fds.data(), fds.size(), ready ? 0 : millis_until(next, std::chrono::seconds(60)) + 1);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // Reading sets the eventfd's counter back to 0; otherwise it would stay readable and
            // each poll would return immediately.
            [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
        }

        const auto now = Clock::now();
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            bool peer_done = (fds[i + 1].revents & (POLLHUP | POLLERR)) != 0;
            if (fds[i + 1].revents & POLLIN) {
                // The room is worked out again after each read, because the bytes just taken may
                // have completed the head and so changed the goal.
                for (std::size_t left = room(w); left > 0; left = room(w)) {
                    ssize_t got = recv(w.fd, buffer.data(), std::min(buffer.size(), left), MSG_DONTWAIT);
                    if (got > 0) {
                        w.received.append(buffer.data(), static_cast<std::size_t>(got));
                        if (assess(w) != HeadState::Incomplete) break;
                        continue;
                    }
                    peer_done = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                    break;
                }
            }
            // Looked at before `peer_done` and the deadline, so a request that arrived whole is
            // still served when its client has already shut down its sending side.
            const HeadState state = assess(w);
            if (state == HeadState::Whole || state == HeadState::AtOnce) {
                Waiting ready_one = std::move(w);
                // The closure owns the record from here. If the pool refuses it, the connection is
                // closed through the number left in `ready_one`, as moving a record only copies
                // its int.
                if (!workers_->post([this, r = std::move(ready_one)]() mutable { serve(std::move(r)); })) end_connection(ready_one.fd);
            } else if (state == HeadState::TooLarge) {
                static const char answer[] = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                // MSG_DONTWAIT because this is the poll thread: a client that does not read must
                // not hold up all the others.
                [[maybe_unused]] auto sent = send(w.fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                end_connection(w.fd);
            } else if (peer_done || now >= deadline_of(w)) {
                end_connection(w.fd);
            } else {
                still.push_back(std::move(w));
            }
        }
        waiting = std::move(still);
    }
    std::lock_guard lock(mutex_);
    // The two lists never share a descriptor, since the loop empties the queue under the lock as
    // it takes it over; each one is closed once.
    for (auto& w : waiting) end_connection(w.fd);
    for (auto& w : incoming_) end_connection(w.fd);
    incoming_.clear();
}

}  // namespace lumivox::desktop

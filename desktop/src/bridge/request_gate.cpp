#include "bridge/request_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace lumivox::desktop {
namespace {

using Clock = std::chrono::steady_clock;

void end_connection(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

int millis_until(Clock::time_point t, std::chrono::milliseconds cap) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), cap).count());
}

bool wait_for(int fd, short events, int millis) {
    pollfd p{fd, events, 0};
    int n;
    do n = poll(&p, 1, millis);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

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

// The request thread's view of a connection: first the bytes the gate read ahead, then the
// socket, whose reads all end at one deadline however slowly the bytes come.
class GateStream : public httplib::Stream {
public:
    GateStream(int fd, std::string ahead, Clock::time_point read_deadline, std::chrono::milliseconds write_wait)
        : fd_(fd), ahead_(std::move(ahead)), deadline_(read_deadline), write_wait_(write_wait) {}

    bool is_readable() const override {
        return used_ < ahead_.size() || wait_for(fd_, POLLIN, millis_until(deadline_, std::chrono::hours(1)));
    }
    bool is_writable() const override {
        if (!wait_for(fd_, POLLOUT, static_cast<int>(write_wait_.count()))) return false;
        // Still there: a peer that has gone reads as readable with nothing to read.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return true;
        char byte;
        return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    ssize_t read(char* ptr, size_t size) override {
        if (used_ < ahead_.size()) {
            std::size_t n = std::min(size, ahead_.size() - used_);
            std::memcpy(ptr, ahead_.data() + used_, n);
            used_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!is_readable()) return -1;
        ssize_t n;
        do n = recv(fd_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait_for(fd_, POLLOUT, static_cast<int>(write_wait_.count()))) return -1;
        ssize_t n;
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
    int fd_;
    std::string ahead_;
    std::size_t used_ = 0;
    Clock::time_point deadline_;
    std::chrono::milliseconds write_wait_;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

RequestGate::HeadState RequestGate::head_state(const std::string& received, const GateLimits& limits) {
    auto end = received.find("\r\n\r\n");
    if (end == std::string::npos || end + 4 > limits.max_head_bytes)
        return received.size() >= limits.max_head_bytes ? HeadState::TooLarge : HeadState::Incomplete;
    end += 4;
    // The body bytes to wait for: those the head announces, up to the early part. A length that
    // does not read as one number waits for nothing; the server refuses it from the head.
    std::size_t announced = 0;
    std::string_view head(received.data(), end);
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
        std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (!starts_with_ignoring_case(line, "content-length:")) continue;
        line.remove_prefix(15);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::size_t value = 0;
        auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (ec == std::errc::result_out_of_range) return HeadState::Ready;
        announced = ec == std::errc() ? std::max(announced, value) : 0;
    }
    if (announced > limits.max_body_bytes) return HeadState::Ready;
    return received.size() >= end + std::min(announced, limits.early_body_bytes) ? HeadState::Ready : HeadState::Incomplete;
}

RequestGate::RequestGate(ServeRequest serve, GateLimits limits)
    : serve_(std::move(serve)), limits_(limits), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      workers_(std::make_unique<WorkerPool>(limits.threads)) {
    poller_ = std::thread([this] { poll_loop(); });
}

RequestGate::~RequestGate() {
    stop();
    close(wake_fd_);
}

void RequestGate::admit(int fd) { wait_again({fd, {}, Clock::now(), 0}); }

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
    if (poller_.joinable()) poller_.join();
    // Requests being served finish (the server answers them as it stops); then the threads end.
    workers_.reset();
}

void RequestGate::serve(Waiting w) {
    GateStream stream(w.fd, std::move(w.received), Clock::now() + limits_.body, limits_.write);
    bool last = w.served + 1 >= limits_.requests_per_connection;
    bool client_closed = false;
    bool kept = serve_(stream, last, client_closed) && !client_closed && !last;
    if (!kept) {
        end_connection(w.fd);
        return;
    }
    wait_again({w.fd, stream.unread(), Clock::now(), w.served + 1});
}

void RequestGate::poll_loop() {
    std::vector<Waiting> waiting;  // oldest first
    std::vector<pollfd> fds;
    std::vector<char> buffer(65536);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            for (auto& w : incoming_) waiting.push_back(std::move(w));
            incoming_.clear();
        }
        if (waiting.size() > limits_.max_waiting) {
            std::size_t drop = waiting.size() - limits_.max_waiting;
            for (std::size_t i = 0; i < drop; ++i) end_connection(waiting[i].fd);
            waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(drop));
        }

        // A connection may wait `idle` for its first byte and `head` for the whole head.
        auto deadline_of = [this](const Waiting& w) { return w.since + (w.received.empty() ? limits_.idle : limits_.head); };
        auto next = Clock::now() + std::chrono::seconds(60);
        fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
        for (const auto& w : waiting) {
            fds.push_back({w.fd, POLLIN, 0});
            next = std::min(next, deadline_of(w));
        }
        int n = poll(fds.data(), fds.size(), millis_until(next, std::chrono::seconds(60)) + 1);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
        }

        const auto now = Clock::now();
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            bool peer_done = false;
            if (fds[i + 1].revents) {
                // Only as much as the gate needs; whatever follows stays with the socket.
                const std::size_t room = limits_.max_head_bytes + limits_.early_body_bytes;
                while (w.received.size() < room) {
                    ssize_t got = recv(w.fd, buffer.data(), std::min(buffer.size(), room - w.received.size()), MSG_DONTWAIT);
                    if (got > 0) {
                        w.received.append(buffer.data(), static_cast<std::size_t>(got));
                        continue;
                    }
                    peer_done = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                    break;
                }
            }
            auto state = head_state(w.received, limits_);
            if (state == HeadState::Ready) {
                Waiting ready = std::move(w);
                if (!workers_->post([this, ready = std::move(ready)]() mutable { serve(std::move(ready)); })) end_connection(ready.fd);
            } else if (state == HeadState::TooLarge) {
                static const char answer[] = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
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
    for (auto& w : waiting) end_connection(w.fd);
    for (auto& w : incoming_) end_connection(w.fd);
    incoming_.clear();
}

}  // namespace lumivox::desktop

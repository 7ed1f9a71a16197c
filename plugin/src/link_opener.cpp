#include "link_opener.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace lumivox::plugin {
namespace {

// The programs that open an address for the user, the first found wins.
constexpr const char* kOpeners[] = {"xdg-open", "x-www-browser"};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool is_pchar(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; }

// True when every character of `text` is allowed by `allowed` or opens a "%" and two hex digits.
template <typename Allowed>
bool made_of(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool is_scheme(std::string_view s) {
    if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// userinfo "@" host ":" port; gives the host, or nothing when the authority is not well formed.
std::optional<std::string_view> authority_host(std::string_view authority) {
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (!made_of(authority.substr(0, at), [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; })) {
            return std::nullopt;
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view host, port;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view inner = host.substr(1, host.size() - 2);
        for (char c : inner) {
            if (!(is_unreserved(c) || is_sub_delim(c) || c == ':')) return std::nullopt;
        }
        if (inner.empty()) return std::nullopt;
        port = authority.substr(close + 1);
        if (!port.empty() && port[0] != ':') return std::nullopt;
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (!made_of(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); })) return std::nullopt;
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (!port.empty()) port.remove_prefix(1);
    for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
    }
    return host;
}

struct AddressParts {
    std::string_view scheme;
    std::optional<std::string_view> host;  // only for an address with an authority ("//")
};

std::optional<AddressParts> parse_address(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || !is_scheme(address.substr(0, colon))) return std::nullopt;
    AddressParts parts{address.substr(0, colon), std::nullopt};
    std::string_view rest = address.substr(colon + 1);
    auto query_char = [](char c) { return is_pchar(c) || c == '/' || c == '?'; };
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!made_of(rest.substr(hash + 1), query_char)) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        if (!made_of(rest.substr(question + 1), query_char)) return std::nullopt;
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        parts.host = authority_host(rest.substr(0, slash));
        if (!parts.host || parts.host->empty()) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!made_of(rest, [](char c) { return is_pchar(c) || c == '/'; })) return std::nullopt;
    return parts;
}

}  // namespace

bool is_outside_link(std::string_view address) {
    const auto parts = parse_address(address);
    if (!parts) return false;
    return (parts->scheme == "https" && parts->host) || (parts->scheme == "mailto" && !parts->host);
}

namespace {

// The opening programs started and not yet ended, looked at by a thread of their own: each one's
// exit status is taken as soon as it ends (no child is left to the host), and its `done` told.
// A program still running when the module goes (a browser in the foreground) is left to end.
class OpenerWatch {
public:
    ~OpenerWatch() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void add(pid_t pid, OpenDone done) {
        std::lock_guard lock(mutex_);
        running_.push_back({pid, std::chrono::steady_clock::now(), std::move(done)});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
    }

private:
    struct Running {
        pid_t pid;
        std::chrono::steady_clock::time_point started;
        OpenDone done;  // emptied once told
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            const bool untold = std::any_of(running_.begin(), running_.end(), [](const Running& r) { return bool(r.done); });
            if (running_.empty()) wake_.wait(lock);
            else wake_.wait_for(lock, untold ? std::chrono::milliseconds(20) : std::chrono::seconds(1));
            if (stopping_) break;
            std::vector<std::pair<OpenDone, bool>> tell;
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(running_, [&](Running& r) {
                int status = 0;
                const pid_t got = waitpid(r.pid, &status, WNOHANG);
                if (got == 0) {
                    if (r.done && now - r.started >= kOpenerGrace) tell.emplace_back(std::exchange(r.done, nullptr), true);
                    return false;
                }
                // Ended (or reaped by the host, which then knows better): told by its status.
                const bool opened = got < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
                if (r.done) tell.emplace_back(std::exchange(r.done, nullptr), opened);
                return true;
            });
            lock.unlock();
            for (auto& [done, opened] : tell) done(opened);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Running> running_;
    bool stopping_ = false;
    std::thread thread_;
};

OpenerWatch& opener_watch() {
    static OpenerWatch watch;
    return watch;
}

}  // namespace

void launch_default_program(const std::string& address, OpenDone done) {
    if (!parse_address(address)) return done(false);
    std::string opener;
    for (const char* name : kOpeners) {
        if (!(opener = find_program(name)).empty()) break;
    }
    if (opener.empty()) return done(false);
    // In a session of its own, so that a terminal's signals for the host do not reach it.
    const pid_t pid = spawn_program({opener, address}, {.own_session = true});
    if (pid < 0) return done(false);
    opener_watch().add(pid, std::move(done));
}

void open_outside_link(const std::string& address, OpenDone done, const AddressLauncher& launch) {
    if (!is_outside_link(address)) return done(false);
    launch(address, std::move(done));
}

}  // namespace lumivox::plugin

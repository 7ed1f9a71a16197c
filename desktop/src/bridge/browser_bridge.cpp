#include "bridge/browser_bridge.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "bridge/listen_thread.hpp"
#include "bridge/request_gate.hpp"
#include "commands/opened_files.hpp"
#include "commands/text_util.hpp"
#include "context/asset_table.hpp"
#include "engine/records/record_json.hpp"

namespace lumivox::desktop {

using cantor::engine::error_text;
using cantor::engine::ok_status;

namespace {

class BridgeChannel : public EventChannel {
public:
    BridgeChannel(std::weak_ptr<BridgeShell> shell, long long id) : shell_(std::move(shell)), id_(id) {}
    bool send(const Json& message) override {
        auto s = shell_.lock();
        if (!s) return false;
        return s->emit("lvx:channel",
                       Json{{"id", id_}, {"message", message}}.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

private:
    std::weak_ptr<BridgeShell> shell_;
    long long id_;
};

// The refusal of a body past kMaxRequestBodyBytes, which the page turns into the user's words.
std::string too_large_text() { return "the request is larger than " + std::to_string(kMaxRequestBodyBytes >> 20) + " MiB"; }

std::string error_body(const std::string& text) { return Json{{"ok", false}, {"error", text}}.dump(); }

void answer_error(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(error_body(text), "application/json");
}

// Answers a request whose body is left unread, then ends the connection, so that the body is
// never read as the next request. The server ends a connection only when a write fails, so the
// provider reports failure once it has written the whole answer.
void refuse_and_close(httplib::Response& res, int status, std::string body, const char* type) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Connection", "close");
    auto text = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(text->size(), type, [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(text->data() + offset, length);
        return false;
    });
}

// Runs each accepted connection's work on the function it is given, at once: the gate below
// only takes the connection over, so the listening thread never waits.
class HandOverQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// The server whose connections wait in a RequestGate until their request has arrived, so that
// its request threads serve only requests that are there to be read.
class GatedServer : public httplib::Server {
public:
    explicit GatedServer(HeadCheck refused_from_head)
        : gate_([this](httplib::Stream& stream, bool close_connection, bool& connection_closed) {
              return process_request(stream, close_connection, connection_closed, nullptr);
          }, {.max_body_bytes = kMaxRequestBodyBytes}, std::move(refused_from_head)) {
        new_task_queue = [] { return new HandOverQueue; };
    }
    ~GatedServer() override { gate_.stop(); }

private:
    bool process_and_close_socket(socket_t sock) override {
        gate_.admit(sock);
        return true;
    }

    RequestGate gate_;
};

// What the bridge answers from a request's head alone, before any of its body is read.
struct HeadRefusal {
    int status;
    std::string body;
    const char* type;
};

// The refusal of a request the bridge will not read on (stopping; a wrong host; a path outside
// the token; a method no route takes; a command not from the page; a body of unknown, unreadable
// or excessive length), or nothing. `base` is "/" and the token.
std::optional<HeadRefusal> head_refusal(const httplib::Request& req, const std::string& base, int port, bool stopping) {
    const std::string here = "127.0.0.1:" + std::to_string(port), named = "localhost:" + std::to_string(port);
    if (stopping) return HeadRefusal{503, error_body(kBridgeStoppedText), "application/json"};
    const std::string host = req.get_header_value("Host");
    if (host != here && host != named) return HeadRefusal{421, "wrong host", "text/plain"};
    if (req.path != base && req.path.rfind(base + "/", 0) != 0) return HeadRefusal{404, "not found", "text/plain"};
    // Commands are the only requests with a body.
    const bool command = req.method == "POST";
    if (command ? req.path != base + "/invoke" : req.method != "GET" && req.method != "HEAD") {
        return HeadRefusal{404, "not found", "text/plain"};
    }
    const std::string origin = req.get_header_value("Origin");
    if (command && origin != "http://" + here && origin != "http://" + named) {
        return HeadRefusal{403, R"({"ok":false,"error":"command refused: not from the application's page"})",
                           "application/json"};
    }
    // The page always gives the length; a chunked body could only be measured by reading it.
    const std::string no_length = error_body("the request must give its length");
    if (req.has_header("Transfer-Encoding")) return HeadRefusal{411, no_length, "application/json"};
    std::optional<unsigned long long> length;
    if (!announced_body_length(req, length)) {
        return HeadRefusal{400, error_body("the request must give one length, as a number"), "application/json"};
    }
    if (length && *length > kMaxRequestBodyBytes) {
        return HeadRefusal{413, error_body(too_large_text()), "application/json"};
    }
    if (command && !length) return HeadRefusal{411, no_length, "application/json"};
    return std::nullopt;
}

// True when something listens on 127.0.0.1:`port`: a socket of our own cannot be bound there.
bool port_in_use(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool in_use = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    close(fd);
    return in_use;
}

bool parse_port(std::string_view text, int& port) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

cantor::engine::Result<BridgeArgs> parse_bridge_args(const std::vector<std::string>& words) {
    BridgeArgs out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string port_text;
        if (word == "--help") {
            out.help = true;
            continue;
        } else if (word == "--port") {
            if (i + 1 == words.size()) return error_text("--port needs a number from 1 to 65535");
            port_text = words[++i];
        } else if (word.rfind("--port=", 0) == 0) {
            port_text = word.substr(7);
        } else if (!word.empty() && word.front() == '-') {
            return error_text("unknown argument `" + word + "`");
        } else {
            out.files.push_back(word);
            continue;
        }
        if (!parse_port(port_text, out.port))
            return error_text("the port must be a number from 1 to 65535, not `" + port_text + "`");
    }
    return out;
}

std::string bridge_usage() {
    return "usage: lumivox-browser-bridge [--port N] [FILE.lvx ...]\n"
           "Serves Lumivox to a browser on 127.0.0.1 and prints the address to open; runs until\n"
           "Ctrl+C or SIGTERM. Project files given are opened as a later launch would open them.\n"
           "  --port N, --port=N  listen on port N (1 to 65535) instead of any free port\n"
           "  --help              print this text\n";
}

std::string bridge_shell_script(const std::string& token_literal) {
    return R"JS((function () {
  var base = "/" + )JS" + token_literal + R"JS(;
  var deliver = null, queued = [], source = null;
  function open() {
    if (source) return;
    source = new EventSource(base + "/events");
    source.onmessage = function (e) {
      var m = JSON.parse(e.data);
      if (deliver) deliver(m.event, JSON.stringify(m.payload === undefined ? null : m.payload));
      else if (queued.length < 256) queued.push([m.event, JSON.stringify(m.payload === undefined ? null : m.payload)]);
    };
  }
  var shell = {
    kind: "http",
    invoke: function (command, argsJson, bytes) {
      var text = JSON.stringify({ command: command, args: JSON.parse(argsJson) });
      var url = base + "/invoke", type = "application/json", body = text;
      if (bytes) {
        // The command's JSON, then the argument's bytes as they are.
        var head = new TextEncoder().encode(text);
        url += "?bytes=" + encodeURIComponent(bytes.key) + "&head=" + head.length;
        type = "application/octet-stream";
        body = new Blob([head, bytes.data]);
      }
      // Refused here rather than cut off while it is sent.
      var limit = )JS" + std::to_string(kMaxRequestBodyBytes) + R"JS(;
      var size = bytes ? body.size : text.length * 3 > limit ? new TextEncoder().encode(text).length : text.length;
      if (size > limit) {
        return Promise.reject(new Error()JS" + Json(too_large_text()).dump() + R"JS());
      }
      return fetch(url, {
        method: "POST",
        headers: { "Content-Type": type },
        body: body
      }).then(function (r) { return r.json(); }).then(function (a) {
        if (!a.ok) throw new Error(a.error);
        return JSON.stringify(a.value === undefined ? null : a.value);
      });
    },
    connect: function (d) {
      deliver = d;
      var q = queued; queued = [];
      q.forEach(function (m) { d(m[0], m[1]); });
    }
  };
  Object.defineProperty(window, "__LUMIVOX_SHELL__", { value: shell, writable: false, configurable: false });
  Object.defineProperty(window, "__LUMIVOX_DESKTOP__", { value: true, writable: false, configurable: false });
  open();
})();
)JS";
}

BridgeShell::BridgeShell() : main_(std::make_unique<WorkerPool>(1)) {}
BridgeShell::~BridgeShell() { close_all(); }

bool BridgeShell::emit(const std::string& event, const std::string& payload_json) {
    std::string data = "{\"event\":" + Json(event).dump() + ",\"payload\":" + payload_json + "}";
    std::lock_guard lock(mutex_);
    for (const auto& s : subscribers_) {
        std::lock_guard sl(s->mutex);
        if (s->queue.size() < 4096) s->queue.push_back(data);
        s->wake.notify_all();
    }
    return true;
}

cantor::engine::Status BridgeShell::run_on_main(std::function<void()> job) {
    if (!main_->post(std::move(job))) return error_text("the bridge is shutting down");
    return ok_status();
}

cantor::engine::Status BridgeShell::set_window_title(const WindowRef& window, const std::string& title) {
    if (window.label.empty()) return error_text("the calling page is not a window's");
    std::lock_guard lock(mutex_);
    title_ = title;
    return ok_status();
}

std::string BridgeShell::title() {
    std::lock_guard lock(mutex_);
    return title_;
}

// The browser drags the file itself: start_midi_drag_export writes it and answers its path, which
// the page puts in the drag for the program it is dropped on.
cantor::engine::Status BridgeShell::start_file_drag(const WindowRef&, const std::string&) { return ok_status(); }

cantor::engine::Status BridgeShell::open_with_default_handler(const std::string&) {
    return error_text("the browser bridge opens nothing on this machine");
}

void BridgeShell::exit_process(int) {
    // The bridge's main thread waits for SIGTERM and then stops cleanly.
    kill(getpid(), SIGTERM);
}

std::shared_ptr<BridgeShell::Subscriber> BridgeShell::subscribe() {
    auto s = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    // The newest stream is most likely the page in front of the user; an old one that is closed
    // reconnects by itself if its page is still there.
    while (subscribers_.size() >= kMaxEventStreams) {
        auto oldest = subscribers_.front();
        subscribers_.pop_front();
        std::lock_guard sl(oldest->mutex);
        oldest->closed = true;
        oldest->wake.notify_all();
    }
    subscribers_.push_back(s);
    return s;
}

void BridgeShell::unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), s), subscribers_.end());
}

void BridgeShell::close_all() {
    std::lock_guard lock(mutex_);
    for (const auto& s : subscribers_) {
        std::lock_guard sl(s->mutex);
        s->closed = true;
        s->wake.notify_all();
    }
}

BrowserBridge::BrowserBridge(std::string token)
    : token_(token.empty() ? random_hex_token(16) : std::move(token)),
      shell_(std::make_shared<BridgeShell>()),
      app_(std::make_shared<AppHandle>(shell_)) {
    table_ = std::make_shared<const CommandTable>(build_command_table(*app_));
}

BrowserBridge::~BrowserBridge() { stop(); }

cantor::engine::Result<std::string> BrowserBridge::start(int port) {
    // A request holds a thread while it is served: generations for as long as they run, event
    // streams up to kMaxEventStreams. Connections wait for their request without one.
    const std::string base = "/" + token_;
    server_ = std::make_unique<GatedServer>(
        [this, base](const httplib::Request& head) { return head_refusal(head, base, port_, stopping_).has_value(); });
    auto& svr = *server_;
    svr.set_payload_max_length(kMaxRequestBodyBytes);
    // SO_REUSEADDR alone: with SO_REUSEPORT a second bridge would share the port.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    // A request refused from its head reaches a thread as soon as its head is in (the gate asks the
    // same function) and is answered here, its body unread.
    svr.set_pre_routing_handler([this, base](const httplib::Request& req, httplib::Response& res) {
        auto refusal = head_refusal(req, base, port_, stopping_);
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        refuse_and_close(res, refusal->status, std::move(refusal->body), refusal->type);
        return httplib::Server::HandlerResponse::Handled;
    });

    svr.Post(base + "/invoke", [this](const httplib::Request& req, httplib::Response& res) {
        // A command with a byte argument ("?bytes=KEY&head=N") is the command's JSON in the body's
        // first N bytes and that argument's bytes as they are after it.
        const bool with_bytes = req.has_param("bytes");
        std::size_t head = req.body.size();
        if (with_bytes) {
            const std::string given = req.get_param_value("head");
            const auto end = given.data() + given.size();
            const auto [at, fault] = std::from_chars(given.data(), end, head);
            if (given.empty() || fault != std::errc{} || at != end || head > req.body.size()) {
                answer_error(res, 400, "the length of the command before its bytes must be a number within the body");
                return;
            }
        }
        // The engine's reader stops at its depth limit while it reads: copying or writing a JSON
        // value recurses, and a deep one would also take far more memory than its text.
        auto parsed = cantor::engine::parse_json_value(std::string_view(req.body).substr(0, head));
        if (!parsed.ok()) {
            answer_error(res, 400, parsed.error());
            return;
        }
        Json& msg = parsed.value();
        if (!msg.is_object() || !msg.contains("command") || !msg["command"].is_string()) {
            res.status = 400;
            res.set_content(R"({"ok":false,"error":"malformed command"})", "application/json");
            return;
        }
        std::string command = msg["command"];
        if (!table_->contains(command)) {
            // Quoted and cut, so that the answer to an unknown name never grows with it.
            res.set_content(Json{{"ok", false}, {"error", "command " + cantor::engine::refusal_quote(command) + " not found"}}.dump(),
                            "application/json");
            return;
        }
        auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = done->get_future();
        auto responder = std::make_shared<Responder>(
            [done](bool ok, const std::string& text) { done->set_value({ok, text}); });
        std::weak_ptr<BridgeShell> weak = shell_;
        ChannelOpener channels = [weak](const Json& v) -> std::shared_ptr<EventChannel> {
            if (!v.is_object() || !v.contains("__lvxChannel") || !v["__lvxChannel"].is_number_integer()) return nullptr;
            return std::make_shared<BridgeChannel>(weak, v["__lvxChannel"].get<long long>());
        };
        Json args = msg.contains("args") ? std::move(msg["args"]) : Json::object();
        if (with_bytes) {
            if (!args.is_object()) {
                answer_error(res, 400, "a command with bytes must give its other arguments as an object");
                return;
            }
            args[req.get_param_value("bytes")] =
                Json::binary(std::vector<std::uint8_t>(req.body.begin() + static_cast<std::ptrdiff_t>(head), req.body.end()));
        }
        table_->invoke(app_, command, std::move(args), WindowRef{"main"}, responder, channels);
        responder.reset();
        auto [ok, text] = future.get();
        std::string body = ok ? "{\"ok\":true,\"value\":" + text + "}"
                              : "{\"ok\":false,\"error\":" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "application/json");
    });

    svr.Get(base + "/events", [this](const httplib::Request&, httplib::Response& res) {
        auto sub = shell_->subscribe();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [sub](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(sub->mutex);
                sub->wake.wait_for(lock, std::chrono::seconds(15), [&] { return sub->closed || !sub->queue.empty(); });
                if (sub->closed) {
                    sink.done();
                    return false;
                }
                std::string out;
                if (sub->queue.empty()) out = ": keep-alive\n\n";
                while (!sub->queue.empty()) {
                    out += "data: " + sub->queue.front() + "\n\n";
                    sub->queue.pop_front();
                }
                lock.unlock();
                return sink.write(out.data(), out.size());
            },
            [this, sub](bool) { shell_->unsubscribe(sub); });
    });

    svr.Get(base + "/__lumivox-shell.js", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(bridge_shell_script(Json(token_).dump()), "text/javascript; charset=utf-8");
    });

    svr.Get(base + "(/.*)?", [base](const httplib::Request& req, httplib::Response& res) {
        std::string path = req.path.substr(base.size());
        if (path.empty()) {
            res.set_redirect(base + "/");
            return;
        }
        auto asset = lookup_asset(path);
        if (!asset) {
            res.status = 404;
            return;
        }
        std::string body = std::move(asset->body);
        if (asset->key == "/index.html") {
            // The transport goes in before the page's own scripts. The page's addresses are
            // relative ("./assets/..."): served for any address under the token (every unknown
            // one gets the page), they are taken from the token's root, as at its own address.
            auto head = body.find("<head>");
            if (head != std::string::npos)
                body.insert(head + 6, "<base href=\"" + base + "/\"><script src=\"./__lumivox-shell.js\"></script>");
            res.set_header("Content-Security-Policy", content_security_policy());
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(body, asset->mime.c_str());
    });

    if (port == 0) {
        port_ = svr.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return error_text("could not listen on 127.0.0.1");
    } else {
        if (!svr.bind_to_port("127.0.0.1", port)) {
            if (port_in_use(port)) return error_text("port " + std::to_string(port) + " is already in use");
            return error_text("could not listen on 127.0.0.1:" + std::to_string(port));
        }
        port_ = port;
    }
    thread_ = listen_in_thread(*server_);
    return "http://127.0.0.1:" + std::to_string(port_) + base + "/";
}

void BrowserBridge::stop_accepting() {
    stopping_ = true;
    shell_->close_all();
    if (server_) server_->stop();
}

void BrowserBridge::stop() {
    if (!server_) return;
    stop_accepting();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    app_->shutdown();
}

}  // namespace lumivox::desktop

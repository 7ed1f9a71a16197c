/*
 * Serves the panel over HTTP on the loopback address and carries calls and events between its page
 * and the native functions. A call arrives as a POST on a server thread, waits in a queue, and is
 * run on the message thread, either by a posted callback or by serve_until; its result travels
 * back as an event on the page's open event stream, not in the POST's answer. Core holds what the
 * threads share, with one lock for the calls and another for the events. The server must be
 * stopped and its thread joined before the bridge goes, as its handlers use the bridge.
 */
#include "panel_bridge.hpp"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "bridge/listen_thread.hpp"
#include "commands/text_util.hpp"
#include "juce_text.hpp"
#include "panel_assets.hpp"

namespace lumivox::plugin {

// The bridge owns this through a shared pointer, while handlers, posted callbacks and completions
// keep weak ones. A completion that comes after the bridge is gone therefore finds nothing and is
// dropped.
struct PanelBridge::Core {
    std::map<std::string, NativeFunction> functions;
    // Kept beside the map because the map sorts by name, while the page is given the names in
    // registration order.
    std::vector<std::string> names;
    juce::File module_file;

    // Calls from the page wait here for the message thread, in the order they came.
    struct Call {
        std::string name;
        juce::var params;
        juce::var result_id;
        // The id the page made for itself, sent back with the result. Events go to every stream,
        // and two pages may use the same promise ids, so each page picks out its own results by
        // this.
        juce::var page;
    };
    // Guards the queue alone and is not held while a function runs, so server threads can go on
    // adding calls during a slow one.
    std::mutex calls_mutex;
    std::condition_variable call_came;
    std::deque<Call> calls;

    void take(Call call) {
        {
            const std::lock_guard lock(calls_mutex);
            calls.push_back(std::move(call));
        }
        // Wakes a serve_until that waits on the message thread, where the posted callback cannot
        // run meanwhile.
        call_came.notify_all();
    }

    // The first waiting call that `wanted` accepts, taken out of the queue.
    template <typename Wanted>
    std::optional<Call> next_call(Wanted&& wanted) {
        const std::lock_guard lock(calls_mutex);
        const auto found = std::find_if(calls.begin(), calls.end(), wanted);
        if (found == calls.end()) return std::nullopt;
        // Moved out before the erase, which invalidates the iterator. Calls that were passed over
        // keep their places.
        Call call = std::move(*found);
        calls.erase(found);
        return call;
    }

    // On the message thread.
    void run(const std::shared_ptr<Core>& self, const Call& call) {
        std::weak_ptr<Core> again = self;
        // Exactly once: a second call of the completion is ignored.
        auto settled = std::make_shared<std::atomic<bool>>(false);
        // The id and page are copied, since a function may complete long after `call` is gone.
        Completion done = [again, result_id = call.result_id, page = call.page, settled](juce::var value) {
            if (settled->exchange(true)) return;
            auto c = again.lock();
            if (!c) return;
            auto* payload = new juce::DynamicObject();
            payload->setProperty("promiseId", result_id);
            payload->setProperty("result", value);
            payload->setProperty("page", page);
            c->send("__juce__complete", juce::var(payload));
        };
        const auto found = functions.find(call.name);
        // An unknown name is still answered, with an empty value, so the page's promise does not
        // stay open.
        if (found == functions.end()) {
            done(juce::var());
            return;
        }
        PanelArgs args;
        if (const auto* list = call.params.getArray()) args = *list;
        found->second(args, std::move(done));
    }

    // One open event connection: send() fills the queue and the connection's server thread empties
    // it. Where both locks are needed, Core's mutex is taken first and this one second; the other
    // order could deadlock with send().
    struct Stream {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> queue;
        bool closed = false;
    };
    std::mutex mutex;
    // Starts at 1, which leaves 0 free to mean that a page has seen no event.
    std::uint64_t next_id = 1;
    std::deque<std::pair<std::uint64_t, std::string>> recent;  // (id, frame) of the last events
    std::deque<std::shared_ptr<Stream>> streams;               // oldest first

    void send(const std::string& name, const juce::var& value) {
        // Held from the numbering to the queuing, so each stream gets its frames in the order of
        // their ids even when several threads send.
        const std::lock_guard lock(mutex);
        const std::uint64_t id = next_id++;
        auto* message = new juce::DynamicObject();
        message->setProperty("event", juce::String(name));
        message->setProperty("payload", value);
        // A frame reads "id: 7", then "data: {...}", then a blank line that ends the event. The
        // JSON has to be on one line, as a line break would cut the data field short.
        const std::string frame = "id: " + std::to_string(id) + "\ndata: " +
                                  juce::JSON::toString(juce::var(message), true).toStdString() + "\n\n";
        recent.emplace_back(id, frame);
        if (recent.size() > kReplayedEvents) recent.pop_front();
        for (const auto& s : streams) {
            const std::lock_guard sl(s->mutex);
            // A stream whose page has stopped reading holds at most 4096 frames; later ones are
            // skipped for it while the other streams still get them.
            if (s->queue.size() < 4096) s->queue.push_back(frame);
            s->wake.notify_all();
        }
    }

    // A new stream, first sent the kept events after `last_seen` (0: none of them).
    std::shared_ptr<Stream> open_stream(std::uint64_t last_seen) {
        auto s = std::make_shared<Stream>();
        const std::lock_guard lock(mutex);
        // Makes space before the new stream is added, so the count stays within kMaxEventStreams.
        // The closed stream's thread wakes, ends its answer and becomes free for other requests.
        while (streams.size() >= kMaxEventStreams) {
            auto oldest = streams.front();
            streams.pop_front();
            const std::lock_guard sl(oldest->mutex);
            oldest->closed = true;
            oldest->wake.notify_all();
        }
        // After a dropped connection with last_seen 7 and events 5 to 9 kept, 8 and 9 are sent
        // again. Replaying and joining the list under one lock means that no event falls between
        // the two or comes twice.
        if (last_seen > 0) {
            for (const auto& [id, frame] : recent) {
                if (id > last_seen) s->queue.push_back(frame);
            }
        }
        streams.push_back(s);
        return s;
    }

    void close_stream(const std::shared_ptr<Stream>& s) {
        const std::lock_guard lock(mutex);
        // Does nothing for a stream that open_stream has already taken out.
        streams.erase(std::remove(streams.begin(), streams.end(), s), streams.end());
    }

    // Marks the streams closed but leaves them in the list; each is taken out when its connection
    // is released.
    void close_all() {
        const std::lock_guard lock(mutex);
        for (const auto& s : streams) {
            const std::lock_guard sl(s->mutex);
            s->closed = true;
            s->wake.notify_all();
        }
    }
};

namespace {

void refuse(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // The body is left unread: the connection ends so that it is never read as a request.
    res.set_header("Connection", "close");
    // The provider runs after this function has returned, so the text is held by a shared pointer.
    // Returning false after the write ends the connection.
    auto body = std::make_shared<const std::string>(text);
    res.set_content_provider(body->size(), "text/plain", [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(body->data() + offset, length);
        return false;
    });
}

std::string json_string_literal(const std::string& text) { return juce::JSON::toString(juce::var(to_juce_string(text))).toStdString(); }

}  // namespace

// Bounds the nesting by counting brackets, before the parser sees the text: "[[1]]" passes with
// limit 2 and fails with limit 1. Brackets inside strings do not count; whether the text is valid
// JSON is left to the parser.
bool json_depth_within(const std::string& body, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::string bridge_helper_script(const std::vector<std::string>& function_names) {
    std::string names = "[";
    for (std::size_t i = 0; i < function_names.size(); ++i) names += (i ? "," : "") + json_string_literal(function_names[i]);
    names += "]";
    // The base is the first step of the page's path: "/abc/index.html" gives "/abc". Calls made
    // before the event stream opens wait in the page, because their results could otherwise be
    // sent before anything listens. After a reconnect calls are sent at once, and results missed
    // in between come from the replay, as far as they are still kept.
    return R"JS((function () {
  "use strict";
  var base = location.pathname.split("/").slice(0, 2).join("/");
  var page = Math.random().toString(16).slice(2) + Date.now().toString(16);
  var listeners = new Map();
  var nextListener = 1;
  var ready = false;
  var waiting = [];
  function dispatch(name, payload) {
    var set = listeners.get(name);
    if (!set) return;
    Array.from(set.values()).forEach(function (fn) {
      try { fn(payload); } catch (e) { console.error(e); }
    });
  }
  function send(call) {
    fetch(base + "/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(call)
    }).then(function (r) {
      if (!r.ok) throw new Error("refused");
    }).catch(function () {
      // A call that cannot be delivered still settles, as native functions never reject.
      dispatch("__juce__complete", { promiseId: call.resultId, result: undefined });
    });
  }
  var source = new EventSource(base + "/events");
  source.onopen = function () {
    ready = true;
    var q = waiting;
    waiting = [];
    q.forEach(send);
  };
  source.onmessage = function (e) {
    var m;
    try { m = JSON.parse(e.data); } catch (err) { return; }
    if (m.event === "__juce__complete") {
      if (!m.payload || m.payload.page !== page) return;
      dispatch(m.event, { promiseId: m.payload.promiseId, result: m.payload.result });
      return;
    }
    dispatch(m.event, m.payload);
  };
  var backend = {
    addEventListener: function (name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Map());
      var id = nextListener++;
      listeners.get(name).set(id, fn);
      return [name, id];
    },
    removeEventListener: function (token) {
      var set = token && listeners.get(token[0]);
      if (set) set.delete(token[1]);
    },
    emitEvent: function (name, payload) {
      if (name !== "__juce__invoke" || !payload) return;
      var call = { name: String(payload.name), params: payload.params || [], resultId: payload.resultId, page: page };
      if (ready) send(call); else waiting.push(call);
    }
  };
  window.__JUCE__ = {
    backend: backend,
    initialisationData: { __juce__platform: ["linux"], __juce__functions: )JS" +
           names + R"JS(, __juce__registeredOpenHandlers: [] },
    postMessage: function () {}
  };
})();
)JS";
}

PanelBridge::PanelBridge(std::vector<NamedFunction> functions, juce::File module_file)
    : token_(desktop::random_hex_token(16)), core_(std::make_shared<Core>()) {
    for (auto& f : functions) {
        core_->names.push_back(f.name);
        // Of two functions with the same name the map keeps the first.
        core_->functions.emplace(f.name, std::move(f.call));
    }
    core_->module_file = std::move(module_file);
}

PanelBridge::~PanelBridge() {
    if (server_) {
        // Streams are closed first, or their threads could sleep up to 15 seconds in their wait
        // and hold up the join. The join comes before the members are destroyed, since the
        // handlers read port_ through `this`.
        core_->close_all();
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
}

// Usable only once start() has bound a port.
std::string PanelBridge::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/"; }

void PanelBridge::emit_event(const std::string& name, const juce::var& value) { core_->send(name, value); }

bool PanelBridge::page_listening() const {
    const std::lock_guard lock(core_->mutex);
    return !core_->streams.empty();
}

// Lets the message thread wait for certain calls without returning to its loop. Calls with other
// names stay queued for the posted callback. True means that `last` accepted a call, which has
// been run by then; false means that the time ran out with no named call waiting.
bool PanelBridge::serve_until(const std::vector<std::string>& names, const CallTest& last, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto named = [&names](const Core::Call& call) {
        return std::find(names.begin(), names.end(), call.name) != names.end();
    };
    for (;;) {
        if (auto call = core_->next_call(named)) {
            core_->run(core_, *call);
            PanelArgs args;
            if (const auto* list = call->params.getArray()) args = *list;
            if (last(call->name, args)) return true;
            continue;
        }
        std::unique_lock lock(core_->calls_mutex);
        // The condition looks at the queue before sleeping, so a call that came after next_call is
        // not missed, and a call of another name does not end the wait. The deadline counts only
        // here: named calls already queued are run even when it has passed.
        const bool came = core_->call_came.wait_until(lock, deadline, [&] {
            return std::any_of(core_->calls.begin(), core_->calls.end(), named);
        });
        if (!came) return false;
    }
}

bool PanelBridge::start() {
    server_ = std::make_unique<httplib::Server>();
    auto& svr = *server_;
    // An open event stream occupies one of these threads for as long as it lasts, so
    // kMaxEventStreams must stay below 16 or calls and files would find no thread.
    svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
    svr.set_keep_alive_timeout(2);
    svr.set_read_timeout(2, 0);
    svr.set_payload_max_length(kMaxBridgeRequestBytes);
    // Replaces httplib's default options. SO_REUSEPORT is not set, so no second socket can share
    // the port.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string base = "/" + token_;
    std::weak_ptr<Core> weak = core_;

    // Runs before the routes and before a body is read. The port is read through `this` at each
    // request because it is not yet known when the handler is set.
    svr.set_pre_routing_handler([this, base](const httplib::Request& req, httplib::Response& res) {
        const std::string own = "127.0.0.1:" + std::to_string(port_);
        // A page from elsewhere whose host name leads to this machine sends that name here and is
        // turned away.
        if (req.get_header_value("Host") != own) {
            refuse(res, 421, "wrong host");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Browsers leave Origin out of many plain GETs, so it may be missing here; /invoke demands
        // it.
        if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + own) {
            refuse(res, 403, "wrong origin");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The slash belongs to the prefix: with base "/abc", "/abc/x" passes and "/abcd" does not.
        if (req.path != base && req.path.rfind(base + "/", 0) != 0) {
            refuse(res, 404, "not found");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A chunked body does not announce its size, so the limit below could not be applied
        // before reading it.
        if (req.has_header("Transfer-Encoding")) {
            refuse(res, 411, "the request must give its length");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string length = req.get_header_value("Content-Length");
        unsigned long long bytes = 0;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bytes);
        // A request without a length passes. One whose length is not a number, or overflows the
        // type, is refused like one that is too large.
        if (!length.empty() && (ec != std::errc() || bytes > kMaxBridgeRequestBytes)) {
            refuse(res, 413, "the request is too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    svr.Post(base + "/invoke", [this, weak](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        // Calls come only from the panel's own page, which always names its origin.
        if (req.get_header_value("Origin") != "http://127.0.0.1:" + std::to_string(port_)) {
            res.status = 403;
            return;
        }
        if (!json_depth_within(req.body, 64)) {
            res.status = 400;
            return;
        }
        const juce::var call = juce::JSON::parse(to_juce_string(req.body));
        if (!call.isObject() || !call["name"].isString()) {
            res.status = 400;
            return;
        }
        // Queued before the callback is posted, so the callback cannot run ahead of its call.
        if (auto core = weak.lock()) {
            core->take({call["name"].toString().toStdString(), call["params"], call["resultId"], call["page"]});
        }
        // Each callback empties the whole queue, which keeps the calls in order. If an earlier
        // callback or serve_until has already taken the call, this one finds nothing and ends.
        juce::MessageManager::callAsync([weak] {
            auto core = weak.lock();
            if (!core) return;
            while (auto next = core->next_call([](const Core::Call&) { return true; })) core->run(core, *next);
        });
        // Says just that the call was accepted; the result follows on the event stream.
        res.status = 204;
    });

    svr.Get(base + "/events", [weak](const httplib::Request& req, httplib::Response& res) {
        auto core = weak.lock();
        if (!core) {
            res.status = 503;
            return;
        }
        // The browser sends Last-Event-ID by itself when it reconnects. A missing or unreadable
        // header leaves 0, which replays nothing.
        std::uint64_t last_seen = 0;
        const std::string last = req.get_header_value("Last-Event-ID");
        std::from_chars(last.data(), last.data() + last.size(), last_seen);
        auto stream = core->open_stream(last_seen);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(stream->mutex);
                // Waits on the stream's own lock, so an idle connection does not hold up the
                // others.
                stream->wake.wait_for(lock, std::chrono::seconds(15), [&] { return stream->closed || !stream->queue.empty(); });
                if (stream->closed) {
                    sink.done();
                    return false;
                }
                // After 15 quiet seconds a comment line is sent, which the page ignores; the write
                // shows whether the connection still stands.
                std::string out = stream->queue.empty() ? ": keep-alive\n\n" : "";
                while (!stream->queue.empty()) {
                    out += stream->queue.front();
                    stream->queue.pop_front();
                }
                // Released before the write: send() waits for this lock while holding Core's, so
                // one slow page would otherwise stall the events of all.
                lock.unlock();
                return sink.write(out.data(), out.size());
            },
            [weak, stream](bool) {
                if (auto c = weak.lock()) c->close_stream(stream);
            });
    });

    // Must be registered before the general route below, which also matches this path; httplib
    // takes the first match.
    svr.Get(base + "/__juce__/helper.js", [weak](const httplib::Request&, httplib::Response& res) {
        auto core = weak.lock();
        if (!core) return;
        res.set_header("Cache-Control", "no-store");
        res.set_content(bridge_helper_script(core->names), "text/javascript");
    });

    svr.Get(base + "(/.*)?", [weak, base](const httplib::Request& req, httplib::Response& res) {
        auto core = weak.lock();
        if (!core) return;
        const std::string path = req.path.substr(base.size());
        // The bare base is sent on to the one with a slash, so that the page's relative addresses
        // resolve below the token.
        if (path.empty()) {
            res.set_redirect(base + "/");
            return;
        }
        // A query or fragment stays part of the name, as the web view's own provider sees it.
        const auto query = req.target.find_first_of("?#");
        // "/app.js?v=2" is thus looked up as a file of exactly that name, not as app.js.
        auto resource = panel_resource(query == std::string::npos ? path : path + req.target.substr(query), core->module_file);
        if (!resource) {
            res.status = 404;
            return;
        }
        std::string body(resource->data.begin(), resource->data.end());
        if (path == "/" || path == "/index.html") {
            // The helper runs before the panel's own scripts.
            const auto head = body.find("<head>");
            const std::string tag = "<script src=\"" + base + "/__juce__/helper.js\"></script>";
            // The 6 is the length of "<head>", which puts the tag right behind it. A page without
            // that tag gets the script at its very start.
            if (head != std::string::npos) body.insert(head + 6, tag);
            else body.insert(0, tag);
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(body, resource->mime_type);
    });

    // The system picks a free port. Binding comes before the listening thread starts, so port_ is
    // set before a handler reads it.
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    // An editor closed at once stops the server straight after this.
    thread_ = desktop::listen_in_thread(*server_);
    return true;
}

}  // namespace lumivox::plugin

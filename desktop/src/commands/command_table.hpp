// The command handler: every named command of the web user interface is matched here by exact
// name, its arguments decoded by key, and its body run inline or as a task; each call is answered
// exactly once with JSON text or an error text. Commands are added per domain (shell, engine,
// audio, MIDI, media) through CommandDomain, so no domain edits another's files.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/managed_state.hpp"
#include "commands/shell_interface.hpp"
#include "commands/worker_pool.hpp"
#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

// A command's answer on success: JSON text ("null" for a command without a value).
struct JsonText {
    std::string text;
};
using Reply = cantor::engine::Result<JsonText>;

Reply reply_null();
Reply reply_json(const Json& value);  // written compactly
Reply reply_error(std::string text);
Reply reply_status(const cantor::engine::Status& status);  // null, or the status's error text

// What commands and hooks reach through the application handle: the shell, the managed state and
// the two pools. Shared, so that threads a command starts (MIDI callbacks, downloads) may keep it.
class AppHandle {
public:
    AppHandle(std::shared_ptr<Shell> shell, std::size_t task_threads = 4, std::size_t blocking_threads = 4);
    ~AppHandle();

    Shell& shell() { return *shell_; }
    // For threads that emit events later (the handle's state must not be kept by its own threads).
    std::shared_ptr<Shell> shell_shared() { return shell_; }
    ManagedState& state() { return state_; }
    WorkerPool& tasks() { return *tasks_; }
    WorkerPool& blocking() { return *blocking_; }

    // Emits `event` with a JSON payload; false when the shell could not.
    bool emit(const std::string& event, const Json& payload);

    // The managed state of type T; throws when it was never registered (start-up registers all
    // four pieces before the command handler is installed, so commands never see that).
    template <typename T>
    T& get() {
        auto p = state_.find<T>();
        if (!p) cantor::engine::invariant_failed(std::string("managed state not registered: ") + typeid(T).name());
        return *p;
    }

    // Ends the pools (waiting for queued jobs); called once when the application ends.
    void shutdown();

private:
    std::shared_ptr<Shell> shell_;
    ManagedState state_;
    std::unique_ptr<WorkerPool> blocking_;
    std::unique_ptr<WorkerPool> tasks_;
};

// Takes exactly one answer. A responder dropped without an answer answers an error, so a caller
// never waits forever. An error text reaches the sink as UTF-8 (see name_as_text).
class Responder {
public:
    using Sink = std::function<void(bool ok, const std::string& text)>;
    explicit Responder(Sink sink) : sink_(std::move(sink)) {}
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Sends `reply`; later calls are ignored (false).
    bool answer(const Reply& reply);
    bool answered() const { return done_.load(); }

private:
    Sink sink_;
    std::atomic<bool> done_{false};
};

// One invocation as a body sees it.
class CommandCall {
public:
    CommandCall(std::shared_ptr<AppHandle> app, CommandArgs args, WindowRef window,
                std::shared_ptr<Responder> responder)
        : app_(std::move(app)), args_(std::move(args)), window_(std::move(window)), responder_(std::move(responder)) {}

    AppHandle& app() { return *app_; }
    std::shared_ptr<AppHandle> app_shared() { return app_; }
    const CommandArgs& args() const { return args_; }
    const WindowRef& window() const { return window_; }
    // For bodies that answer later (from a blocking-pool job): keep this and answer through it.
    std::shared_ptr<Responder> responder() { return responder_; }

private:
    std::shared_ptr<AppHandle> app_;
    CommandArgs args_;
    WindowRef window_;
    std::shared_ptr<Responder> responder_;
};

enum class Runs { Inline, Task };

// A body that answers when it returns.
using CommandBody = std::function<Reply(CommandCall& call)>;
// A body that answers later through call.responder() (or right away, also through it).
using DeferredBody = std::function<void(CommandCall& call)>;

class CommandTable {
public:
    // Adds a command; a name that is already present is refused (false), so two domains cannot
    // silently replace each other's command.
    bool add(const std::string& name, Runs runs, CommandBody body);
    bool add_deferred(const std::string& name, Runs runs, DeferredBody body);

    bool contains(const std::string& name) const { return commands_.count(name) != 0; }
    std::vector<std::string> names() const;
    std::optional<Runs> runs(const std::string& name) const;

    // Dispatch: exact name match only. False for an unknown name (nothing is answered then).
    // Inline commands are answered before this returns; task commands on app.tasks().
    bool invoke(const std::shared_ptr<AppHandle>& app, const std::string& name, Json args, WindowRef window,
                std::shared_ptr<Responder> responder, ChannelOpener channels = {}) const;

private:
    struct Entry {
        Runs runs;
        DeferredBody body;
    };
    std::map<std::string, Entry> commands_;
};

// Runs `body` for one call: argument errors, engine invariants and other exceptions become the
// call's error answer. Shared by the table and by bodies that hop to another thread.
void run_guarded(CommandCall& call, const DeferredBody& body);

// A domain of commands with its managed state and its part of the set-up hook.
struct CommandDomain {
    std::string name;
    // Where its state goes in the registration order: opened files 0, audio engine 1, media 2,
    // MIDI input 3; shell-only domains use 100 and above.
    int order = 100;
    std::function<void(AppHandle& app)> register_state;
    std::function<void(CommandTable& table)> register_commands;
    // Called by the set-up hook once the main window exists (media controls attach here).
    std::function<void(const std::shared_ptr<AppHandle>& app)> on_setup;
    // Called when the page went without a word (its process ended): what it had started and can no
    // longer stop (a piece playing, a MIDI input sending to it) stops here. Main thread.
    std::function<void(AppHandle& app)> on_page_gone;
};

// Every domain linked into the program, sorted by (order, name).
std::vector<CommandDomain> command_domains();
void add_command_domain(CommandDomain domain);

// A static DomainRegistrar in a domain's .cpp adds it at load time.
struct DomainRegistrar {
    explicit DomainRegistrar(CommandDomain domain) { add_command_domain(std::move(domain)); }
};

// Registers the state of every domain in order, then builds the table of every domain.
CommandTable build_command_table(AppHandle& app);

}  // namespace lumivox::desktop

/*
 * Keeps a map from command name to body and carries each call from look-up to a single answer.
 * invoke bundles arguments, window and responder into one CommandCall, then runs the body at once
 * or posts it to the task pool; both ways pass through run_guarded, which turns exceptions into
 * error answers. Domains add themselves to a list behind a mutex, and build_command_table works
 * from a sorted copy of it, so a domain added after that call is not in the table.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <exception>

#include "commands/log.hpp"
#include "commands/text_util.hpp"

namespace lumivox::desktop {

Reply reply_null() { return JsonText{"null"}; }
// Indent -1 puts everything on one line. The replace handler writes U+FFFD for bytes that are not
// UTF-8, where the library's default handler would throw.
Reply reply_json(const Json& value) { return JsonText{value.dump(-1, ' ', false, Json::error_handler_t::replace)}; }
Reply reply_error(std::string text) { return cantor::engine::error_text(std::move(text)); }

Reply reply_status(const cantor::engine::Status& status) {
    if (!status) return reply_error(status.error());
    return reply_null();
}

AppHandle::AppHandle(std::shared_ptr<Shell> shell, std::size_t task_threads, std::size_t blocking_threads)
    : shell_(std::move(shell)),
      blocking_(std::make_unique<WorkerPool>(blocking_threads)),
      tasks_(std::make_unique<WorkerPool>(task_threads)) {}

// May follow an explicit shutdown: resetting an empty unique_ptr does nothing.
AppHandle::~AppHandle() { shutdown(); }

void AppHandle::shutdown() {
    // Tasks may still hand work to the blocking pool, so they end first.
    tasks_.reset();
    blocking_.reset();
}

bool AppHandle::emit(const std::string& event, const Json& payload) {
    return shell_->emit(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Responder::~Responder() {
    if (!done_.load()) answer(reply_error("the command ended without an answer"));
}

bool Responder::answer(const Reply& reply) {
    bool expected = false;
    // When several threads answer at once, the exchange lets one through and the others get false.
    // The flag is set before the sink runs, so answered() can be true a moment before the text
    // arrives.
    if (!done_.compare_exchange_strong(expected, true)) return false;
    if (sink_) {
        if (reply.ok()) sink_(true, reply.value().text);
        // A text the page is given is UTF-8: the system's words may quote a name in bytes that are
        // not, and the name is given as the page names it.
        else sink_(false, is_valid_utf8(reply.error()) ? reply.error() : name_as_text(reply.error()));
    }
    return true;
}

// A deferred body may answer first and throw afterwards; the responder then drops the error answer
// made here.
void run_guarded(CommandCall& call, const DeferredBody& body) {
    auto responder = call.responder();
    try {
        body(call);
    } catch (const ArgumentError& e) {
        responder->answer(reply_error(e.what()));
    } catch (const cantor::engine::EngineInvariantError& e) {
        responder->answer(reply_error(std::string("command failed: ") + e.what()));
    } catch (const std::exception& e) {
        responder->answer(reply_error(std::string("command failed: ") + e.what()));
    } catch (...) {
        responder->answer(reply_error("command failed"));
    }
}

namespace {
// Adapts a returning body to the deferred form, so the table stores one kind. If the body throws,
// no reply is sent here and run_guarded answers instead.
DeferredBody answering(CommandBody body) {
    return [body = std::move(body)](CommandCall& call) {
        Reply r = body(call);
        call.responder()->answer(r);
    };
}
}  // namespace

bool CommandTable::add(const std::string& name, Runs runs, CommandBody body) {
    return add_deferred(name, runs, answering(std::move(body)));
}

bool CommandTable::add_deferred(const std::string& name, Runs runs, DeferredBody body) {
    return commands_.emplace(name, Entry{runs, std::move(body)}).second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : commands_) out.push_back(name);
    return out;
}

std::optional<Runs> CommandTable::runs(const std::string& name) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return std::nullopt;
    return it->second.runs;
}

bool CommandTable::invoke(const std::shared_ptr<AppHandle>& app, const std::string& name, Json args,
                          WindowRef window, std::shared_ptr<Responder> responder, ChannelOpener channels) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    const Entry& entry = it->second;
    auto call = std::make_shared<CommandCall>(app, CommandArgs(name, std::move(args), std::move(channels)),
                                              std::move(window), std::move(responder));
    if (entry.runs == Runs::Inline) {
        run_guarded(*call, entry.body);
        return true;
    }
    // The job holds its own copy of the body and a share of the call, so it needs neither the
    // table entry nor invoke's arguments later.
    DeferredBody body = entry.body;
    if (!app->tasks().post([call, body] { run_guarded(*call, body); })) {
        // A refused job never runs, so the call is answered here. The result is still true,
        // because the name was found.
        call->responder()->answer(reply_error("the application is shutting down"));
    }
    return true;
}

namespace {
// Built on first use, so a static DomainRegistrar in another source file finds it ready whatever
// order the files are initialised in. The list below relies on the same.
std::mutex& domains_mutex() {
    static std::mutex m;
    return m;
}
std::vector<CommandDomain>& domains_list() {
    static std::vector<CommandDomain> list;
    return list;
}
}  // namespace

void add_command_domain(CommandDomain domain) {
    std::lock_guard lock(domains_mutex());
    domains_list().push_back(std::move(domain));
}

std::vector<CommandDomain> command_domains() {
    std::vector<CommandDomain> out;
    {
        std::lock_guard lock(domains_mutex());
        out = domains_list();
    }
    // Static objects in different files register in no fixed order; sorting makes the result
    // repeatable. For example, "engine" at 100 comes before "facilities" at 101, and equal orders
    // fall back to the name.
    std::stable_sort(out.begin(), out.end(), [](const CommandDomain& a, const CommandDomain& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.name < b.name;
    });
    return out;
}

CommandTable build_command_table(AppHandle& app) {
    auto domains = command_domains();
    // A separate first pass, so the state of every domain is in place before the first command is
    // added. Empty hooks are skipped, since calling an empty std::function throws.
    for (const auto& d : domains)
        if (d.register_state) d.register_state(app);
    CommandTable table;
    for (const auto& d : domains)
        if (d.register_commands) d.register_commands(table);
    return table;
}

}  // namespace lumivox::desktop

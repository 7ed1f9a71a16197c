// How an engine command runs: decode { request } into the engine's request record, take the log
// facts, move the request into a job on the blocking pool, and answer with the worker's JSON, its
// error text, or "<tag> task failed: ..." when the job ends without a result.
#pragma once
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "commands/command_table.hpp"
#include "commands/log.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/records/record_json.hpp"

namespace lumivox::desktop {

// draws as the log prints it: the shortest decimal form, without ".0" when whole.
inline std::string draws_log_text(double draws) {
    if (std::isfinite(draws) && draws == std::floor(draws) && std::fabs(draws) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", draws);
        return buf;
    }
    if (std::isnan(draws)) return "NaN";
    if (std::isinf(draws)) return draws < 0 ? "-inf" : "inf";
    return cantor::engine::format_f64(draws);
}

template <class Request, class Response>
struct EngineCommandSpec {
    std::string task_name;  // "plan_generate" -> "plan_generate task failed: "
    std::function<cantor::engine::Result<Request>(const Json&)> read;
    std::function<cantor::engine::Result<Response>(const Request&)> worker;
    std::function<std::string(const Response&)> write;
    // Log facts are taken before the request is handed away; the two lines are formed from them.
    std::function<std::string(const Request&)> facts;
    std::function<std::string(const std::string& facts, const Response&)> success_line;
    std::function<std::string(const std::string& facts, const std::string& error)> failure_line;
};

template <class Request, class Response>
void run_engine_command(CommandCall& call, EngineCommandSpec<Request, Response> spec) {
    Request request = call.args().record<Request>("request", spec.read);
    std::string facts = spec.facts(request);
    auto responder = call.responder();
    auto job = [responder, spec = std::move(spec), facts = std::move(facts),
                request = std::make_shared<Request>(std::move(request))]() mutable {
        std::optional<cantor::engine::Result<Response>> result;
        std::string ended;
        try {
            result.emplace(spec.worker(*request));
        } catch (const cantor::engine::EngineInvariantError& e) {
            ended = std::string("the engine stopped the request: ") + e.what();
        } catch (const std::bad_alloc&) {
            ended = cantor::engine::kOutOfMemoryRefusal;
        } catch (const std::exception& e) {
            ended = std::string("the job ended with an exception: ") + e.what();
        } catch (...) {
            ended = "the job ended with an unknown exception";
        }
        request.reset();
        if (!result) {
            responder->answer(reply_error(spec.task_name + " task failed: " + ended));
            return;
        }
        if (!result->ok()) {
            if (log_enabled(LogLevel::Error)) log_line(LogLevel::Error, "engine_commands", spec.failure_line(facts, result->error()));
            responder->answer(reply_error(result->error()));
            return;
        }
        if (log_enabled(LogLevel::Info)) log_line(LogLevel::Info, "engine_commands", spec.success_line(facts, result->value()));
        try {
            responder->answer(Reply(JsonText{spec.write(result->value())}));
        } catch (const std::exception& e) {
            responder->answer(reply_error(e.what()));
        }
    };
    if (!call.app().blocking().post(std::move(job)))
        responder->answer(reply_error(spec.task_name + " task failed: the worker pool has shut down"));
}

}  // namespace lumivox::desktop

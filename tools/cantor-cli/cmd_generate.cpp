// cantor-cli entries of the generation pipeline: "plan_generate_full", "plan_pipeline_full" and
// "plan_sonority_report".
// Each reads { "request": PlanPipelineRequest } (or the bare request) and prints the engine's answer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_registry.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/record_json.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "engine/records/sonority_report_records.hpp"

namespace cantor::cli {
namespace {

// The command's argument object { "request": ... }.
struct RequestArgs {
    engine::PlanPipelineRequest request;
};

}  // namespace
}  // namespace cantor::cli

template <>
struct cantor::engine::RecordSpec<cantor::cli::RequestArgs> {
    static constexpr std::string_view name = "RequestArgs";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("request", &cantor::cli::RequestArgs::request, Absent::required));
};

namespace cantor::cli {
namespace {

// Whether the top object of `text` has a member "request", by a scan that only finds where each
// member ends: exact when the text is a well-formed document, which the read that follows proves
// by succeeding. No answer (nullopt) for a text that is not an object or has a name with an escape.
std::optional<bool> scan_for_request_member(std::string_view text) {
    std::size_t i = 0;
    const auto space = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    };
    const auto string_end = [&](std::size_t quote) {  // the index after the closing quote
        std::size_t k = quote + 1;
        while (k < text.size() && text[k] != '"') k += text[k] == '\\' ? 2 : 1;
        return k + 1;
    };
    space();
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    ++i;
    bool found = false;
    while (true) {
        space();
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '}') return found;
        if (text[i] == ',') {
            ++i;
            continue;
        }
        if (text[i] != '"') return std::nullopt;
        const std::size_t end = string_end(i);
        if (end > text.size()) return std::nullopt;
        const std::string_view name = text.substr(i + 1, end - i - 2);
        if (name.find('\\') != std::string_view::npos) return std::nullopt;
        found = found || name == "request";
        i = end;
        space();
        if (i >= text.size() || text[i] != ':') return std::nullopt;
        ++i;
        // The value ends at the first comma or brace outside strings, arrays and objects.
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = string_end(i);
                continue;
            }
            if (depth == 0 && (c == ',' || c == '}')) break;
            if (c == '[' || c == '{') ++depth;
            if (c == ']' || c == '}') --depth;
            ++i;
        }
    }
}

// The bare request, or the one wrapped in { "request": ... }.
engine::Result<engine::PlanPipelineRequest> read_request_as(const std::string& input, bool wrapped) {
    if (!wrapped) return engine::read_plan_pipeline_request_text(input);
    auto args = engine::read_from_text<RequestArgs>(input);
    if (!args) return engine::error_text(args.error());
    return engine::checked_generation_request(std::move(args).value().request);
}

// The request is read straight from the text, as the plug-in and `read PlanPipelineRequest` read
// it, so that a repeated key means the same on every path. A request that reads by the scan's
// answer needs no second pass; otherwise the full member check gives the reader's own error.
engine::Result<engine::PlanPipelineRequest> read_request(const std::string& input) {
    if (auto scanned = scan_for_request_member(input)) {
        auto request = read_request_as(input, *scanned);
        if (request) return request;
    }
    auto wrapped = engine::json_text_has_member(input, "request");
    if (!wrapped) return engine::error_text(wrapped.error());
    return read_request_as(input, *wrapped);
}

const Registrar plan_generate_full{CliCommand{
    "plan_generate_full", "[REQUEST.json]", [](const std::vector<std::string>&, const std::string& input) -> engine::Result<std::string> {
        auto request = read_request(input);
        if (!request) return engine::error_text(request.error());
        auto answer = engine::generate_full(*request);
        if (!answer) return engine::error_text(answer.error());
        return engine::generate_response_to_json(std::move(answer).value());
    }, "the whole generation, as Generate runs it"}};

const Registrar plan_pipeline_full{CliCommand{
    "plan_pipeline_full", "[REQUEST.json]", [](const std::vector<std::string>&, const std::string& input) -> engine::Result<std::string> {
        auto request = read_request(input);
        if (!request) return engine::error_text(request.error());
        auto answer = engine::plan_pipeline_full(*request);
        if (!answer) return engine::error_text(answer.error());
        return engine::pipeline_response_to_json(std::move(answer).value());
    }, "the plan pipeline: voices before the style passes"}};

const Registrar plan_sonority_report{CliCommand{
    "plan_sonority_report", "[REQUEST.json]", [](const std::vector<std::string>&, const std::string& input) -> engine::Result<std::string> {
        auto request = read_request(input);
        if (!request) return engine::error_text(request.error());
        auto answer = engine::sonority_report_worker(*request);
        if (!answer) return engine::error_text(answer.error());
        return engine::sonority_report_response_to_json(std::move(answer).value());
    }, "generates, then checks each melody note's chord"}};

}  // namespace
}  // namespace cantor::cli

// cantor-cli entries of the generation pipeline: "plan_generate_full", "plan_pipeline_full" and
// "plan_sonority_report".
// Each reads { "request": PlanPipelineRequest } (or the bare request) and prints the engine's answer.
#include <string>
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

// The request is read straight from the text, as the plug-in and `read PlanPipelineRequest` read
// it, so that a repeated key means the same on every path.
engine::Result<engine::PlanPipelineRequest> read_request(const std::string& input) {
    auto wrapped = engine::json_text_has_member(input, "request");
    if (!wrapped) return engine::error_text(wrapped.error());
    if (*wrapped) {
        auto args = engine::read_from_text<RequestArgs>(input);
        if (!args) return engine::error_text(args.error());
        return engine::checked_generation_request(std::move(args).value().request);
    }
    return engine::read_plan_pipeline_request_text(input);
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

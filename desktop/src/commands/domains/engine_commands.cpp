// The engine commands: each request goes to its engine entry on the blocking pool.
#include "commands/command_table.hpp"
#include "commands/engine_command_runner.hpp"

#include "engine/records/chord_alternative_records.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/skeleton_request.hpp"
#include "engine/records/sonority_report_records.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace lumivox::desktop {
namespace {

namespace ce = cantor::engine;

// Turns a count into text so that the log lines below can be joined with plain string addition.
std::string count_text(std::size_t n) { return std::to_string(n); }

// Preset text and melody note count of a pipeline request, kept as "preset\nnotes".
std::string pipeline_facts(const ce::PlanPipelineRequest& r) {
    // The log lambdas take this string and not the request, so whatever they print about the input
    // has to be packed here. A preset "a" with 12 melody notes gives "a\n12".
    return r.input.preset + "\n" + count_text(r.input.melodyNotes.size());
}
// Splits at the last line feed, because the count never contains one while the preset might:
// "a\nb\n12" still gives the preset "a\nb".
std::string fact_preset(const std::string& f) { return f.substr(0, f.rfind('\n')); }
// Without a line feed rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string fact_count(const std::string& f) { return f.substr(f.rfind('\n') + 1); }

void register_commands(CommandTable& t) {
    // Deferred because the body returns nothing: the reply goes out through call.responder().
    t.add_deferred("plan_generate_full", Runs::Task, [](CommandCall& call) {
        // The braces hold, in order, a name, the request reader, the engine entry, the response
        // writer, the facts function and the log texts for success and failure. The two template
        // arguments must match what these functions take and return.
        run_engine_command<ce::PlanPipelineRequest, ce::GenerateFullResponse>(
            call, {"plan_generate", ce::read_plan_pipeline_request, ce::generate_full,
                   ce::generate_response_to_json, pipeline_facts,
                   [](const std::string& f, const ce::GenerateFullResponse& r) {
                       // Combines both sides of the run: route, voices and draws come from the
                       // response, preset and note count from the packed facts.
                       return "[Generate] plan_generate: route=" + r.route + ", preset=" + fact_preset(f) + ", " +
                              fact_count(f) + " notes in \u2192 " + count_text(r.output.voices.size()) + " voices, " +
                              draws_log_text(r.draws) + " draws";
                   },
                   [](const std::string& f, const std::string& e) {
                       // A failed run has no response, so this text has just the facts and the
                       // error to draw on.
                       return "[Generate] plan_generate FAILED (preset=" + fact_preset(f) + "): " + e;
                   }});
    });
    // Takes the same request type, reader and facts as plan_generate_full; the engine entry,
    // response type and writer differ.
    t.add_deferred("plan_pipeline_full", Runs::Task, [](CommandCall& call) {
        run_engine_command<ce::PlanPipelineRequest, ce::PipelineResponse>(
            call, {"plan_pipeline", ce::read_plan_pipeline_request, ce::plan_pipeline_full,
                   ce::pipeline_response_to_json, pipeline_facts,
                   [](const std::string& f, const ce::PipelineResponse& r) {
                       // Voices and chords are both counted in tier3Output, the part of this
                       // response that holds them.
                       return "[Pipeline] plan_pipeline: route=" + r.route + ", preset=" + fact_preset(f) + ", " +
                              fact_count(f) + " notes in \u2192 " + count_text(r.tier3Output.voices.size()) +
                              " voices, " + count_text(r.tier3Output.chordStates.size()) + " chords, " +
                              draws_log_text(r.draws) + " draws";
                   },
                   [](const std::string& f, const std::string& e) {
                       return "[Pipeline] plan_pipeline FAILED (preset=" + fact_preset(f) + "): " + e;
                   }});
    });
    t.add_deferred("plan_sonority_report", Runs::Task, [](CommandCall& call) {
        run_engine_command<ce::PlanPipelineRequest, ce::SonorityReportResponse>(
            call, {"plan_sonority_report", ce::read_plan_pipeline_request, ce::sonority_report_worker,
                   ce::sonority_report_response_to_json, pipeline_facts,
                   [](const std::string& f, const ce::SonorityReportResponse& r) {
                       // The facts also carry the note count here, but this line prints the number
                       // of assessments instead.
                       return "[SonorityReport] plan_sonority_report: route=" + r.route + ", preset=" + fact_preset(f) +
                              ", " + count_text(r.assessments.size()) + " assessments";
                   },
                   [](const std::string& f, const std::string& e) {
                       return "[SonorityReport] plan_sonority_report FAILED (preset=" + fact_preset(f) + "): " + e;
                   }});
    });
    t.add_deferred("plan_skeleton", Runs::Task, [](CommandCall& call) {
        run_engine_command<ce::PlanSkeletonRequest, ce::SkeletonResponse>(
            call, {"plan_skeleton", ce::read_plan_skeleton_request, ce::plan_skeleton_worker,
                   ce::skeleton_response_to_json,
                   [](const ce::PlanSkeletonRequest& r) {
                       // Packs the skeleton mode where pipeline_facts puts the preset, with the
                       // same line feed between the two parts.
                       return r.skeletonMode + "\n" + count_text(r.melodyNotes.size());
                   },
                   [](const std::string& f, const ce::SkeletonResponse& r) {
                       // Here "route" is the mode the request asked for, read back from the facts,
                       // whereas the three commands above print the route found in the response.
                       // The split is the one fact_preset and fact_count make.
                       return "[Skeleton] plan_skeleton: route=" + f.substr(0, f.rfind('\n')) + ", " +
                              f.substr(f.rfind('\n') + 1) + " notes in \u2192 " +
                              count_text(r.harmonicSkeleton.skeleton.size()) + " chords, " +
                              count_text(r.cadences.cadences.size()) + " cadences";
                   },
                   [](const std::string& f, const std::string& e) {
                       return "[Skeleton] plan_skeleton FAILED (route=" + f.substr(0, f.rfind('\n')) + "): " + e;
                   }});
    });
    // Small table look-ups: runs inline.
    t.add("suggest_chord_alternatives", Runs::Inline, [](CommandCall& call) {
        // Runs on the thread that called invoke and holds it until the reply is sent, so the work
        // here has to stay short. An exception from decoding or computing becomes the error answer
        // in run_guarded.
        auto input = call.args().record<ce::PresetChordAlternativeInput>(
            "input", ce::read_preset_chord_alternative_input);
        // The writer's result goes into JsonText as it is; reply_json is for a Json value that
        // still has to be written out.
        return Reply(JsonText{ce::chord_alternatives_to_json(ce::compute_chord_alternatives(input))});
    });
    (void)t;
}

// Adds the domain when the program loads. The empty braces are the state, set-up and page-gone
// hooks: this domain registers no managed state, and build_command_table passes over the empty
// one.
DomainRegistrar engine_domain({"engine", 100, {}, register_commands, {}, {}});

}  // namespace
}  // namespace lumivox::desktop

// Fuzz target over the engine entries: the generation request's two readers and generate_full, and
// behind a first line naming it (or LUMIVOX_FUZZ_ENTRY for inputs without one) plan_pipeline_full,
// plan_sonority_report, plan_skeleton or suggest_chord_alternatives. An input may be refused with an
// error; it may not crash, reach an engine invariant, read differently on the two reading paths,
// or answer with notes no instrument can sound, fractions where whole numbers belong, or harmony
// past the melody. libFuzzer drives it under the sanitizers (scripts/fuzz.sh); the corpus runner
// replays the seeds and the regressions in every test run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/chord_alternative_records.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/skeleton_request.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "generate_request_fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// True when some object of the text names a key twice: there the text reader may stop at the first
// occurrence (a repeated key, or a wrong type in the first) while the value reader keeps the last.
struct DuplicateKeyScan : nlohmann::json_sax<Json> {
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        if (!open.back().insert(name).second) repeated = true;
        return true;
    }
    bool end_object() override {
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool has_repeated_key(std::string_view text) {
    DuplicateKeyScan scan;
    Json::sax_parse(text, &scan);
    return scan.repeated;
}

bool is_midi_pitch(double pitch) { return pitch >= 0 && pitch <= 127 && pitch == std::trunc(pitch); }

double melody_end(const std::vector<Note>& melody) {
    double end = -INFINITY;
    for (const auto& n : melody) end = std::max(end, n.start + n.duration);
    return end;
}

template <class NoteRecord>
void check_note(const NoteRecord& note, double end) {
    if (!is_midi_pitch(note.pitch)) fault("answer pitch " + std::to_string(note.pitch));
    if (!(note.duration > 0 && std::isfinite(note.duration))) fault("answer duration " + std::to_string(note.duration));
    if (!std::isfinite(note.start)) fault("answer start " + std::to_string(note.start));
    if (!(note.start < end)) fault("answer note at " + std::to_string(note.start) + " past the melody's end");
}

void check_answer(const GenerateFullResponse& answer, const PlanPipelineRequest& request) {
    const double end = melody_end(request.input.melodyNotes);
    for (const auto& voice : answer.output.voices) {
        for (const auto& note : voice.notes) check_note(note, end);
    }
}

void check_answer(const PipelineResponse& answer, const PlanPipelineRequest& request) {
    const double end = melody_end(request.input.melodyNotes);
    for (const auto& voice : answer.tier3Output.voices) {
        for (const auto& note : voice.notes) check_note(note, end);
    }
    for (const auto& chord : answer.tier3Output.chordStates) {
        for (double p : chord.voicing) {
            if (!is_midi_pitch(p)) fault("answer chord pitch " + std::to_string(p));
        }
    }
}

void check_answer(const SonorityReportResponse& answer, const PlanPipelineRequest& request) {
    if (answer.assessments.size() != request.input.melodyNotes.size()) fault("an assessment per melody note");
    for (const auto& a : answer.assessments) {
        for (double p : a.harmonyPitches) {
            if (!is_midi_pitch(p)) fault("report pitch " + std::to_string(p));
        }
    }
}

// Reads a generation request on both paths, insisting that they agree.
Result<PlanPipelineRequest> read_generation_request(std::string_view text) {
    Result<PlanPipelineRequest> fromText = read_plan_pipeline_request_text(text);
    const Result<Json> parsed = parse_json_value(text);
    if (parsed) {
        const Result<PlanPipelineRequest> fromValue = read_plan_pipeline_request(*parsed);
        // Only the text reader can see a repeated key; otherwise the two paths read alike.
        if (fromText && !(fromValue && *fromValue == *fromText)) fault("the readers disagree");
        if (!fromText && fromValue && !has_repeated_key(text)) fault("only the value reader accepts: " + fromText.error());
    }
    return fromText;
}

template <class Response>
void run_generation(std::string_view text, Result<Response> (*entry)(const PlanPipelineRequest&)) {
    const Result<PlanPipelineRequest> request = read_generation_request(text);
    if (!request) return;
    const Result<Response> answer = entry(*request);
    if (answer) check_answer(*answer, *request);
}

void run_skeleton(std::string_view text) {
    const Result<Json> parsed = parse_json_value(text);
    if (!parsed) return;
    const Result<PlanSkeletonRequest> request = read_plan_skeleton_request(*parsed);
    if (!request) return;
    const Result<SkeletonResponse> answer = plan_skeleton_worker(*request);
    if (!answer || request->melodyNotes.empty()) return;
    double start = INFINITY;
    for (const auto& n : request->melodyNotes) start = std::min(start, n.start);
    const double end = melody_end(request->melodyNotes);
    for (const auto& chord : answer->harmonicSkeleton.skeleton) {
        if (!(chord.position >= start && chord.position <= end)) {
            fault("skeleton chord at " + std::to_string(chord.position) + " outside the melody");
        }
    }
}

void run_alternatives(std::string_view text) {
    const Result<Json> parsed = parse_json_value(text);
    if (!parsed) return;
    const Result<PresetChordAlternativeInput> input = read_preset_chord_alternative_input(*parsed);
    if (!input) return;
    for (const auto& alternative : compute_chord_alternatives(*input)) {
        if (alternative.absoluteName.find("undefined") != std::string::npos) fault("alternative " + alternative.absoluteName);
        for (double pc : alternative.pitchClasses) {
            if (!(pc >= 0 && pc <= 11 && pc == std::trunc(pc))) fault("alternative pitch class " + std::to_string(pc));
        }
    }
}

// The entry named on the input's first line, else in LUMIVOX_FUZZ_ENTRY, else plan_generate_full.
std::string_view take_entry(std::string_view& text) {
    static constexpr std::string_view kEntries[] = {"plan_generate_full", "plan_pipeline_full",
                                                    "plan_sonority_report", "plan_skeleton",
                                                    "suggest_chord_alternatives"};
    const std::size_t line = text.find('\n');
    for (std::string_view entry : kEntries) {
        if (line != std::string_view::npos && text.substr(0, line) == entry) {
            text.remove_prefix(line + 1);
            return entry;
        }
    }
    static const std::string chosen = [] {
        const char* value = std::getenv("LUMIVOX_FUZZ_ENTRY");
        return std::string(value != nullptr ? value : "plan_generate_full");
    }();
    return chosen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view entry = take_entry(text);
    try {
        if (entry == "plan_pipeline_full") {
            run_generation<PipelineResponse>(text, plan_pipeline_full);
        } else if (entry == "plan_sonority_report") {
            run_generation<SonorityReportResponse>(text, sonority_report_worker);
        } else if (entry == "plan_skeleton") {
            run_skeleton(text);
        } else if (entry == "suggest_chord_alternatives") {
            run_alternatives(text);
        } else {
            run_generation<GenerateFullResponse>(text, generate_full);
        }
    } catch (const EngineInvariantError& e) {
        fault(std::string("invariant reached: ") + e.what());
    }
    return 0;
}

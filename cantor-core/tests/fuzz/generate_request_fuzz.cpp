// Fuzz target over the generation request: both readers and generate_full. An input may be refused
// with an error; it may not crash, reach an engine invariant, read differently on the two reading
// paths or answer with notes no instrument can sound. libFuzzer drives it under the sanitizers
// (scripts/fuzz.sh); the corpus runner replays the seeds and the regressions in every test run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <set>
#include <string_view>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/theory/engine_error.hpp"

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

void check_answer(const GenerateFullResponse& answer) {
    for (const auto& voice : answer.output.voices) {
        for (const auto& note : voice.notes) {
            if (!(note.pitch >= 0 && note.pitch <= 127)) fault("answer pitch " + std::to_string(note.pitch));
            if (!(note.duration > 0 && std::isfinite(note.duration))) {
                fault("answer duration " + std::to_string(note.duration));
            }
            if (!std::isfinite(note.start)) fault("answer start " + std::to_string(note.start));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<PlanPipelineRequest> fromText = read_plan_pipeline_request_text(text);
    const Result<Json> parsed = parse_json_value(text);
    if (parsed) {
        const Result<PlanPipelineRequest> fromValue = read_plan_pipeline_request(*parsed);
        // Only the text reader can see a repeated key; otherwise the two paths read alike.
        if (fromText && !(fromValue && *fromValue == *fromText)) fault("the readers disagree");
        if (!fromText && fromValue && !has_repeated_key(text)) fault("only the value reader accepts: " + fromText.error());
    }
    if (!fromText) return 0;
    try {
        const Result<GenerateFullResponse> answer = generate_full(*fromText);
        if (answer) check_answer(*answer);
    } catch (const EngineInvariantError& e) {
        fault(std::string("invariant reached: ") + e.what());
    }
    return 0;
}

// Harmonic skeleton commands:
//   cantor-cli plan_skeleton [REQUEST.json]               the cadences and the planned skeleton
//   cantor-cli suggest_chord_alternatives [INPUT.json]    chords that could replace one chord
// The input holds either the record itself or the desktop command's arguments object
// ({"request": ...} / {"input": ...}), read with the same rules, bounds and error texts.
#include <string>

#include "cli_registry.hpp"
#include "engine/records/chord_alternative_records.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/record_json.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "engine/records/skeleton_request.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::cli {
namespace {

using engine::Result;

// The record from stdin: the value under `key` when stdin is an arguments object holding it,
// otherwise the whole text.
template <class T>
Result<T> read_argument(const std::string& input, std::string_view key, std::string_view command) {
    auto value = engine::parse_json_value(input);
    if (value.ok() && value.value().is_object() && value.value().contains(std::string(key)))
        return engine::read_command_arg<T>(value.value(), key, command);
    return engine::read_from_text<T>(input);
}

Result<std::string> plan_skeleton(const std::vector<std::string>&, const std::string& input) {
    auto request = engine::checked_skeleton_request(
        read_argument<engine::PlanSkeletonRequest>(input, "request", "plan_skeleton"));
    if (!request.ok()) return engine::error_text(request.error());
    auto response = engine::plan_skeleton_worker(request.value());
    if (!response.ok()) return engine::error_text(response.error());
    return engine::to_json_text(response.value());
}

Result<std::string> suggest_chord_alternatives(const std::vector<std::string>&, const std::string& input) {
    auto record = engine::checked_chord_alternative_input(
        read_argument<engine::PresetChordAlternativeInput>(input, "input", "suggest_chord_alternatives"));
    if (!record.ok()) return engine::error_text(record.error());
    return engine::chord_alternatives_to_json(engine::compute_chord_alternatives(record.value()));
}

const Registrar plan_skeleton_command{{"plan_skeleton", "[REQUEST.json]", &plan_skeleton,
                                       "key, cadences and skeleton of a PlanSkeletonRequest"}};
const Registrar alternatives_command{{"suggest_chord_alternatives", "[INPUT.json]", &suggest_chord_alternatives,
                                      "chords to replace one, for a PresetChordAlternativeInput"}};

}  // namespace
}  // namespace cantor::cli

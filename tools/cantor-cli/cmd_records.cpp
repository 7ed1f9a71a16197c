// Record round trips: `cantor-cli read RECORD [--value] [RECORD.json]` reads the record and prints
// it written back compactly (or the reader's exact error text). By default the record is read
// straight from the text, as the plug-in does; --value parses a JSON value first, as the desktop
// command layer does. `write RECORD` is the same round trip, named for the answer records.
#include <map>
#include <string>

#include "cli_registry.hpp"
#include "engine/records/advanced_shaping_intent.hpp"
#include "engine/records/chord_alternative_records.hpp"
#include "engine/records/generation_input.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"
#include "engine/records/skeleton_request.hpp"
#include "engine/records/sonority_report_records.hpp"
#include "engine/records/style_profile.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::cli {
namespace {

using engine::Result;

using RoundTrip = Result<std::string> (*)(const std::string& input, bool from_value);

// A record with a reader of its own (the generation request and its bounds) names both readers.
template <class T, Result<T> (*FromValue)(const engine::Json&) = engine::read_from_value<T>,
          Result<T> (*FromText)(std::string_view) = engine::read_from_text<T>>
Result<std::string> round_trip(const std::string& input, bool from_value) {
    // The two paths may reject the same input with different error texts: here a syntax error ends
    // the call before any record rule is looked at, while the text path has one reader that
    // reports both kinds.
    if (from_value) {
        auto value = engine::parse_json_value(input);
        if (!value.ok()) return engine::error_text(value.error());
        auto record = FromValue(value.value());
        if (!record.ok()) return engine::error_text(record.error());
        // The output is written from the record and not copied from the input, so it shows what
        // the reader kept and how the writer spells it.
        return engine::to_json_text(record.value());
    }
    auto record = FromText(input);
    if (!record.ok()) return engine::error_text(record.error());
    return engine::to_json_text(record.value());
}

// Records that the engine hands over as a JSON value print with their keys sorted.
template <class T>
Result<std::string> round_trip_value(const std::string& input, bool from_value) {
    auto text = round_trip<T>(input, from_value);
    if (!text.ok()) return text;
    // The text parsed here is what round_trip has just written, not the caller's input, which has
    // already been read or refused above. The detour through a JSON value is what sorts the keys.
    return engine::json_to_text(engine::parse_json_value(text.value()).value());
}

// The table is built on the first call, which comes during static initialization, when the
// Registrars at the end ask for record_notes(). Being a map, it lists names in sorted order
// whatever the order of the rows, and a name entered twice would silently keep a single row.
const std::map<std::string, RoundTrip>& records() {
    static const std::map<std::string, RoundTrip> table = {
        {"Note", &round_trip<engine::Note>},
        {"Voice", &round_trip<engine::Voice>},
        {"VoiceRange", &round_trip<engine::VoiceRange>},
        {"Cadence", &round_trip<engine::Cadence>},
        {"KeyAnalysis", &round_trip<engine::KeyAnalysis>},
        {"ChordState", &round_trip<engine::ChordState>},
        {"HarmonicSkeleton", &round_trip<engine::HarmonicSkeleton>},
        {"GeneratedVoice", &round_trip<engine::GeneratedVoice>},
        {"VoicedNote", &round_trip<engine::VoicedNote>},
        {"VoicedChord", &round_trip<engine::VoicedChord>},
        {"VoiceRoleConfig", &round_trip<engine::VoiceRoleConfig>},
        {"MelodicLineConfig", &round_trip<engine::MelodicLineConfig>},
        {"DissonanceResolutionConfig", &round_trip<engine::DissonanceResolutionConfig>},
        {"DiverseVoicingConfig", &round_trip<engine::DiverseVoicingConfig>},
        {"VoiceLeadingProfile", &round_trip<engine::VoiceLeadingProfile>},
        {"StyleProfile", &round_trip<engine::StyleProfile>},
        {"SharedActivityIntent", &round_trip<engine::SharedActivityIntent>},
        {"SharedShapingIntent", &round_trip<engine::SharedShapingIntent>},
        {"ResolvedAdvancedShapingIntent", &round_trip<engine::ResolvedAdvancedShapingIntent>},
        {"OracleInput", &round_trip<engine::OracleInput>},
        {"PhraseBoundary", &round_trip<engine::PhraseBoundary>},
        {"RecordedPhraseDetection", &round_trip<engine::RecordedPhraseDetection>},
        {"PinnedSkeletonChord", &round_trip<engine::PinnedSkeletonChord>},
        {"PlanPipelineRequest", &round_trip<engine::PlanPipelineRequest, engine::read_plan_pipeline_request,
                                            engine::read_plan_pipeline_request_text>},
        {"NeuralSkeletonConfig", &round_trip<engine::NeuralSkeletonConfig>},
        {"SkeletonGenerationConfig", &round_trip<engine::SkeletonGenerationConfig>},
        {"PlanSkeletonRequest", &round_trip<engine::PlanSkeletonRequest>},
        {"PresetChordAlternativeInput", &round_trip<engine::PresetChordAlternativeInput>},
        {"ChordAlternative", &round_trip<engine::ChordAlternative>},
        {"ChordAlternatives", &round_trip<std::vector<engine::ChordAlternative>>},
        {"CompactOutput", &round_trip<engine::CompactOutput>},
        {"GenerateFullResponse", &round_trip<engine::GenerateFullResponse>},
        {"SoftRedistribution", &round_trip<engine::SoftRedistribution>},
        {"QualityScore", &round_trip<engine::QualityScore>},
        {"GenerationMetadata", &round_trip<engine::GenerationMetadata>},
        {"GenerationOutput", &round_trip<engine::GenerationOutput>},
        {"PipelineResponse", &round_trip<engine::PipelineResponse>},
        {"SkeletonResponse", &round_trip<engine::SkeletonResponse>},
        {"Info", &round_trip_value<engine::Info>},
        {"SonorityIssue", &round_trip<engine::SonorityIssue>},
        {"SonorityAssessment", &round_trip<engine::SonorityAssessment>},
        {"SonorityReportResponse", &round_trip<engine::SonorityReportResponse>},
    };
    return table;
}

// Handler of both commands. The option may stand before or after the name: {"--value", "Note"} and
// {"Note", "--value"} give the same call, and a repeated option changes nothing. A second name, as
// in {"Note", "Voice"}, is refused with "unexpected argument `Voice`".
Result<std::string> run_round_trip(const std::vector<std::string>& args, const std::string& input) {
    bool from_value = false;
    std::string name;
    for (const auto& arg : args) {
        if (arg == "--value") {
            from_value = true;
        } else if (name.empty()) {
            name = arg;
        } else {
            return engine::error_text("unexpected argument `" + arg + "`");
        }
    }
    // With no name given, the lookup is for an empty string, which no row has, so that case also
    // ends in the error that lists the records.
    auto it = records().find(name);
    if (it == records().end()) {
        std::string known;
        // The parentheses matter: + binds tighter than ?:, so without them the first name would be
        // dropped, `known` would stay empty and no name would ever be added.
        for (const auto& [record, fn] : records()) known += (known.empty() ? "" : ", ") + record;
        return engine::error_text("unknown record `" + name + "`; records: " + known);
    }
    return it->second(input, from_value);
}

std::string record_notes() {
    std::string text = "records that read and write take:";
    // Tracks the length of the current line, starting from the 33 characters of the heading. Each
    // name costs its length plus two, for the space before it and the comma after.
    std::size_t column = text.size();
    for (const auto& [record, fn] : records()) {
        // Tested before the name is added, so lines end at 100 columns at most. The first line
        // goes 33, 42 (Cadence), 60, 79, 91 (ChordState); CompactOutput would make it 106 and so
        // starts the next line.
        if (column + record.size() + 2 > 100) {
            text += "\n ";
            // The one space already written after the line break; with the space before each name,
            // continuation lines are indented by two.
            column = 1;
        }
        text += " " + record + ",";
        column += record.size() + 2;
    }
    // Removes the comma after the last name. This counts on the table having at least one row, as
    // otherwise the heading would lose its colon.
    text.pop_back();
    return text;
}

// The fields are given by position, so they must follow the order in CliCommand. The 1 is the
// RECORD word, which comes before the request file.
const Registrar read_command{{"read", "RECORD [--value] [RECORD.json]", run_round_trip,
                              "reads RECORD and writes it back (--value: parsed first)", 1,
                              {"--value"}, record_notes()}};
const Registrar write_command{{"write", "RECORD [--value] [RECORD.json]", run_round_trip,
                               "the same round trip, for answer records", 1, {"--value"}, record_notes()}};

}  // namespace
}  // namespace cantor::cli

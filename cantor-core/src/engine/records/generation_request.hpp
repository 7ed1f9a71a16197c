// The request of every generation run (plan_generate_full, plan_pipeline_full,
// plan_sonority_report, and the plug-in's generate): the generation input with its phrase
// boundaries, the phrase-detection report, the seed and the pinned chords. Read only.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/generation_input.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"

namespace cantor::engine {

struct PhraseBoundary {
    double noteIndex = 0;  // melody note that ends the phrase
    double position = 0;   // beats
    std::string type;      // "strong" marks a strong boundary; anything else is weak
    bool operator==(const PhraseBoundary&) const = default;
};

struct RecordedPhraseDetection {
    std::string method;  // "hybrid", "fallback", ...
    double confidence = 0;
    bool modelLoaded = false;
    bool operator==(const RecordedPhraseDetection&) const = default;
};

struct PinnedSkeletonChord {
    double position = 0;
    std::string chord;  // Roman numeral
    bool operator==(const PinnedSkeletonChord&) const = default;
};

struct PlanPipelineRequest {
    OracleInput input;
    std::vector<PhraseBoundary> phrases;
    RecordedPhraseDetection phraseDetection;
    std::optional<double> seed;  // refused later by the pipeline when absent
    std::vector<PinnedSkeletonChord> pinnedChords;
    bool operator==(const PlanPipelineRequest&) const = default;
};

// Both readers refuse a request outside the engine's bounds (generation_request_check) with the
// same sentence.
Result<PlanPipelineRequest> read_plan_pipeline_request(const Json& value);
// The plug-in path: straight from the request text, errors with line and column.
Result<PlanPipelineRequest> read_plan_pipeline_request_text(std::string_view text);
// A read request with its scale put tonic first, or the sentence of the first bound it breaks.
Result<PlanPipelineRequest> checked_generation_request(Result<PlanPipelineRequest> read);
Result<PhraseBoundary> read_phrase_boundary(const Json& value);
Result<RecordedPhraseDetection> read_recorded_phrase_detection(const Json& value);
Result<PinnedSkeletonChord> read_pinned_skeleton_chord(const Json& value);

// The argument "request" of a desktop command, with the shell's invalid-argument wording.
Result<PlanPipelineRequest> plan_pipeline_request_arg(const Json& args, std::string_view command);

template <>
struct RecordSpec<PhraseBoundary> {
    static constexpr std::string_view name = "PhraseBoundary";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("noteIndex", &PhraseBoundary::noteIndex, Absent::required),
                                                   field("position", &PhraseBoundary::position, Absent::required),
                                                   field("type", &PhraseBoundary::type, Absent::required));
};

template <>
struct RecordSpec<RecordedPhraseDetection> {
    static constexpr std::string_view name = "RecordedPhraseDetection";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields =
        std::make_tuple(field("method", &RecordedPhraseDetection::method, Absent::required),
                        field("confidence", &RecordedPhraseDetection::confidence, Absent::required),
                        field("modelLoaded", &RecordedPhraseDetection::modelLoaded, Absent::required));
};

template <>
struct RecordSpec<PinnedSkeletonChord> {
    static constexpr std::string_view name = "PinnedSkeletonChord";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("position", &PinnedSkeletonChord::position, Absent::required),
                                                   field("chord", &PinnedSkeletonChord::chord, Absent::required));
};

template <>
struct RecordSpec<PlanPipelineRequest> {
    static constexpr std::string_view name = "PlanPipelineRequest";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("input", &PlanPipelineRequest::input, Absent::required),
        field("phrases", &PlanPipelineRequest::phrases, Absent::required),
        field("phraseDetection", &PlanPipelineRequest::phraseDetection, Absent::required),
        field("seed", &PlanPipelineRequest::seed, Absent::defaulted),
        field("pinnedChords", &PlanPipelineRequest::pinnedChords, Absent::defaulted));
};

}  // namespace cantor::engine

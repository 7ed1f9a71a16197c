// The plan_skeleton request: melody, phrase boundaries, scale, skeleton mode and the planner
// settings, with the neural-proposal settings inside them. Read only. The generation pipeline
// fills a SkeletonGenerationConfig itself; the fallbacks noted here hold there too.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"

namespace cantor::engine {

// A proposal pair: the number the planner looks up and the values it then takes.
using SkeletonProposal = std::pair<double, std::vector<Json>>;

struct NeuralSkeletonConfig {
    bool enabled = false;
    std::optional<double> blendWeight;  // 2.5 when absent; a given 0 stays 0
    std::optional<std::vector<SkeletonProposal>> proposals;
    bool operator==(const NeuralSkeletonConfig&) const = default;
};

// Every setting may be absent; the planners' fallbacks are in the comments.
struct SkeletonGenerationConfig {
    std::optional<std::string> density;
    std::optional<double> beatsPerChord;                    // 2 (greedy/phrase)
    std::optional<std::string> meter;                       // "4/4"
    std::optional<bool> useExtensions;                      // false
    std::optional<bool> picardyThird;                       // false
    std::optional<NeuralSkeletonConfig> neural;             // off, blend 2.5
    std::optional<std::string> plannerMode;                 // "greedy-local-fill"
    std::optional<bool> allowChromaticChordTargets;         // false
    std::optional<bool> penalizeAlternateRootImplication;   // false
    std::optional<bool> useRealizationAwareSubstitutions;   // false
    std::optional<std::string> realizationAwareSubstitutionIntensity;  // "moderate"
    std::optional<bool> heldChordRhythm;                    // false
    std::optional<std::string> harmonicPace;                // "held" if heldChordRhythm, else "busy"
    std::optional<bool> comeHome;                           // true
    std::optional<bool> finalNoteChord;                     // false
    std::optional<std::vector<PhraseBoundary>> phrases;     // melody-aligned planner only
    std::optional<bool> metricalOnsetGuard;                 // false
    // Set by the pipeline, never read from a request: a chord style with every voice above the melody,
    // so that the melody sounds each chord's lowest note (melody-aligned planner only).
    bool melodyLowest = false;
    // Set by the pipeline, never read from a request: the melody's notes struck with a note of its line beside
    // it (a double stop's lower note), which the plan reads the line without (melody-aligned planner only).
    std::vector<Note> struckBeside;
    bool operator==(const SkeletonGenerationConfig&) const = default;
};

struct PlanSkeletonRequest {
    std::vector<Note> melodyNotes;
    std::vector<PhraseBoundary> phrases;
    std::vector<double> scalePitchClasses;  // tonic first
    std::string skeletonMode;               // exactly "melody-aligned" selects that planner
    SkeletonGenerationConfig skeletonConfig;
    std::optional<SkeletonGenerationConfig> melodyAlignedConfig;
    bool operator==(const PlanSkeletonRequest&) const = default;
};

// Refuses a request outside the engine's bounds (generation_request_check) with its sentence.
Result<PlanSkeletonRequest> read_plan_skeleton_request(const Json& value);
// A read request, or the sentence of the first bound it breaks.
Result<PlanSkeletonRequest> checked_skeleton_request(Result<PlanSkeletonRequest> read);
Result<SkeletonGenerationConfig> read_skeleton_generation_config(const Json& value);
Result<NeuralSkeletonConfig> read_neural_skeleton_config(const Json& value);

// The two numbers of a meter text "N/D" (split at the first slash, white space around the whole
// and each part ignored, both parts non-empty digit runs), each read as the nearest float, or as
// infinity when it lies past the largest; nothing for any other text.
struct MeterNumbers {
    double top = 0;
    double bottom = 0;
};
std::optional<MeterNumbers> meter_text_numbers(std::string_view meter);

// Beats in a bar of a meter text, N * 4 / D by meter_text_numbers; nothing for any other text or
// a part equal to zero. The request check refuses a part past the largest float before any
// planner reads the meter.
std::optional<double> meter_text_beats(std::string_view meter);

// Beats in a bar of `meter` by meter_text_beats; 4 when it is absent or not a meter.
double meter_beats_per_bar(const std::optional<std::string>& meter);

// The pace the melody-aligned planner works at: harmonicPace, else "held" when heldChordRhythm
// is true, else "busy". Any text other than "held" and "moderate" counts as busy.
std::string melody_aligned_harmonic_pace(const SkeletonGenerationConfig& config);

// Harmonic rhythm of the melody-aligned planner in beats: a bar when held, half a bar when
// moderate, otherwise beatsPerChord (1 when absent).
double melody_aligned_harmonic_rhythm(const SkeletonGenerationConfig& config);

template <>
struct RecordSpec<NeuralSkeletonConfig> {
    static constexpr std::string_view name = "NeuralSkeletonConfig";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields =
        std::make_tuple(field("enabled", &NeuralSkeletonConfig::enabled, Absent::defaulted),
                        field("blendWeight", &NeuralSkeletonConfig::blendWeight, Absent::defaulted),
                        field("proposals", &NeuralSkeletonConfig::proposals, Absent::defaulted));
};

template <>
struct RecordSpec<SkeletonGenerationConfig> {
    static constexpr std::string_view name = "SkeletonGenerationConfig";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using C = SkeletonGenerationConfig;
    static constexpr auto fields = std::make_tuple(
        field("density", &C::density, Absent::defaulted), field("beatsPerChord", &C::beatsPerChord, Absent::defaulted),
        field("meter", &C::meter, Absent::defaulted), field("useExtensions", &C::useExtensions, Absent::defaulted),
        field("picardyThird", &C::picardyThird, Absent::defaulted), field("neural", &C::neural, Absent::defaulted),
        field("plannerMode", &C::plannerMode, Absent::defaulted),
        field("allowChromaticChordTargets", &C::allowChromaticChordTargets, Absent::defaulted),
        field("penalizeAlternateRootImplication", &C::penalizeAlternateRootImplication, Absent::defaulted),
        field("useRealizationAwareSubstitutions", &C::useRealizationAwareSubstitutions, Absent::defaulted),
        field("realizationAwareSubstitutionIntensity", &C::realizationAwareSubstitutionIntensity, Absent::defaulted),
        field("heldChordRhythm", &C::heldChordRhythm, Absent::defaulted),
        field("harmonicPace", &C::harmonicPace, Absent::defaulted), field("comeHome", &C::comeHome, Absent::defaulted),
        field("finalNoteChord", &C::finalNoteChord, Absent::defaulted), field("phrases", &C::phrases, Absent::defaulted),
        field("metricalOnsetGuard", &C::metricalOnsetGuard, Absent::defaulted));
};

template <>
struct RecordSpec<PlanSkeletonRequest> {
    static constexpr std::string_view name = "PlanSkeletonRequest";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = PlanSkeletonRequest;
    static constexpr auto fields = std::make_tuple(
        field("melodyNotes", &R::melodyNotes, Absent::required), field("phrases", &R::phrases, Absent::required),
        field("scalePitchClasses", &R::scalePitchClasses, Absent::required),
        field("skeletonMode", &R::skeletonMode, Absent::required),
        field("skeletonConfig", &R::skeletonConfig, Absent::required),
        field("melodyAlignedConfig", &R::melodyAlignedConfig, Absent::defaulted));
};

}  // namespace cantor::engine

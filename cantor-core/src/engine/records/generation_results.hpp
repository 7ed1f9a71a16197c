// The answers of plan_generate_full (and the plug-in's generate), plan_pipeline_full, plan_skeleton
// and cantor_core_info, with the tier-3 output, quality score and run metadata they carry, and
// the small fixed rules the pipeline uses to fill them. Written only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

// The shorter counterpart of GenerationOutput: chords come as separate lists instead of
// VoicedChord records, the score is a single number, and there is no run metadata.
struct CompactOutput {
    std::vector<Voice> voices;
    std::optional<std::vector<double>> chordRoots;  // one entry per melody onset
    // Absent and empty are different states for this list and its two neighbours; the comparison
    // below tells them apart as well.
    std::optional<std::vector<std::string>> chordQualities;
    // The outer list runs over positions, and each inner list holds the pitch classes of one
    // chord, so inner lengths may differ.
    std::optional<std::vector<std::vector<double>>> chordPitchClassesByPosition;
    double qualityScore = 0;  // overallScore of the pipeline run
    // Compares member by member, with doubles compared exactly. A NaN in a score makes a record
    // unequal even to its own copy, here and in the other records that hold doubles.
    bool operator==(const CompactOutput&) const = default;
};

// Carries the compact output together with the route and draws that PipelineResponse also has; the
// notice exists only here.
struct GenerateFullResponse {
    CompactOutput output;
    std::string route;
    double draws = 0;
    std::optional<std::string> notice;  // a sentence for the user when the answer differs from the ask
    bool operator==(const GenerateFullResponse&) const = default;
};

// Both members start absent, so a default record states neither a voice count nor a placement.
struct SoftRedistribution {
    std::optional<double> aboveVoiceCount;
    std::optional<std::string> placement;
    bool operator==(const SoftRedistribution&) const = default;
};

// Every plain number starts at 0 and the last three scores start absent.
// empty_melody_generation_output relies on that: it sets only spacingQuality and overallScore and
// leaves the rest at these defaults.
struct QualityScore {
    double contraryMotionRatio = 0;
    double stepwiseMotionRatio = 0;
    double commonToneRetention = 0;
    // On a different scale from overallScore: an empty melody gets 1 here and 100 there.
    double spacingQuality = 0;
    double parallelPerfectViolations = 0;
    double voiceCrossingViolations = 0;
    double leapRecoveryRate = 0;
    double overallScore = 0;  // 0..100
    // This and the next two are optional because 0 would read as a very low score; absence says
    // that no score was given.
    std::optional<double> phraseArcScore;
    std::optional<double> avgBuildQuality;
    std::optional<double> avgResolutionQuality;
    bool operator==(const QualityScore&) const = default;
};

// The plain members have a value from the start, while the optional ones stay absent until some
// step fills them. Four of those, resolvedRoute, tier3Mode, tier3Role and configuredMaxIterations,
// are written together by stamp_tier3_route and should stay in step.
struct GenerationMetadata {
    double tier3Time = 0;  // always 0
    // Starts as false, so a run has to claim convergence; the output for an empty melody sets it
    // to true.
    bool converged = false;
    double repairIterations = 0;
    // Nothing here ties this number to constraintsRelaxed. Code that changes the level should
    // rebuild the list with constraints_relaxed_for_level; level 3, for instance, gives
    // "soft_preferences", "spacing" and "voice_ranges".
    double relaxationLevel = 0;  // 0..5
    std::vector<std::string> constraintsRelaxed;
    bool fallbackUsed = false;
    std::optional<double> initialDefectCount;
    std::optional<double> finalDefectCount;
    std::optional<double> initialHardViolations;
    std::optional<double> finalHardViolations;
    std::optional<std::string> resolvedRoute;
    // stamp_tier3_route writes "iterative-refinement", "repair-only" or "not-run" here, each with
    // its own tier3Role, so the two texts should not be set apart from each other.
    std::optional<std::string> tier3Mode;
    std::optional<std::string> tier3Role;
    // A 0 can mean that tier 3 only repaired or that it did not run at all; tier3Mode tells the
    // two apart.
    std::optional<double> configuredMaxIterations;
    std::optional<std::string> plannerMode;
    std::optional<std::string> phraseDetectionMethod;
    // Has three states: absent, false and true. A bare test of the optional asks only whether a
    // value is present, so read the value itself to learn whether the model was loaded.
    std::optional<bool> phraseModelLoaded;
    std::optional<double> phraseDetectionConfidence;
    std::optional<Json> plannerDiagnostics;  // a present JSON null is written as null
    std::optional<std::string> openThirdsOrientation;
    bool operator==(const GenerationMetadata&) const = default;
};

// The full result of a run. Default values matter here: a new one has empty lists, zero scores and
// converged false, and the answer for an empty melody is built by changing only three of its
// fields.
struct GenerationOutput {
    std::vector<GeneratedVoice> voices;
    std::vector<VoicedChord> chordStates;
    double refinementIterations = 0;
    QualityScore qualityScore;
    GenerationMetadata metadata;
    // Absent is not the same as an empty scale, so test for presence before reading it.
    std::optional<std::vector<double>> augmentedScalePitchClasses;
    bool operator==(const GenerationOutput&) const = default;
};

// Carries the whole GenerationOutput with its metadata, where GenerateFullResponse carries only
// the compact form.
struct PipelineResponse {
    GenerationOutput tier3Output;
    // Always present as a record, even when both members inside it are absent.
    SoftRedistribution softRedistribution;
    // Kept apart from metadata.resolvedRoute inside tier3Output: stamp_tier3_route writes only the
    // metadata, so this one has to be set separately.
    std::string route;
    double draws = 0;
    bool operator==(const PipelineResponse&) const = default;
};

struct SkeletonResponse {
    KeyAnalysis cadences;  // the key analysis object, not a bare list
    HarmonicSkeleton harmonicSkeleton;
    bool operator==(const SkeletonResponse&) const = default;
};

// The default member values are themselves the answer, so a default-constructed Info is complete.
struct Info {
    std::string crate = "cantor-core";
    std::string version = "0.3.0";
    // An unsigned integer, unlike the counts in the records above, which are doubles.
    std::uint32_t protocol = 1;
    bool operator==(const Info&) const = default;
};

std::string generate_response_to_json(const GenerateFullResponse& response);
std::string pipeline_response_to_json(const PipelineResponse& response);
std::string skeleton_response_to_json(const SkeletonResponse& response);
// Built as a JSON value, so its text lists crate, protocol, version.
Json engine_info_to_json(const Info& info);

// The constraint groups given up at a relaxation level: "soft_preferences" from 1, "spacing"
// from 2, "voice_ranges" from 3, "parallel_rules" from 4, "all_constraints" from 5.
std::vector<std::string> constraints_relaxed_for_level(double level);

// The tier-3 iteration budget: 5 for "quartal-voicings" on "simultaneous-viterbi-tier3", else 0.
double tier3_iteration_budget(StyleId style, std::string_view route);

// Stamps resolvedRoute, tier3Mode, tier3Role and configuredMaxIterations for the route that ran.
void stamp_tier3_route(GenerationMetadata& metadata, std::string_view route, double budget);

// "inverted" when voiceIntervals holds at least two entries and starts 7, 2; else "standard".
std::string open_thirds_orientation(const VoiceLeadingProfile& profile);

// The tier-3 output of a request whose melody has no notes.
GenerationOutput empty_melody_generation_output();

// Pairs each JSON key with a pointer to its member. A member added to the struct alone would take
// part in == but be missing from this table, so both need the change. The key text does not depend
// on the C++ name: renaming a member leaves the format alone, while editing the text changes it.
template <>
struct RecordSpec<CompactOutput> {
    static constexpr std::string_view name = "CompactOutput";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = CompactOutput;
    // The markers follow the member types: std::optional members are Absent::optional and plain
    // ones Absent::required. The other tables in this header keep to the same rule.
    static constexpr auto fields = std::make_tuple(
        field("voices", &R::voices, Absent::required), field("chordRoots", &R::chordRoots, Absent::optional),
        field("chordQualities", &R::chordQualities, Absent::optional),
        field("chordPitchClassesByPosition", &R::chordPitchClassesByPosition, Absent::optional),
        field("qualityScore", &R::qualityScore, Absent::required));
};

// Its output member is a record with a table of its own, so the compact fields are listed there
// and not repeated here.
template <>
struct RecordSpec<GenerateFullResponse> {
    static constexpr std::string_view name = "GenerateFullResponse";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = GenerateFullResponse;
    static constexpr auto fields = std::make_tuple(field("output", &R::output, Absent::required),
                                                   field("route", &R::route, Absent::required),
                                                   field("draws", &R::draws, Absent::required),
                                                   field("notice", &R::notice, Absent::optional));
};

// The only table here with no required field, which matches a record whose two members may both be
// absent.
template <>
struct RecordSpec<SoftRedistribution> {
    static constexpr std::string_view name = "SoftRedistribution";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = SoftRedistribution;
    static constexpr auto fields = std::make_tuple(field("aboveVoiceCount", &R::aboveVoiceCount, Absent::optional),
                                                   field("placement", &R::placement, Absent::optional));
};

// Eight scores are required, so they count as present even at their default of 0; the last three
// are optional.
template <>
struct RecordSpec<QualityScore> {
    static constexpr std::string_view name = "QualityScore";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = QualityScore;
    static constexpr auto fields = std::make_tuple(
        field("contraryMotionRatio", &R::contraryMotionRatio, Absent::required),
        field("stepwiseMotionRatio", &R::stepwiseMotionRatio, Absent::required),
        field("commonToneRetention", &R::commonToneRetention, Absent::required),
        field("spacingQuality", &R::spacingQuality, Absent::required),
        field("parallelPerfectViolations", &R::parallelPerfectViolations, Absent::required),
        field("voiceCrossingViolations", &R::voiceCrossingViolations, Absent::required),
        field("leapRecoveryRate", &R::leapRecoveryRate, Absent::required),
        field("overallScore", &R::overallScore, Absent::required),
        field("phraseArcScore", &R::phraseArcScore, Absent::optional),
        field("avgBuildQuality", &R::avgBuildQuality, Absent::optional),
        field("avgResolutionQuality", &R::avgResolutionQuality, Absent::optional));
};

// The first six fields are required and the remaining fourteen optional, so a run that skips a
// step can leave that step's fields unset instead of inventing values.
template <>
struct RecordSpec<GenerationMetadata> {
    static constexpr std::string_view name = "GenerationMetadata";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = GenerationMetadata;
    static constexpr auto fields = std::make_tuple(
        field("tier3Time", &R::tier3Time, Absent::required), field("converged", &R::converged, Absent::required),
        field("repairIterations", &R::repairIterations, Absent::required),
        field("relaxationLevel", &R::relaxationLevel, Absent::required),
        field("constraintsRelaxed", &R::constraintsRelaxed, Absent::required),
        field("fallbackUsed", &R::fallbackUsed, Absent::required),
        field("initialDefectCount", &R::initialDefectCount, Absent::optional),
        field("finalDefectCount", &R::finalDefectCount, Absent::optional),
        field("initialHardViolations", &R::initialHardViolations, Absent::optional),
        field("finalHardViolations", &R::finalHardViolations, Absent::optional),
        field("resolvedRoute", &R::resolvedRoute, Absent::optional), field("tier3Mode", &R::tier3Mode, Absent::optional),
        field("tier3Role", &R::tier3Role, Absent::optional),
        field("configuredMaxIterations", &R::configuredMaxIterations, Absent::optional),
        field("plannerMode", &R::plannerMode, Absent::optional),
        field("phraseDetectionMethod", &R::phraseDetectionMethod, Absent::optional),
        field("phraseModelLoaded", &R::phraseModelLoaded, Absent::optional),
        field("phraseDetectionConfidence", &R::phraseDetectionConfidence, Absent::optional),
        field("plannerDiagnostics", &R::plannerDiagnostics, Absent::optional),
        field("openThirdsOrientation", &R::openThirdsOrientation, Absent::optional));
};

// Only augmentedScalePitchClasses is optional. Empty voices and chordStates are still present as
// lists, as in the answer for an empty melody.
template <>
struct RecordSpec<GenerationOutput> {
    static constexpr std::string_view name = "GenerationOutput";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = GenerationOutput;
    static constexpr auto fields = std::make_tuple(
        field("voices", &R::voices, Absent::required), field("chordStates", &R::chordStates, Absent::required),
        field("refinementIterations", &R::refinementIterations, Absent::required),
        field("qualityScore", &R::qualityScore, Absent::required), field("metadata", &R::metadata, Absent::required),
        field("augmentedScalePitchClasses", &R::augmentedScalePitchClasses, Absent::optional));
};

// A specialization has to be declared before anything makes the compiler instantiate the template
// for that type, so code using this record's table must come after it.
template <>
struct RecordSpec<PipelineResponse> {
    static constexpr std::string_view name = "PipelineResponse";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = PipelineResponse;
    static constexpr auto fields = std::make_tuple(
        field("tier3Output", &R::tier3Output, Absent::required),
        field("softRedistribution", &R::softRedistribution, Absent::required),
        field("route", &R::route, Absent::required), field("draws", &R::draws, Absent::required));
};

// Both parts are required; a skeleton answer has no optional field at its top level, though the
// two nested records follow their own rules.
template <>
struct RecordSpec<SkeletonResponse> {
    static constexpr std::string_view name = "SkeletonResponse";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = SkeletonResponse;
    static constexpr auto fields = std::make_tuple(field("cadences", &R::cadences, Absent::required),
                                                   field("harmonicSkeleton", &R::harmonicSkeleton, Absent::required));
};

// Every field is required. engine_info_to_json goes through to_json_value with this record, where
// the three response writers use to_json_text.
template <>
struct RecordSpec<Info> {
    static constexpr std::string_view name = "Info";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("crate", &Info::crate, Absent::required),
                                                   field("version", &Info::version, Absent::required),
                                                   field("protocol", &Info::protocol, Absent::required));
};

}  // namespace cantor::engine

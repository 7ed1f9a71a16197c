// The answer of plan_sonority_report: one assessment per melody note of the sounding harmony
// against the planned chords, with its issues. Written only; an assessment writes every key,
// absent values as null.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/record_json.hpp"

namespace cantor::engine {

struct SonorityIssue {
    std::string code;      // "severe_pair", "hollow_missing_third", ...
    // preset_fit_score compares this text exactly, so "Error" with a capital would cost 0.05 and
    // not 0.4.
    std::string severity;  // "info", "warning", "error"
    std::string detail;
    bool operator==(const SonorityIssue&) const = default;
};

// One melody note's entry in the report. It is plain data: no member is computed from another, so
// whoever fills it must keep the score and the counts in step with the pitches and issues.
struct SonorityAssessment {
    double onsetIndex = 0;
    double position = 0;
    double melodyPitch = 0;
    std::vector<double> harmonyPitches;  // ascending
    // Absent and 0 differ: a root of 0 is a present value, and only an empty optional is written
    // as null. The planned and recognized members are separate optionals, so one can be set while
    // its neighbours are absent.
    std::optional<double> plannedChordRoot;
    std::optional<std::string> plannedChordQuality;
    // An empty list here is a present value, distinct from an absent one.
    std::optional<std::vector<double>> plannedChordPitchClasses;
    std::optional<std::string> recognizedChordSymbol;
    std::optional<double> recognizedChordConfidence;
    // Starts at 1, which is what preset_fit_score returns for an empty issue list. Adding to
    // issues later does not change it.
    double presetFitScore = 1;
    std::vector<SonorityIssue> issues;
    double severePairCount = 0;
    double lowRegisterMudPairCount = 0;
    double roughnessScore = 0;
    // Compares the doubles exactly, with no tolerance, and a NaN in any of them makes a record
    // unequal even to itself.
    bool operator==(const SonorityAssessment&) const = default;
};

struct SonorityReportResponse {
    std::vector<SonorityAssessment> assessments;
    std::string route;
    bool operator==(const SonorityReportResponse&) const = default;
};

std::string sonority_report_response_to_json(const SonorityReportResponse& response);

// 1 less 0.4 per "error", 0.15 per "warning" and 0.05 per other issue, summed in issue order;
// 0 when that falls below 0.
double preset_fit_score(const std::vector<SonorityIssue>& issues);

// The JSON keys are string literals apart from the member names, so renaming a member leaves its
// key as it was. A member added to the struct but not to this tuple still compiles, yet is not
// listed for the JSON.
template <>
struct RecordSpec<SonorityIssue> {
    static constexpr std::string_view name = "SonorityIssue";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("code", &SonorityIssue::code, Absent::required),
                                                   field("severity", &SonorityIssue::severity, Absent::required),
                                                   field("detail", &SonorityIssue::detail, Absent::required));
};

template <>
struct RecordSpec<SonorityAssessment> {
    static constexpr std::string_view name = "SonorityAssessment";
    static constexpr RecordForm form = RecordForm::ordinary;
    // True here, unlike in the other two specs, because this record has the std::optional members;
    // they are the ones marked Absent::optional below.
    static constexpr bool absent_as_null = true;
    using R = SonorityAssessment;
    static constexpr auto fields = std::make_tuple(
        field("onsetIndex", &R::onsetIndex, Absent::required), field("position", &R::position, Absent::required),
        field("melodyPitch", &R::melodyPitch, Absent::required),
        field("harmonyPitches", &R::harmonyPitches, Absent::required),
        field("plannedChordRoot", &R::plannedChordRoot, Absent::optional),
        field("plannedChordQuality", &R::plannedChordQuality, Absent::optional),
        field("plannedChordPitchClasses", &R::plannedChordPitchClasses, Absent::optional),
        field("recognizedChordSymbol", &R::recognizedChordSymbol, Absent::optional),
        field("recognizedChordConfidence", &R::recognizedChordConfidence, Absent::optional),
        field("presetFitScore", &R::presetFitScore, Absent::required), field("issues", &R::issues, Absent::required),
        field("severePairCount", &R::severePairCount, Absent::required),
        field("lowRegisterMudPairCount", &R::lowRegisterMudPairCount, Absent::required),
        field("roughnessScore", &R::roughnessScore, Absent::required));
};

// Like the specs above, this must be declared before any use that would instantiate RecordSpec for
// its type.
template <>
struct RecordSpec<SonorityReportResponse> {
    static constexpr std::string_view name = "SonorityReportResponse";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields =
        std::make_tuple(field("assessments", &SonorityReportResponse::assessments, Absent::required),
                        field("route", &SonorityReportResponse::route, Absent::required));
};

}  // namespace cantor::engine

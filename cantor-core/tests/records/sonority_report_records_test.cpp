/*
 * Checks the JSON written for a sonority report and the score worked out from an assessment's
 * issues. One test compares a whole report, with a nearly empty and a filled assessment, against
 * its exact text; the other runs issue lists through preset_fit_score, which the first test also
 * uses to fill its score.
 */
#include "engine/records/sonority_report_records.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// Absent values are written as null and not left out, so both assessments must show the same keys
// in the same order. Fields not set here show their defaults: a score of 1.0, no issues and zero
// counts.
TEST(SonorityReportWriting, AssessmentsWriteEveryKey) {
    SonorityAssessment bare;
    bare.onsetIndex = 0;
    bare.position = 0;
    bare.melodyPitch = 67;
    bare.harmonyPitches = {48, 55};
    // Copied after the shared fields are set, so the two differ only in what follows.
    SonorityAssessment full = bare;
    full.plannedChordRoot = 0;
    full.plannedChordQuality = "major";
    full.plannedChordPitchClasses = std::vector<double>{0, 4, 7};
    full.recognizedChordSymbol = "C5";
    full.recognizedChordConfidence = 0.5;
    full.issues = {{"hollow_missing_third", "warning", "no E over C and G"}};
    // The score is not derived on writing; it has to be computed once the issues are in place. One
    // warning costs 0.15, which gives the 0.85 below.
    full.presetFitScore = preset_fit_score(full.issues);
    const SonorityReportResponse report{{bare, full}, "shell-fill"};
    EXPECT_EQ(sonority_report_response_to_json(report),
              R"({"assessments":[)"
              R"({"onsetIndex":0.0,"position":0.0,"melodyPitch":67.0,"harmonyPitches":[48.0,55.0],"plannedChordRoot":null,"plannedChordQuality":null,"plannedChordPitchClasses":null,"recognizedChordSymbol":null,"recognizedChordConfidence":null,"presetFitScore":1.0,"issues":[],"severePairCount":0.0,"lowRegisterMudPairCount":0.0,"roughnessScore":0.0},)"
              R"({"onsetIndex":0.0,"position":0.0,"melodyPitch":67.0,"harmonyPitches":[48.0,55.0],"plannedChordRoot":0.0,"plannedChordQuality":"major","plannedChordPitchClasses":[0.0,4.0,7.0],"recognizedChordSymbol":"C5","recognizedChordConfidence":0.5,"presetFitScore":0.85,"issues":[{"code":"hollow_missing_third","severity":"warning","detail":"no E over C and G"}],"severePairCount":0.0,"lowRegisterMudPairCount":0.0,"roughnessScore":0.0}],"route":"shell-fill"})");
}

TEST(SonorityReportRules, PresetFitScoreFromIssues) {
    auto issue = [](const char* severity) { return SonorityIssue{"x", severity, ""}; };
    struct Case {
        const char* name;
        std::vector<SonorityIssue> issues;
        double score;
    };
    // An error costs 0.4, a warning 0.15 and info or an unknown severity 0.05. Three errors add up
    // to 1.2, and the score stops at 0 instead of going to -0.2. The expected values add the costs
    // before subtracting from 1, because the comparison is exact and another order could differ in
    // the last bit.
    const Case cases[] = {
        {"no issues", {}, 1},
        {"error then warning", {issue("error"), issue("warning")}, 1 - (0.4 + 0.15)},
        {"three errors floor at zero", {issue("error"), issue("error"), issue("error")}, 0},
        {"info", {issue("info")}, 1 - 0.05},
        {"unknown severity counts as info", {issue("notice"), issue("warning")}, 1 - (0.05 + 0.15)},
    };
    for (const auto& c : cases) EXPECT_EQ(preset_fit_score(c.issues), c.score) << c.name;
}

}  // namespace
}  // namespace cantor::engine

/*
 * Compares engine answers with exact JSON text and checks the rules that fill in generation
 * metadata. The writing tests build records by hand, turn them into text with the same functions
 * that answer a request, and compare whole strings, so key order, number format and left-out keys
 * all count. The rule tests call the relaxation, iteration-budget, route-stamping and orientation
 * functions directly. In the stamping test the budget is computed first and the stamp then writes
 * the matching mode, role and route into the metadata.
 */
#include "engine/records/generation_results.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace cantor::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Covers the difference between an absent value, whose key is left out, and a present NaN, which
// is written as null because JSON has no NaN. Numbers held as floats keep a decimal point, so 12
// draws appear as 12.0.
TEST(GenerationResultsWriting, AnswersAsCompactText) {
    GenerateFullResponse generate;
    generate.output.voices = {Voice{"v1", {Note{55, 0, 1, 0.7, std::nullopt}}}};
    generate.output.qualityScore = 87.5;
    generate.route = "per-voice-viterbi";
    generate.draws = 12;

    // Working on copies keeps the base answer free of chord lists and notice, so each case differs
    // from it in one respect. The chord lists are expected between the voices and the quality
    // score, not at the end.
    GenerateFullResponse with_chords = generate;
    with_chords.output.chordRoots = std::vector<double>{0, 7};
    with_chords.output.chordQualities = std::vector<std::string>{"major", "dominant7"};
    with_chords.output.chordPitchClassesByPosition = std::vector<std::vector<double>>{{0, 4, 7}, {7, 11, 2, 5}};

    GenerateFullResponse with_notice = generate;
    with_notice.notice = "3 of the 6 voices asked for were written";

    SoftRedistribution below;
    below.placement = "below";
    SoftRedistribution both{2.0, "both"};

    GenerationMetadata metadata;
    // Setting the confidence to NaN makes it present, so the key appears with null. The default
    // metadata case further down leaves it unset and expects no such key.
    metadata.phraseDetectionConfidence = kNaN;
    QualityScore nan_score;
    nan_score.overallScore = kNaN;

    // The two tonics differ on purpose: the key analysis has none and loses its key, while the
    // skeleton holds 9 and writes 9.0.
    SkeletonResponse skeleton{KeyAnalysis{{}, true, std::nullopt}, HarmonicSkeleton{{}, 2, true, 9}};

    struct Case {
        const char* name;
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        {"chord lists absent", generate_response_to_json(generate),
         R"({"output":{"voices":[{"id":"v1","notes":[{"pitch":55.0,"start":0.0,"duration":1.0,"velocity":0.7}]}],"qualityScore":87.5},"route":"per-voice-viterbi","draws":12.0})"},
        {"chord lists present", generate_response_to_json(with_chords),
         R"({"output":{"voices":[{"id":"v1","notes":[{"pitch":55.0,"start":0.0,"duration":1.0,"velocity":0.7}]}],"chordRoots":[0.0,7.0],"chordQualities":["major","dominant7"],"chordPitchClassesByPosition":[[0.0,4.0,7.0],[7.0,11.0,2.0,5.0]],"qualityScore":87.5},"route":"per-voice-viterbi","draws":12.0})"},
        {"a notice after the draws", generate_response_to_json(with_notice),
         R"({"output":{"voices":[{"id":"v1","notes":[{"pitch":55.0,"start":0.0,"duration":1.0,"velocity":0.7}]}],"qualityScore":87.5},"route":"per-voice-viterbi","draws":12.0,"notice":"3 of the 6 voices asked for were written"})"},
        {"empty redistribution", to_json_text(SoftRedistribution{}), "{}"},
        {"placement only", to_json_text(below), R"({"placement":"below"})"},
        {"both values", to_json_text(both), R"({"aboveVoiceCount":2.0,"placement":"both"})"},
        {"metadata with a NaN confidence", to_json_text(metadata),
         R"({"tier3Time":0.0,"converged":false,"repairIterations":0.0,"relaxationLevel":0.0,"constraintsRelaxed":[],"fallbackUsed":false,"phraseDetectionConfidence":null})"},
        {"metadata without optionals", to_json_text(GenerationMetadata{}),
         R"({"tier3Time":0.0,"converged":false,"repairIterations":0.0,"relaxationLevel":0.0,"constraintsRelaxed":[],"fallbackUsed":false})"},
        {"quality with NaN overall", to_json_text(nan_score),
         R"({"contraryMotionRatio":0.0,"stepwiseMotionRatio":0.0,"commonToneRetention":0.0,"spacingQuality":0.0,"parallelPerfectViolations":0.0,"voiceCrossingViolations":0.0,"leapRecoveryRate":0.0,"overallScore":null})"},
        {"skeleton answer without tonic", skeleton_response_to_json(skeleton),
         R"({"cadences":{"cadences":[],"isMinor":true},"harmonicSkeleton":{"skeleton":[],"harmonicRhythm":2.0,"isMinor":true,"tonic":9.0}})"},
        {"info lists keys sorted", json_to_text(engine_info_to_json(Info{})),
         R"({"crate":"cantor-core","protocol":1,"version":"0.3.0"})"},
    };
    // The case name is printed on a mismatch, since the long strings alone would not show which
    // record failed.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
    // Text cannot tell a signed 1 from an unsigned 1, so the number kind is checked on the JSON
    // value itself.
    EXPECT_TRUE(engine_info_to_json(Info{})["protocol"].is_number_unsigned());
}

TEST(GenerationResultsWriting, EmptyMelodyAnswer) {
    PipelineResponse response{empty_melody_generation_output(), SoftRedistribution{}, "empty-melody", 0};
    EXPECT_EQ(pipeline_response_to_json(response),
              R"({"tier3Output":{"voices":[],"chordStates":[],"refinementIterations":0.0,"qualityScore":{"contraryMotionRatio":0.0,"stepwiseMotionRatio":0.0,"commonToneRetention":0.0,"spacingQuality":1.0,"parallelPerfectViolations":0.0,"voiceCrossingViolations":0.0,"leapRecoveryRate":0.0,"overallScore":100.0},"metadata":{"tier3Time":0.0,"converged":true,"repairIterations":0.0,"relaxationLevel":0.0,"constraintsRelaxed":[],"fallbackUsed":false}},"softRedistribution":{},"route":"empty-melody","draws":0.0})");
}

TEST(GenerationResultsRules, RelaxedConstraintsGrowWithTheLevel) {
    const std::vector<std::string> all = {"soft_preferences", "spacing", "voice_ranges", "parallel_rules",
                                          "all_constraints"};
    // Level n relaxes the first n names, so level 0 gives an empty list and level 2 gives
    // soft_preferences and spacing. The loop may not run past 5, the length of the list, or the
    // end iterator would be out of range.
    for (int level = 0; level <= 5; ++level) {
        EXPECT_EQ(constraints_relaxed_for_level(level), std::vector<std::string>(all.begin(), all.begin() + level));
    }
    EXPECT_EQ(constraints_relaxed_for_level(3).back(), "voice_ranges");
    // A NaN level relaxes nothing, just like level 0.
    EXPECT_TRUE(constraints_relaxed_for_level(kNaN).empty());
}

// Follows a preset and route through the budget and then the stamp. The preset affects the budget,
// 5 for quartal-voicings against 0 for basic-triads on the same route, while the stamp sees just
// the route and the budget.
TEST(GenerationResultsRules, Tier3StampAndOrientation) {
    struct Case {
        const char* preset;
        const char* route;
        double budget;
        const char* mode;
        const char* role;
    };
    // The last two rows share a budget of 0 yet expect different modes, so the stamp has to look
    // at the route as well: zero iterations on the tier 3 route still means repair, whereas
    // shell-fill means tier 3 did not run.
    const Case cases[] = {
        {"quartal-voicings", "simultaneous-viterbi-tier3", 5, "iterative-refinement", "tier3b-soft-refinement"},
        {"basic-triads", "simultaneous-viterbi-tier3", 0, "repair-only", "tier3a-deterministic-repair"},
        {"quartal-voicings", "shell-fill", 0, "not-run", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tier3_iteration_budget(parse_style_id(c.preset), c.route), c.budget) << c.preset << " " << c.route;
        GenerationMetadata metadata;
        stamp_tier3_route(metadata, c.route, c.budget);
        EXPECT_EQ(metadata.tier3Mode, c.mode);
        EXPECT_EQ(metadata.tier3Role, c.role);
        EXPECT_EQ(metadata.resolvedRoute, c.route);
        EXPECT_EQ(metadata.configuredMaxIterations, c.budget);
    }
    // NaN on the tier 3 route falls to repair-only, so it must not count as a positive budget.
    GenerationMetadata nan_budget;
    stamp_tier3_route(nan_budget, "simultaneous-viterbi-tier3", kNaN);
    EXPECT_EQ(nan_budget.tier3Mode, "repair-only");

    // Orientation is inverted when the first interval is the larger, as in 7 then 2. Missing
    // intervals, or a list with a single entry, give standard, so the second entry may not be read
    // without checking the length.
    VoiceLeadingProfile profile;
    EXPECT_EQ(open_thirds_orientation(profile), "standard");
    profile.voiceIntervals = std::vector<double>{7, 2};
    EXPECT_EQ(open_thirds_orientation(profile), "inverted");
    profile.voiceIntervals = std::vector<double>{2, 7};
    EXPECT_EQ(open_thirds_orientation(profile), "standard");
    profile.voiceIntervals = std::vector<double>{7};
    EXPECT_EQ(open_thirds_orientation(profile), "standard");
}

// An optional that holds JSON null is different from an empty optional: the first writes the key
// with null, the second writes no key.
TEST(GenerationResultsWriting, PlannerDiagnosticsNullIsWritten) {
    GenerationMetadata metadata;
    metadata.plannerDiagnostics = Json(nullptr);
    metadata.resolvedRoute = "shell-fill";
    EXPECT_EQ(to_json_text(metadata),
              R"({"tier3Time":0.0,"converged":false,"repairIterations":0.0,"relaxationLevel":0.0,"constraintsRelaxed":[],"fallbackUsed":false,"resolvedRoute":"shell-fill","plannerDiagnostics":null})");
    // Object keys inside the diagnostics come out sorted, so b before a in the input becomes a
    // before b. The integer 1 stays 1 here, because free-form JSON is not converted to floats.
    metadata.plannerDiagnostics = Json::parse(R"({"b":1,"a":[2.5]})");
    EXPECT_NE(to_json_text(metadata).find(R"("plannerDiagnostics":{"a":[2.5],"b":1})"), std::string::npos);
}

}  // namespace
}  // namespace cantor::engine

#include "engine/routes/generate_full.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/records/generation_results.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/skeleton/sonority_fit.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

using testing::sample_melody_pitches;
using testing::shipped_max_voices;
using testing::shipped_style_ids;
using testing::style_request;

std::string answer_text(const PlanPipelineRequest& request) {
    auto answer = generate_full(request);
    if (!answer) return "error: " + answer.error();
    return generate_response_to_json(*answer);
}

struct RouteCase {
    std::string style;
    double voices;
    std::optional<std::string> placement;
    std::string route;
    double draws;  // one final-cell draw per search whose profile has creativity and whose last slot
                   // leaves more than one candidate
};

// One request per route, from the shipped profiles.
const std::vector<RouteCase>& route_cases() {
    static const std::vector<RouteCase> cases = {
        {"basic-triads", 1, "below", "simultaneous-viterbi-tier3", 1},
        {"quartal-voicings", 1, "below", "simultaneous-viterbi-tier3", 1},
        {"basic-triads", 3, "below", "shell-fill", 1},  // the fill's last note lies between a root bass and the top
        {"smooth-pop-chords", 2, "below", "hybrid-multi-voice", 2},
        {"simple-harmony-3rds", 1, "below", "per-voice-viterbi", 0},
        {"pedal-bass", 2, "below", "per-voice-viterbi", 2},
        {"counterpoint", 1, "above", "counterpoint", 0},
    };
    return cases;
}

TEST(GenerateFull, EveryStyleAndVoiceCountAnswers) {
    for (const auto& style : shipped_style_ids()) {
        for (double voices = 1; voices <= shipped_max_voices(style); voices += 1) {
            const auto request = style_request(style, voices, sample_melody_pitches(), "below");
            std::optional<Result<GenerateFullResponse>> ran;
            try {
                ran = generate_full(request);
            } catch (const EngineInvariantError& e) {
                ADD_FAILURE() << style << " " << voices << " ended the request: " << e.what();
                continue;
            }
            auto& answer = *ran;
            ASSERT_TRUE(answer.ok()) << style << " " << voices << ": " << answer.error();
            EXPECT_EQ(answer->route, resolve_route(normalize_pipeline_input(request.input).input)) << style << voices;
            const double expectedVoices = answer->route == "shell-fill" ? 3.0 : voices;
            EXPECT_EQ(static_cast<double>(answer->output.voices.size()), expectedVoices) << style << " " << voices;
            if (answer->route == "counterpoint") {
                EXPECT_EQ(answer->draws, 0.0) << style;
            }
            for (const auto& voice : answer->output.voices) {
                for (const auto& note : voice.notes) {
                    EXPECT_TRUE(std::isfinite(note.pitch)) << style << " " << voices;
                    EXPECT_GE(note.start, 0.0) << style << " " << voices;
                }
            }
        }
    }
}

TEST(GenerateFull, EachRouteIsDeterministic) {
    for (const auto& c : route_cases()) {
        const auto request = style_request(c.style, c.voices, sample_melody_pitches(), c.placement, 7.0);
        auto answer = generate_full(request);
        ASSERT_TRUE(answer.ok()) << c.style << ": " << answer.error();
        EXPECT_EQ(answer->route, c.route) << c.style;
        EXPECT_EQ(answer->draws, c.draws) << c.style << " " << c.route;
        EXPECT_EQ(answer_text(request), answer_text(request)) << c.route;
        auto pipeline = plan_pipeline(request);
        ASSERT_TRUE(pipeline.ok());
        EXPECT_EQ(pipeline_response_to_json(*pipeline), pipeline_response_to_json(*plan_pipeline(request))) << c.route;
        EXPECT_EQ(pipeline->draws, answer->draws) << c.route;
    }
}

TEST(GenerateFull, ConcurrentRequestsMatchTheirSingleRuns) {
    std::vector<PlanPipelineRequest> requests;
    for (const auto& c : route_cases()) requests.push_back(style_request(c.style, c.voices, sample_melody_pitches(), c.placement, 99.0));
    requests.push_back(style_request("four-part-satb", 4, sample_melody_pitches(), "below", 99.0));
    std::vector<std::string> alone;
    for (const auto& r : requests) alone.push_back(answer_text(r));

    constexpr int kThreads = 8;
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Every thread runs every request, starting at a different one.
            for (std::size_t k = 0; k < requests.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t)) % requests.size();
                seen[t].push_back(std::to_string(i) + answer_text(requests[i]));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(t)) % requests.size();
            EXPECT_EQ(seen[t][k], std::to_string(i) + alone[i]) << "thread " << t << " request " << i;
        }
    }
}

// The pitch classes of the added voices sounding at time t.
std::vector<double> sounding_classes(const GenerateFullResponse& answer, double t) {
    std::vector<double> classes;
    for (const auto& voice : answer.output.voices) {
        for (const auto& note : voice.notes) {
            if (note.start <= t && t < note.start + note.duration) classes.push_back(std::fmod(note.pitch, 12.0));
        }
    }
    return classes;
}

TEST(GenerateFull, MinorCadenceLeadingToneOnBeatFourSoundsTheDominant) {
    // A minor, natural-minor scale as the interface sends it; E C B G# | A, the G# on beat 4.
    const std::vector<double> pitches = {69, 72, 76, 74, 72, 71, 69, 71, 76, 72, 71, 68, 69};
    const double leadingTone = 11.0;
    struct Case {
        std::string style;
        double voices;
        std::string placement;
    };
    std::vector<Case> cases;
    for (const char* style : {"basic-triads", "four-part-satb", "close-harmony", "smooth-pop-chords", "gospel-voicings"}) {
        cases.push_back({style, 3, "below"});
        cases.push_back({style, 2, "below"});
        cases.push_back({style, 3, "both"});
    }
    const std::vector<double> dominantClasses = {4, 8, 11, 2, 5};  // E G# B D F: V, V7, vii°, vii°7
    for (const auto& c : cases) {
        auto request = style_request(c.style, c.voices, pitches, c.placement);
        request.input.scalePitchClasses = {9, 11, 0, 2, 4, 5, 7};
        request.input.tonic = 9;
        request.input.isMinor = true;
        request.input.humanizeLevel = "off";  // the report reads what sounds at each melody onset
        const std::string name = c.style + " " + std::to_string(static_cast<int>(c.voices)) + " " + c.placement;
        auto answer = generate_full(request);
        ASSERT_TRUE(answer.ok()) << name << ": " << answer.error();
        const auto classes = sounding_classes(*answer, leadingTone);
        EXPECT_FALSE(classes.empty()) << name;
        for (double pc : classes) {
            EXPECT_NE(std::find(dominantClasses.begin(), dominantClasses.end(), pc), dominantClasses.end())
                << name << ": pitch class " << pc << " under the leading tone";
        }
        const SonorityReportResponse report = sonority_report_for_output(request, *answer);
        for (const auto& a : report.assessments) {
            if (a.position != 11.0) continue;
            ASSERT_TRUE(a.plannedChordRoot.has_value()) << name;
            EXPECT_TRUE(*a.plannedChordRoot == 4.0 || *a.plannedChordRoot == 8.0) << name << ": " << *a.plannedChordRoot;
            for (const auto& issue : a.issues) EXPECT_NE(issue.code, "planned_vs_sounding_mismatch") << name;
        }
    }
}

TEST(GenerateFull, ChordStyleRoutesEndWithTheTonicInTheBass) {
    // The sample melody ends on middle C over a tonic plan; each route's voices, before the style
    // passes, end with C lowest and no phrase-final chord with its fifth lowest.
    struct Case {
        std::string style;
        double voices;
    };
    const std::vector<Case> cases = {{"basic-triads", 3}, {"four-part-satb", 3}, {"basic-triads", 2},
                                     {"smooth-pop-chords", 2}, {"smooth-pop-chords", 3}, {"close-harmony", 2},
                                     {"gospel-voicings", 2}};
    for (const auto& c : cases) {
        const auto request = style_request(c.style, c.voices, sample_melody_pitches(), "below");
        const std::string name = c.style + " " + std::to_string(static_cast<int>(c.voices));
        auto pipeline = plan_pipeline(request);
        ASSERT_TRUE(pipeline.ok()) << name << ": " << pipeline.error();
        const GenerationOutput& out = pipeline->tier3Output;
        ASSERT_FALSE(out.chordStates.empty()) << name;
        ASSERT_EQ(numeral_root_and_quality(out.chordStates.back().chord, 0, false).root, 0.0) << name;
        double lowest = INFINITY;
        for (const auto& voice : out.voices) {
            if (!voice.notes.empty()) lowest = std::min(lowest, voice.notes.back().pitch);
        }
        EXPECT_EQ(std::fmod(lowest, 12.0), 0.0) << name << ": ends on " << lowest;
    }
}

TEST(GenerateFull, EmptyMelodyNeedsNoSeed) {
    auto request = style_request("basic-triads", 2, {}, "above");
    request.seed = std::nullopt;
    auto answer = generate_full(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(generate_response_to_json(*answer),
              R"({"output":{"voices":[],"qualityScore":100.0},"route":"empty-melody","draws":0.0})");
}

TEST(GenerateFull, RefusalsComeBackAsTheirTexts) {
    auto unseeded = style_request("basic-triads", 2, sample_melody_pitches());
    unseeded.seed = std::nullopt;
    EXPECT_EQ(generate_full(unseeded).error(),
              "plan_pipeline: unseeded generation is not wired yet (5c injects production entropy) \xE2\x80\x94 pass a seed");
    auto sequential = style_request("add-richness", 3, sample_melody_pitches());
    auto& vl = sequential.input.styleProfile.voiceLeading;
    vl.allowParallelPerfects = false;
    vl.useSequentialMultiVoice = true;
    EXPECT_EQ(generate_full(sequential).error(),
              "sequential-multi-voice route is dead code (no production profile enables it; plan \xC2\xA7" "2)");
    auto huge = style_request("basic-triads", 1e9, sample_melody_pitches());
    EXPECT_FALSE(generate_full(huge).ok());
}

TEST(GenerateFull, SpreadAndClosenessTexts) {
    struct Case {
        std::optional<double> spread;
        std::optional<Json> sharedCloseness;
        std::optional<Json> specificCloseness;
        const char* spreadText;
        const char* closenessText;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, "normal", "normal"},
        {0.35, Json(0.35), std::nullopt, "compact", "hug"},
        {0.36, Json(0.36), std::nullopt, "normal", "normal"},
        {0.65, Json(0.65), std::nullopt, "open", "roomy"},
        {std::nan(""), Json("hug"), std::nullopt, "normal", "normal"},
        {0.5, std::nullopt, Json(0.2), "normal", "hug"},
    };
    for (const auto& c : cases) {
        OracleInput input = style_request("basic-triads", 2, {60}).input;
        ResolvedAdvancedShapingIntent intent;
        intent.shared.spread = c.spread;
        if (c.sharedCloseness) intent.shared.extraFields["closeness"] = *c.sharedCloseness;
        if (c.specificCloseness) intent.presetSpecific = Json{{"closeness", *c.specificCloseness}};
        input.advancedShaping = intent;
        EXPECT_EQ(spread_text(input), c.spreadText);
        EXPECT_EQ(closeness_text(input), c.closenessText);
    }
}

}  // namespace
}  // namespace cantor::engine

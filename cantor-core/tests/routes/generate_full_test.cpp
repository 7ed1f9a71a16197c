#include "engine/routes/generate_full.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/records/generation_results.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "engine/routes/voice_sides_and_ranges.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

using testing::sample_melody_pitches;
using testing::shipped_max_voices;
using testing::shipped_style_ids;
using testing::style_request;

// A request for `melody` as written, its notes sounding together kept, in the key whose scale is `scale` (its
// tonic first), unhumanised so that what sounds at each onset can be read.
PlanPipelineRequest notes_request(const std::string& style, double voices, const char* placement,
                                  const std::vector<Note>& melody, const std::vector<double>& scale, bool minor = false) {
    std::vector<double> pitches;
    for (const Note& n : melody) pitches.push_back(n.pitch);
    PlanPipelineRequest request = style_request(style, voices, pitches, placement);
    request.input.melodyNotes = melody;
    request.input.scalePitchClasses = scale;
    request.input.tonic = scale.front();
    request.input.isMinor = minor;
    request.input.humanizeLevel = "off";
    return request;
}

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

TEST(GenerateFull, OneVoiceKeepsItsSideWhileTheMelodyMovesUnderItsHeldNote) {
    // Tune openings where the single voice holds a note over two or more melody notes and the melody
    // then falls under it: the search saw the melody only where the held note starts.
    struct Case {
        std::string name;
        std::vector<Note> melody;  // pitch, start, duration
        double tonic;
        bool minor;
        std::string meter;
        double seed;
    };
    const std::vector<double> gMajor = {7, 9, 11, 0, 2, 4, 6};
    const std::vector<Case> cases = {
        {"greensleeves",
         {{69, 2.5, 0.5}, {72, 3, 1}, {74, 4, 0.5}, {76, 4.5, 0.75}, {77, 5.25, 0.25}, {76, 5.5, 0.5}, {74, 6, 1},
          {71, 7, 0.5}, {67, 7.5, 0.75}, {69, 8.25, 0.25}},
         9, true, "6/8", 1766096741},
        {"minuet", {{74, 0, 1}, {67, 1, 0.5}, {69, 1.5, 0.5}, {71, 2, 0.5}, {72, 2.5, 0.5}, {74, 3, 1}}, 7, false, "3/4",
         908525673},
    };
    for (const auto& c : cases) {
        std::vector<double> pitches;
        for (const auto& note : c.melody) pitches.push_back(note.pitch);
        auto request = style_request("add-richness", 1, pitches, "below", c.seed);
        request.input.melodyNotes = c.melody;
        request.input.tonic = c.tonic;
        request.input.isMinor = c.minor;
        request.input.scalePitchClasses = c.minor ? std::vector<double>{9, 11, 0, 2, 4, 5, 7} : gMajor;
        request.input.meter = c.meter;
        request.input.skeletonMode = "rhythmic";  // a chord a slot, held over the melody's quicker notes
        request.input.humanizeLevel = "off";
        request.phrases.clear();
        auto answer = generate_full(request);
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        ASSERT_EQ(answer->output.voices.size(), 1u) << c.name;
        for (const auto& note : answer->output.voices[0].notes) {
            for (const auto& m : c.melody) {
                if (m.start > note.start && m.start < note.start + note.duration) {
                    EXPECT_LE(note.pitch, m.pitch) << c.name << ": the voice's " << note.pitch << " from beat " << note.start
                                                   << " over the melody's " << m.pitch << " at " << m.start;
                }
            }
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
              "the request has no seed; add \"seed\" with any whole number: the same seed gives the same arrangement "
              "again");
    auto sequential = style_request("add-richness", 3, sample_melody_pitches());
    auto& vl = sequential.input.styleProfile.voiceLeading;
    vl.allowParallelPerfects = false;
    vl.useSequentialMultiVoice = true;
    EXPECT_EQ(generate_full(sequential).error(),
              "input.styleProfile.voiceLeading.useSequentialMultiVoice is true; the engine has no sequential "
              "multi-voice route: leave it out or set it to false");
    auto huge = style_request("basic-triads", 1e9, sample_melody_pitches());
    EXPECT_FALSE(generate_full(huge).ok());
}

// The rhythmic skeleton plans its cadences at the phrase positions: one past the melody's end
// (or a resolution chord a sparse harmonic rhythm pushes there) would add chords and notes where no
// melody sounds. Humanising is off, so every note must end by the melody's last beat.
TEST(GenerateFull, NoNoteSoundsPastTheMelodysEnd) {
    struct Case {
        const char* behaviour;
        const char* style;
        double voices;
        std::vector<double> melody;
        std::vector<PhraseBoundary> phrases;
        std::optional<double> coverage;  // below 0.55 the skeleton holds a chord for four beats
    };
    const std::vector<Case> cases = {
        {"one note and a phrase at beat 1999", "add-richness", 2, {60}, {{0, 1999, "strong"}}, std::nullopt},
        {"the same in three voices", "add-richness", 3, {60}, {{0, 1999, "strong"}}, std::nullopt},
        {"a phrase past the end in another style", "pedal-bass", 2, {60, 62, 64, 65}, {{3, 1500, "strong"}},
         std::nullopt},
        {"a cadence resolving four beats after the last phrase note", "basic-triads", 2, sample_melody_pitches(),
         {{7, 7, "strong"}, {15, 15, "strong"}}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        PlanPipelineRequest request = style_request(c.style, c.voices, c.melody, "below");
        request.input.skeletonMode = "rhythmic";
        request.input.humanizeLevel = "off";
        request.phrases = c.phrases;
        if (c.coverage) {
            request.input.advancedShaping = ResolvedAdvancedShapingIntent{};
            request.input.advancedShaping->shared.activity = SharedActivityIntent{};
            request.input.advancedShaping->shared.activity->coverageDensity = *c.coverage;
        }
        const Note& last = request.input.melodyNotes.back();
        const double end = last.start + last.duration;
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer.ok()) << answer.error();
        ASSERT_FALSE(answer->output.voices.empty());
        for (const auto& voice : answer->output.voices) {
            for (const auto& note : voice.notes) EXPECT_LE(note.start + note.duration, end) << voice.id;
        }
        const auto pipeline = plan_pipeline_full(request);
        ASSERT_TRUE(pipeline.ok()) << pipeline.error();
        for (const auto& chord : pipeline->tier3Output.chordStates) EXPECT_LE(chord.position, end);
        for (const auto& voice : pipeline->tier3Output.voices) {
            for (const auto& note : voice.notes) EXPECT_LE(note.start + note.duration, end);
        }
    }
}

// The shell-fill route writes three voices whatever the count: the answer says so, and an answer
// with every voice asked for carries no notice and no "notice" key.
TEST(GenerateFull, AnAnswerWithFewerVoicesThanAskedSaysHowManyAndWhy) {
    const std::string why = ": this style voices its chords as two outer voices and one inner voice, three voices at most";
    struct Case {
        const char* style;
        double voices;
        std::vector<double> melody;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases = {
        {"basic-triads", 6, sample_melody_pitches(), "3 of the 6 voices asked for were written" + why},
        {"four-part-satb", 4, sample_melody_pitches(), "3 of the 4 voices asked for were written" + why},
        {"basic-triads", 3, sample_melody_pitches(), std::nullopt},
        {"close-harmony", 6, sample_melody_pitches(), std::nullopt},
        {"basic-triads", 6, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.voices));
        const auto answer = generate_full(style_request(c.style, c.voices, c.melody, "both"));
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->notice, c.notice);
        const std::string text = generate_response_to_json(*answer);
        if (c.notice) {
            EXPECT_NE(text.find(",\"notice\":\"" + *c.notice + "\"}"), std::string::npos) << text.substr(text.size() - 200);
        } else {
            EXPECT_EQ(text.find("\"notice\""), std::string::npos);
        }
    }
}

// A voice that found no notes is left out of the answer, its side with it, and the notice says how many were
// written and why, beside the shell-fill route's three voices at most.
TEST(GenerateFull, AVoiceWithoutNotesIsLeftOutAndTheNoticeSaysSo) {
    std::vector<Voice> voices = {{"harmony-1", {{60, 0, 1}}}, {"harmony-2", {}}, {"harmony-3", {{48, 0, 1}}}};
    std::vector<Side> sides = {Side::Above, Side::Below, Side::Below};
    EXPECT_EQ(leave_out_voices_without_notes(voices, sides), 1u);
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[1].id, "harmony-3");
    EXPECT_EQ(sides, (std::vector<Side>{Side::Above, Side::Below}));

    OracleInput input;
    input.melodyNotes = {{60, 0, 1}};
    struct Case {
        double asked;
        std::string route;
        std::size_t written, without_notes;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases = {
        {3, "shell-fill", 2, 1,
         "2 of the 3 voices asked for were written: around this melody the style found no notes for one more voice"},
        {5, "shell-fill", 2, 1,
         "2 of the 5 voices asked for were written: this style voices its chords as two outer voices and one inner "
         "voice, three voices at most, and around this melody the style found no notes for one more voice"},
        {3, "hybrid-multi-voice", 1, 2,
         "1 of the 3 voices asked for was written: around this melody the style found no notes for 2 more voices"},
        {3, "shell-fill", 3, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        input.voiceCount = c.asked;
        EXPECT_EQ(voice_count_notice(input, c.route, c.written, c.without_notes), c.notice) << c.route << " " << c.asked;
    }
}

// The notice a low melody gives: only where a voice placed below sounds over a melody note under F3, with
// the reason that applies there. The chord leaves the voices placed below fewer tones between 24 and the
// melody than there are such voices sounding; or the one tone left is the chord's fifth; or else, and always
// for lines in a register of their own, the floor left no room. A voice sounding two overlapping notes there
// (humanisation) is one voice, heard on the later one. One voice placed below is named as one; no chord tone
// and no room are said in one clause. Over a note the melody's line leaves out (a drone under it) a voice keeps
// its own line: only a chord that leaves no tone under that note is said.
TEST(GenerateFull, ALowMelodyNoticeSaysWhyTheVoicesPlacedBelowSoundOverIt) {
    const auto no_tone = [](const std::string& who) {
        return "Where the melody goes too low to leave a chord tone under it, " + who + " above it instead";
    };
    const auto fifth = [](const std::string& who) {
        return "Where the only chord tone under a low melody note is the chord's fifth, " + who +
               " above it rather than stand the chord on its fifth";
    };
    const auto no_room = [](const std::string& who) {
        return "Where the melody goes too low to leave room for a voice under it, " + who + " above it instead";
    };
    const std::string one = "the voice placed below sounds", two = "the voices placed below sound";
    const std::vector<double> c_major = {0, 4, 7}, g_major = {7, 11, 2};
    const std::uint16_t d = 1u << 2;
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, std::nullopt, std::nullopt};
    };
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<std::vector<Note>> below;  // one list of notes a voice placed below
        std::vector<double> chord;
        std::optional<std::string> notice;
        std::uint16_t fifth = 0;
        bool own_register = false;
    };
    const std::vector<Case> cases = {
        {"no G-major tone between 24 and D1: the voice over it says why", {note(26, 0, 1)}, {{note(35, 0, 1)}}, g_major,
         no_tone(one)},
        {"C1 is a C-major tone: a voice over D1 all the same found no room", {note(26, 0, 1)}, {{note(28, 0, 1)}},
         c_major, no_room(one)},
        {"two voices over D1, where C major leaves one tone under it", {note(26, 0, 1)},
         {{note(35, 0, 1)}, {note(28, 0, 1)}}, c_major, no_tone(two)},
        {"two overlapping notes of one voice are one voice", {note(26, 0, 1)}, {{note(28, 0, 1.02), note(31, 0.01, 1)}},
         c_major, no_room(one)},
        {"the tail of a note before gives way to the note struck under the melody", {note(26, 0, 1)},
         {{note(35, -1, 1.02), note(24, 0.01, 1)}}, g_major, std::nullopt},
        {"every voice under the melody: nothing to say", {note(26, 0, 1)}, {{note(24, 0, 1)}}, g_major, std::nullopt},
        {"a melody at F3 with no chord named is not low", {note(53, 0, 1)}, {{note(57, 0, 1)}, {note(48, 0, 1)}}, {},
         std::nullopt},
        {"D1 is the only G-major tone under G1 and the chord's fifth", {note(31, 0, 1)}, {{note(35, 0, 1)}}, g_major,
         fifth(one), d},
        {"no chord named under C1", {note(24, 0, 1)}, {{note(31, 0, 1)}}, {}, no_room(one)},
        {"a counter-melody over D1 keeps its own register", {note(26, 0, 1)}, {{note(35, 0, 1)}}, g_major,
         no_room(one), 0, true},
        {"a voice between a drone on C2 and the line keeps its own line", {note(36, 0, 1), note(60, 0, 1)},
         {{note(55, 0, 1)}}, c_major, std::nullopt},
        {"a voice between a drone on D1 and the line, with no G-major tone under the drone", {note(26, 0, 1), note(55, 0, 1)},
         {{note(43, 0, 1)}}, g_major, no_tone(one)},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices;
        for (const auto& notes : c.below) voices.push_back({"v", notes});
        const std::vector<Side> sides(voices.size(), Side::Below);
        const auto got = low_melody_notice(c.melody, voices, sides, std::vector<std::vector<double>>(c.melody.size(), c.chord),
                                           std::vector<std::uint16_t>(c.melody.size(), c.fifth), c.own_register);
        EXPECT_EQ(got, c.notice) << c.name;
    }
    // Each reason once, in a fixed order, joined as the answer's notices are: one sentence, the second going on
    // in lower case; no chord tone and no room said once.
    const std::vector<Note> melody = {note(31, 0, 1), note(26, 1, 1), note(31, 2, 1), note(26, 3, 1), note(24, 4, 1)};
    const std::vector<Voice> voices = {
        {"v", {note(35, 0, 1), note(35, 1, 1), note(35, 2, 1), note(35, 3, 1), note(31, 4, 1)}}};
    std::vector<std::vector<double>> chords(5, g_major);
    chords.back() = {};
    const auto got = low_melody_notice(melody, voices, {Side::Below}, chords, std::vector<std::uint16_t>(5, d));
    EXPECT_EQ(got, "Where the melody goes too low to leave a chord tone or room for a voice under it, the voice placed "
                   "below sounds above it instead; where the only chord tone under a low melody note is the chord's "
                   "fifth, the voice placed below sounds above it rather than stand the chord on its fifth");
    EXPECT_EQ(joined_notices("3 of the 6 voices asked for were written", no_room(two)),
              "3 of the 6 voices asked for were written; where the melody goes too low to leave room for a voice under "
              "it, the voices placed below sound above it instead");
    EXPECT_EQ(joined_notices(std::nullopt, no_room(one)), no_room(one));
}

// Where the melody sounds two notes at once, as a fiddler's double stop, a note held under the line or a note
// dragged onto the next one's time, every added voice is one line there; none strikes a semitone, in any
// octave, against a melody note sounding where it starts; and a voice placed below sounds under every melody
// note there, one placed above over every one, or the answer's notice says where they give way. The answer
// names a chord at every melody note.
TEST(GenerateFull, TwoMelodyNotesAtOnceAreHarmonisedAsOneMelody) {
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, 0.8, std::nullopt};
    };
    struct Line {
        const char* name;
        std::vector<Note> melody;
        std::vector<double> scale;  // tonic first
        bool minor;
    };
    // A dragged note: the sample melody's fifth note moved onto the sixth one's time.
    std::vector<Note> dragged = testing::melody_of(sample_melody_pitches());
    dragged[4].start = dragged[5].start;
    std::stable_sort(dragged.begin(), dragged.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    const std::vector<Line> lines = {
        {"a cellist's cadence on the double stop B-flat1 + D2",
         {note(41, 0, 1), note(38, 1, 1), note(39, 2, 1), note(36, 3, 1), note(38, 4, 1), note(34, 5, 1),
          note(36, 6, 1), note(33, 7, 1), note(34, 8, 2), note(38, 8, 2)},
         {10, 0, 2, 3, 5, 7, 9}, false},
        {"E1 held 16 beats under a line from E2 up to F-sharp3 and back",
         {note(28, 0, 16), note(40, 0, 2), note(43, 2, 2), note(47, 4, 2), note(50, 6, 2), note(54, 8, 2),
          note(50, 10, 2), note(47, 12, 2), note(40, 14, 2)},
         {4, 6, 7, 9, 11, 0, 2}, true},
        {"a note dragged onto the next one's time", dragged, {0, 2, 4, 5, 7, 9, 11}, false},
    };
    const auto sounding = [](const std::vector<Note>& notes, double t) {
        std::vector<double> pitches;
        for (const Note& n : notes) {
            if (n.start - 1e-6 <= t && t < n.start + n.duration - 1e-6) pitches.push_back(n.pitch);
        }
        return pitches;
    };
    const auto semitone = [](double a, double b) {
        const long long d = std::llabs(std::llround(a) - std::llround(b)) % 12;
        return d == 1 || d == 11;
    };
    for (const Line& line : lines) {
        for (const std::string& style : shipped_style_ids()) {
            const double most = std::min(3.0, shipped_max_voices(style));
            for (const double voices : {1.0, most}) {
                for (const char* placement : {"below", "above", "both"}) {
                    if (voices == 1.0 && std::string(placement) == "both") continue;
                    const std::string name = std::string(line.name) + ", " + style + " " +
                                             std::to_string(static_cast<int>(voices)) + " " + placement;
                    PlanPipelineRequest request = notes_request(style, voices, placement, line.melody, line.scale, line.minor);
                    request.phrases = {PhraseBoundary{static_cast<double>(line.melody.size() - 1),
                                                      line.melody.back().start, "strong"}};
                    const auto answer = generate_full(request);
                    ASSERT_TRUE(answer.ok()) << name << ": " << answer.error();
                    const CompactOutput& out = answer->output;
                    ASSERT_TRUE(out.chordRoots.has_value()) << name;
                    EXPECT_EQ(out.chordRoots->size(), line.melody.size()) << name;
                    const std::vector<Side> sides = placed_sides_of_voices(request.input, out.voices.size());
                    bool off_side = false;
                    for (const Note& m : line.melody) {
                        const std::vector<double> heard = sounding(line.melody, m.start);
                        if (heard.size() < 2) continue;
                        const double lowest = *std::min_element(heard.begin(), heard.end());
                        const double highest = *std::max_element(heard.begin(), heard.end());
                        for (std::size_t v = 0; v < out.voices.size(); ++v) {
                            const std::vector<double> at = sounding(out.voices[v].notes, m.start);
                            EXPECT_LE(at.size(), 1u) << name << ": voice " << v << " at beat " << m.start;
                            for (const double p : at) {
                                off_side = off_side || (sides[v] == Side::Below && p > lowest) ||
                                           (sides[v] == Side::Above && p < highest);
                            }
                        }
                    }
                    EXPECT_TRUE(!off_side || answer->notice.has_value()) << name << ": a voice off its side, unsaid";
                    // The drone holds its own pitch.
                    if (style == "pedal-bass") continue;
                    for (std::size_t v = 0; v < out.voices.size(); ++v) {
                        for (const Note& n : out.voices[v].notes) {
                            const std::vector<double> heard = sounding(line.melody, n.start);
                            if (heard.size() < 2) continue;
                            for (const double m : heard) {
                                EXPECT_FALSE(semitone(n.pitch, m)) << name << ": voice " << v << " strikes " << n.pitch
                                                                   << " against the melody's " << m << " at beat "
                                                                   << n.start;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A note entering while a higher melody note still sounds is beside the line, as a double stop's lower note is:
// G3 coming in half-way through the held B4 of a tune of our own in G and held four beats, as a left hand or a
// drone drawn in comes in. With one to three voices below and above, in every style, the answer plans the
// line's chords (the drone takes those of the note it enters under), no voice goes more than a fifth under its
// lowest note over the line alone, and none strikes a note at the drone's entry where the line's answer holds
// one on, but to leave a semitone against the drone.
TEST(GenerateFull, ADroneEnteringUnderAHeldNoteIsBesideTheLine) {
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, 0.8, std::nullopt};
    };
    const std::vector<Note> line = {note(67, 0, 1), note(69, 1, 1), note(71, 2, 2), note(72, 4, 1), note(71, 5, 1),
                                    note(69, 6, 1), note(67, 7, 1), note(74, 8, 1), note(72, 9, 1), note(71, 10, 1),
                                    note(69, 11, 1), note(67, 12, 4)};
    std::vector<Note> with_drone = line;
    const double entry = 3;
    with_drone.push_back(note(55, entry, 4));
    const auto request_for = [](const std::string& style, double voices, const char* placement,
                                const std::vector<Note>& melody) {
        PlanPipelineRequest request = notes_request(style, voices, placement, melody, {7, 9, 11, 0, 2, 4, 6});
        request.phrases = {PhraseBoundary{6, 7, "weak"}, PhraseBoundary{11, 12, "strong"}};
        return request;
    };
    const auto lowest = [](const std::vector<Voice>& voices) {
        double least = INFINITY;
        for (const Voice& voice : voices) {
            for (const Note& n : voice.notes) least = std::min(least, n.pitch);
        }
        return least;
    };
    const auto note_at = [](const Voice& voice, double t, bool ending) -> const Note* {
        for (const Note& n : voice.notes) {
            if (std::fabs((ending ? n.start + n.duration : n.start) - t) < 1e-6) return &n;
        }
        return nullptr;
    };
    for (const std::string& style : shipped_style_ids()) {
        for (double voices = 1; voices <= std::min(3.0, shipped_max_voices(style)); ++voices) {
            for (const char* placement : {"below", "above"}) {
                const std::string name = style + " " + std::to_string(static_cast<int>(voices)) + " " + placement;
                const auto alone = generate_full(request_for(style, voices, placement, line));
                const auto answer = generate_full(request_for(style, voices, placement, with_drone));
                ASSERT_TRUE(alone.ok() && answer.ok()) << name;
                ASSERT_TRUE(alone->output.chordRoots && answer->output.chordRoots) << name;
                std::vector<double> roots = *alone->output.chordRoots;
                roots.push_back(roots[2]);
                EXPECT_EQ(*answer->output.chordRoots, roots) << name;
                EXPECT_GE(lowest(answer->output.voices), lowest(alone->output.voices) - 7) << name;
                ASSERT_EQ(answer->output.voices.size(), alone->output.voices.size()) << name;
                for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
                    if (!note_at(answer->output.voices[v], entry, false) || note_at(alone->output.voices[v], entry, false))
                        continue;
                    const Note* left = note_at(answer->output.voices[v], entry, true);
                    const int apart = left ? (static_cast<int>(left->pitch) - 55 + 120) % 12 : 0;
                    EXPECT_TRUE(apart == 1 || apart == 11) << name << ": voice " << v << " strikes a note as the drone enters";
                }
            }
        }
    }
}

// A double stop whose lower note starts a few ticks after the upper one (dragged with snap off: the whole note
// later; played in on a keyboard: it ends with the upper one) is one onset of the melody's line: the answer is the
// one to the double stops struck together (listed as the interface lists them, the lower first, or the other way
// round), with no voice sounding two notes at once and no note shorter than 1/32 beat. Past the window in which the MIDI import reads two notes as starting together (0.03 seconds: 0.06
// beat at 120 BPM) the two are onsets of their own, and each voice is still one line.
TEST(GenerateFull, ADoubleStopRolledByAFewTicksIsOneOnsetOfTheLine) {
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, 0.8, std::nullopt};
    };
    // A reel's strain of our own in D, its double stops a third or a sixth under the tune.
    const std::vector<Note> together = {
        note(69, 0, 1), note(66, 0, 1),  note(71, 1, 0.5), note(69, 1.5, 0.5), note(74, 2, 1), note(66, 2, 1),
        note(73, 3, 1), note(71, 4, 1),  note(67, 4, 1),   note(69, 5, 1),     note(66, 6, 2), note(62, 6, 2),
        note(64, 8, 1), note(67, 9, 1),  note(64, 9, 1),   note(66, 10, 1),    note(64, 11, 1), note(74, 12, 2),
        note(66, 12, 2)};
    // In time order; notes starting together stay as listed (the upper first), or, as the interface lists them,
    // go from low to high.
    const auto sorted = [](std::vector<Note> notes, bool low_first = false) {
        std::stable_sort(notes.begin(), notes.end(), [&](const Note& a, const Note& b) {
            return a.start < b.start || (low_first && a.start == b.start && a.pitch < b.pitch);
        });
        return notes;
    };
    // Each double stop's lower note `late` beats late, the whole note moved or its end kept.
    const auto rolled = [&](double late, bool keep_end) {
        std::vector<Note> notes = together;
        for (std::size_t i = 1; i < notes.size(); ++i) {
            if (notes[i].start != notes[i - 1].start) continue;
            notes[i].start += late;
            if (keep_end) notes[i].duration -= late;
        }
        return sorted(notes);
    };
    const auto one_line = [](const Voice& voice) {
        for (std::size_t n = 1; n < voice.notes.size(); ++n) {
            const Note& was = voice.notes[n - 1];
            if (was.start + was.duration > voice.notes[n].start + 1e-6) return false;
        }
        return true;
    };
    const auto shortest = [](const std::vector<Voice>& voices) {
        double least = INFINITY;
        for (const Voice& voice : voices) {
            for (const Note& n : voice.notes) least = std::min(least, n.duration);
        }
        return least;
    };
    const auto request_for = [&](const std::string& style, double voices, const char* placement,
                                 const std::vector<Note>& melody) {
        PlanPipelineRequest request = notes_request(style, voices, placement, melody, {2, 4, 6, 7, 9, 11, 1});
        request.phrases = {PhraseBoundary{static_cast<double>(melody.size() - 1), melody.back().start, "strong"}};
        return request;
    };
    const double tick = 1.0 / 480;
    struct Roll {
        const char* name;
        double late;
        bool one_onset;
    };
    const std::vector<Roll> rolls = {{"no time, the upper listed first", 0, true},
                                     {"a tick", tick, true},         {"1/240 beat", 1.0 / 240, true},
                                     {"1/120 beat", 1.0 / 120, true}, {"just inside 0.03 s", 0.059, true},
                                     {"just past 0.03 s", 0.061, false}};
    for (const std::string& style : shipped_style_ids()) {
        const double most = std::min(3.0, shipped_max_voices(style));
        for (const double voices : {1.0, most}) {
            for (const char* placement : {"below", "above", "both"}) {
                if (voices == 1.0 && std::string(placement) == "both") continue;
                const auto unrolled = generate_full(request_for(style, voices, placement, sorted(together, true)));
                ASSERT_TRUE(unrolled.ok()) << style << ": " << unrolled.error();
                const std::string expected = generate_response_to_json(*unrolled);
                for (const Roll& roll : rolls) {
                    for (const bool keep_end : {false, true}) {
                        const std::string name = style + " " + std::to_string(static_cast<int>(voices)) + " " +
                                                 placement + ", lower notes " + roll.name + " late" +
                                                 (keep_end ? ", ending with the upper" : "");
                        const auto answer = generate_full(request_for(style, voices, placement, rolled(roll.late, keep_end)));
                        ASSERT_TRUE(answer.ok()) << name << ": " << answer.error();
                        if (roll.one_onset) EXPECT_EQ(generate_response_to_json(*answer), expected) << name;
                        for (const Voice& voice : answer->output.voices) EXPECT_TRUE(one_line(voice)) << name;
                        if (shortest(unrolled->output.voices) >= 1.0 / 32)
                            EXPECT_GE(shortest(answer->output.voices), 1.0 / 32) << name;
                    }
                }
            }
        }
    }
}

// Where two melody notes sound at once the notice says so of a voice placed below over the lower one, low or
// not (a voice keeps its line between a low note and the line as it does over a high one), or a voice placed
// above under the upper one.
TEST(GenerateFull, TheNoticeSaysWhereAVoiceSoundsBetweenTwoMelodyNotes) {
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, std::nullopt, std::nullopt};
    };
    const std::string below = "Where the melody sounds two notes at once, a voice placed below sounds over the lower one";
    const std::string above = "Where the melody sounds two notes at once, a voice placed above sounds under the upper one";
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<Note> voice;
        Side side;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases = {
        {"a voice placed below between a double stop's notes", {note(62, 0, 1), note(69, 0, 1)}, {note(66, 0, 1)},
         Side::Below, below},
        {"a voice placed above between them", {note(62, 0, 1), note(69, 0, 1)}, {note(66, 0, 1)}, Side::Above, above},
        {"a voice placed below under both", {note(62, 0, 1), note(69, 0, 1)}, {note(57, 0, 1)}, Side::Below,
         std::nullopt},
        {"over a drone held from before, at the line's next onset", {note(45, 0, 4), note(57, 0, 2), note(59, 2, 2)},
         {note(43, 0, 2), note(50, 2, 2)}, Side::Below, below},
        {"over a low note struck there", {note(45, 0, 2), note(57, 0, 2)}, {note(50, 0, 2)}, Side::Below, below},
        {"one line: nothing to say", {note(62, 0, 1), note(69, 1, 1)}, {note(66, 0, 1), note(71, 1, 1)}, Side::Below,
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(two_notes_notice(c.melody, {{"v", c.voice}}, {c.side}), c.notice) << c.name;
    }
    EXPECT_EQ(two_notes_notice({note(62, 0, 1), note(69, 0, 1)}, {{"a", {note(66, 0, 1)}}, {"b", {note(64, 0, 1)}}},
                               {Side::Above, Side::Below}),
              below + "; where the melody sounds two notes at once, a voice placed above sounds under the upper one");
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

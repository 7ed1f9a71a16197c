#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "engine/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

struct Fixture {
    std::vector<double> melody;
    std::vector<double> voice;
    std::string style = "counterpoint";
    std::string side = "below";
    std::size_t count = 1;
    std::vector<double> scale = kCMajor;
};

std::vector<double> run(const Fixture& f) {
    std::vector<Note> melody;
    for (std::size_t i = 0; i < f.melody.size(); ++i) melody.push_back(note(f.melody[i], static_cast<double>(i)));
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, f.style);
    cantor::engine::testing::set_side(ctx, f.side);
    ctx.melody = &melody;
    ctx.scale = &f.scale;
    ctx.tonic = 0;
    ctx.labels = std::vector<SlotLabel>{SlotLabel{"I", 0}};
    ctx.lower = 48;
    ctx.upper = 71;
    std::vector<Voice> voices = voices_at({f.voice});
    const std::vector<Voice> before = voices;
    counterpoint_1v_below_answer_reuse_cleanup(voices, f.count, ctx);
    std::vector<double> out;
    for (std::size_t i = 0; i < voices[0].notes.size(); ++i) {
        Note moved = voices[0].notes[i];
        out.push_back(moved.pitch);
        moved.pitch = before[0].notes[i].pitch;
        EXPECT_EQ(moved, before[0].notes[i]) << "only the pitch changes";
    }
    return out;
}

// Melody 72 returns at note 2 and the voice answers it with E again, a minor sixth below.
Fixture reused_sixth() { return Fixture{{72, 74, 72}, {64, 65, 64}}; }

TEST(AnswerReuseCleanup, MovesReusedAnswersAndLeavesTheRest) {
    struct Case {
        const char* name;
        Fixture fixture;
        std::vector<double> expected;
    };
    Fixture other_style = reused_sixth();
    other_style.style = "pedal-bass";
    Fixture above = reused_sixth();
    above.side = "above";
    Fixture two_voices = reused_sixth();
    two_voices.count = 2;
    Fixture no_scale = reused_sixth();
    no_scale.scale.clear();
    const std::vector<Case> cases{
        {"an answer reused once a sixth below moves to the root an octave down", reused_sixth(), {64, 65, 60}},
        {"an answer reused once an octave below is left alone", Fixture{{72, 74, 72}, {60, 62, 60}}, {60, 62, 60}},
        {"an answer reused twice is examined at any interval", Fixture{{72, 74, 72, 74, 72}, {60, 62, 60, 62, 60}},
         {60, 62, 60, 62, 55}},
        {"a new answer to a returning melody pitch stays", Fixture{{72, 74, 72}, {64, 65, 60}}, {64, 65, 60}},
        {"the first note never changes, a later one on the melody does", Fixture{{72, 72}, {72, 72}}, {72, 67}},
        // Notes 2 and 3 match only note 0 once note 1 has moved, and measure from the moved pitch.
        {"each change is seen by the notes after it", Fixture{{72, 72, 72, 72}, {64, 64, 64, 64}}, {64, 60, 60, 55}},
        {"another style is left alone", other_style, {64, 65, 64}},
        {"side above is left alone", above, {64, 65, 64}},
        {"two voices are left alone", two_voices, {64, 65, 64}},
        {"an empty scale is left alone", no_scale, {64, 65, 64}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.fixture), c.expected) << c.name;
}

TEST(AnswerReuseCleanup, ACountWithoutAVoiceIsABrokenInvariant) {
    const std::string style = "counterpoint", side = "below";
    const std::vector<Note> melody{note(72, 0)};
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.melody = &melody;
    ctx.scale = &kCMajor;
    std::vector<Voice> voices;
    EXPECT_THROW(counterpoint_1v_below_answer_reuse_cleanup(voices, 1, ctx), EngineInvariantError);
}

// Note 2 of reused_sixth(): E under melody C on beat 3 (strict), once answered the same way.
AnswerReuseNote reused_note() {
    AnswerReuseNote n;
    n.melody = 72;
    n.current = 64;
    n.previous = 65;
    n.floor = 48;
    n.upper_bound = 71;
    n.match_pitches = {64};
    n.chord = AnswerReuseChord{0, {0, 4, 7}, "major"};
    n.strict = true;
    n.scale = kCMajor;
    n.scale_classes = kCMajor;
    n.minor_key = false;
    return n;
}

TEST(AnswerReuseCost, InadmissiblePitchesCostInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x;
    };
    for (const Case& c : std::vector<Case>{{"at the melody", 72},
                                           {"above the upper bound", 72.5},
                                           {"a leap of a minor sixth from the previous note", 57},
                                           {"out of the scale", 63}}) {
        EXPECT_EQ(answer_reuse_cost(reused_note(), c.x), inf) << c.name;
    }
    AnswerReuseNote n = reused_note();
    n.floor = 62;
    EXPECT_EQ(answer_reuse_cost(n, 60), inf) << "below the floor";
    n.upper_bound = 63;
    EXPECT_EQ(answer_reuse_cost(n, 64), inf) << "above a lower upper bound";
}

TEST(AnswerReuseCost, WeighsReuseIntervalChordAndPolicy) {
    AnswerReuseNote n = reused_note();
    // E: chord tone -12, a minor sixth below +28, the same interval +42, the earlier match +120, and
    // the strict policy's +6 for an imperfect consonance on a chord tone, times -6.
    EXPECT_DOUBLE_EQ(answer_reuse_cost(n, 64), 142.0);
    // C an octave below: 0.7*4, chord tone -12, eleven to eighteen below -18; the policy gives 0.
    EXPECT_DOUBLE_EQ(answer_reuse_cost(n, 60), 2.8 - 12.0 - 18.0);
    // Without the match and with a next note a major sixth away: 64 pays the leap, no reuse.
    n.match_pitches.clear();
    n.next = 55;
    EXPECT_DOUBLE_EQ(answer_reuse_cost(n, 64), -12.0 + 28.0 + 42.0 + 200.0 + 28.0 - 36.0);
    // Off the strong beats the policy gives +3 only.
    n.strict = false;
    EXPECT_DOUBLE_EQ(answer_reuse_cost(n, 64), -12.0 + 28.0 + 42.0 + 200.0 + 28.0 - 18.0);
}

TEST(AnswerReuseCost, MinorKeyNeedsTheTonicAndTheMinorThirdAlone) {
    struct Case {
        const char* name;
        std::optional<double> tonic;
        std::vector<double> scale;
        std::optional<bool> expected;
    };
    const std::vector<Case> cases{
        {"no tonic", std::nullopt, kCMajor, std::nullopt},
        {"C major", 0, kCMajor, false},
        {"A minor", 9, kCMajor, true},
        {"both thirds", 0, {0, 3, 4, 7}, false},
        {"tonic 14 reads as D, whose minor third F is in C major", 14, kCMajor, true},
    };
    for (const Case& c : cases) EXPECT_EQ(scale_is_minor(c.tonic, c.scale), c.expected) << c.name;
}

TEST(AnswerReuseCost, CandidatesWithAReuseFindingAreDropped) {
    // vi under melody A in C major. E restates the minor chord under a major key; F a third below
    // hugs the melody while the vertical reads as another chord; D keeps the root and is kept.
    AnswerReuseNote n = reused_note();
    n.melody = 69;
    n.chord = AnswerReuseChord{9, {9, 0, 4}, "minor"};
    n.strict = false;
    EXPECT_EQ(clean_answer_candidates(n, {64, 62, 65}), std::vector<double>{62});
    EXPECT_FALSE(has_no_reuse_finding(evaluate_answer_candidate(n, 64)));
    EXPECT_TRUE(has_no_reuse_finding(evaluate_answer_candidate(n, 62)));
}

}  // namespace

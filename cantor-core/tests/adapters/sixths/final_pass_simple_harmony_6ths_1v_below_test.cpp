/*
 * Checks the pass that keeps a single voice a sixth under the melody, from its parts up to the
 * full chain. Costs and candidate lists are tested first, then the scores that compare whole runs
 * of notes, then the greedy repair and the complete pass. The scores are arrays whose places are
 * checked one by one, so their order matters to these tests.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// The scale stays unset, which leaves pitches unrestricted; a test that needs a scale or another
// floor changes its own copy.
SixthBelowSettings open_settings() {
    SixthBelowSettings s;
    s.floor = 28;
    s.ceiling = 84;
    s.motion.motion_span = 11;
    s.motion.similar_motion_bonus = 54;
    s.motion.contrary_motion_penalty = 210;
    s.motion.oblique_motion_penalty = 136;
    s.motion.wide_similar_motion_penalty = 96;
    return s;
}

TEST(SixthsBelowCosts, CandidateAndLeapCosts) {
    const SixthBelowSettings s = open_settings();
    struct Case {
        const char* name;
        double p, reference, melody;
        bool relaxed;
        double expected;
    };
    // Each case passes the pitch itself as the reference, so no distance from it enters the sum.
    // Relaxing replaces the 2200 of a major third by 120 + 32, but leaves a tritone or whole tone
    // at 2200.
    const std::vector<Case> cases = {
        {"a minor sixth under the melody", 52, 52, 60, false, -14 - 18},
        {"a major third, relaxed", 56, 56, 60, true, 120 + 32 - 18},
        {"a major third, strict", 56, 56, 60, false, 2200 - 18},
        {"a tritone stays harsh when relaxed", 54, 54, 60, true, 2200 - 18},
        {"a whole tone stays harsh when relaxed", 58, 58, 60, true, 2200 - 18},
        {"under 40", 39, 39, 47, false, -14 + 260 + 36},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sixth_below_candidate_cost(s, c.p, c.reference, c.melody, std::nullopt, c.relaxed), c.expected)
            << c.name;
    // The cost jumps between 9 and 10 semitones, from 0.9 per semitone to 248.
    const std::vector<std::pair<double, double>> leaps = {{9, 8.1}, {10, 248}, {12, 1290}, {24, 2320}};
    for (const auto& [l, cost] : leaps) EXPECT_NEAR(sixth_leap_cost(0, l), cost, 1e-9) << l;
    EXPECT_TRUE(is_harsh_against_melody(58, 60));
    EXPECT_FALSE(is_harsh_against_melody(46, 60));
    EXPECT_TRUE(is_harsh_against_melody(66, 72));
}

TEST(SixthsBelowCandidates, ListsAndFallbacks) {
    SixthBelowSettings s = open_settings();
    // Sixths under 60 are 8 or 9 semitones down, plus octaves: 52, 51, 40, 39 and 28, while 27 is
    // under the floor. They come back by distance from 50, so 51 leads and 28, 22 away, is last.
    EXPECT_EQ(sixth_below_candidates(s, 50, 60), (List{51, 52, 40, 39, 28}));
    s.floor = 40;
    // Both sixths under 45 lie below the floor of 40, and the list then falls back to them instead
    // of staying empty.
    EXPECT_EQ(sixth_below_candidates(s, 37, 45), (List{37, 36}));
    s.floor = 28;
    s.scale = List{1.5};
    // No whole pitch has class 1.5, so no sixth qualifies, and the slot list below falls back to
    // the reference pitch itself.
    EXPECT_TRUE(sixth_below_candidates(s, 50, 60).empty());
    EXPECT_EQ(sixth_slot_candidates(s, 50, 60), (List{50}));
    s.scale.reset();
    const List slot = sixth_slot_candidates(s, 51, 60);
    ASSERT_FALSE(slot.empty());
    EXPECT_EQ(slot[0], 51);
    EXPECT_EQ(slot.back(), 28);  // under 40 pays 200 + 20 per semitone
    // Parallel sixths need a moving melody.
    EXPECT_TRUE(sixth_continuations(s, 52, 60, 60).empty());
    // The melody rises by 2 and the voice follows upward from 52 to a sixth under 62, the nearer
    // one first.
    EXPECT_EQ(sixth_continuations(s, 52, 60, 62), (List{53, 54}));
}

TEST(SixthsBelowScores, RunAndWindowScores) {
    VoiceMotionCostParams w;
    EXPECT_EQ(sixth_run_score(w, {38}, {50}, {36}), (SixthRunScore{0, 1, 0, 0, 2}));
    // The second pitch equals the melody at 60, which counts as crossing and makes the score
    // infinite.
    const SixthRunScore crossing = sixth_run_score(w, {52, 60}, {60, 60}, {52, 60});
    EXPECT_TRUE(std::isinf(crossing[0]) && std::isinf(crossing[4]));
    EXPECT_EQ(sixth_run_score(w, {}, {}, {}), (SixthRunScore{0, 0, 0, 0, 0}));
    const SixthRunScore framed =
        sixth_window_score(w, {52, 53}, {60, 60}, {52, 53}, SixthRunBoundary{40, 60}, SixthRunBoundary{65, 60});
    EXPECT_EQ(framed[0], 2);
    // The boundary notes take part in the movement: 40 to 52, 52 to 53, then 53 to 65.
    EXPECT_EQ(framed[2], 12 + 1 + 12);
}

TEST(SixthsBelowRepair, FollowsAMovingMelodyInParallelSixths) {
    const SixthBelowSettings s = open_settings();
    const std::vector<Note> melody = {{60, 0, 1, std::nullopt, std::nullopt}, {62, 1, 1, std::nullopt, std::nullopt}, {64, 2, 1, std::nullopt, std::nullopt}, {64, 3, 1, std::nullopt, std::nullopt}};
    Voice v{"v", {{52, 0, 1, std::nullopt, std::nullopt}, {54, 1, 1, std::nullopt, std::nullopt}, {55, 2, 1, std::nullopt, std::nullopt}, {55, 3, 1, std::nullopt, std::nullopt}}};
    v.notes[1].pitch = 52;  // holds while the melody rises: re-chosen
    sixth_below_greedy_repair(v, v.notes.size(), melody, s, {}, 0.0);
    EXPECT_EQ(v.notes[0].pitch, 52);
    EXPECT_TRUE(v.notes[1].pitch == 53 || v.notes[1].pitch == 54) << v.notes[1].pitch;
    EXPECT_EQ(v.notes[3].pitch, 55);  // the melody holds
}

TEST(SixthsBelowPass, TritoneMovesToTheMinorSixthAndLeapsGo) {
    std::vector<Note> melody = {{72, 0, 1, std::nullopt, std::nullopt}};
    AdapterBounds bounds;
    bounds.below_ceiling = 84;
    AdapterContext c;
    c.melody = &melody;
    c.bounds = &bounds;
    c.lower = 28.0;
    c.params = SimpleHarmony6ths1vBelowParams{.above_floor = 40.0};
    std::vector<Voice> voices = {Voice{"v", {{66, 0, 1, std::nullopt, std::nullopt}}}};
    final_pass_simple_harmony_6ths_1v_below(voices, 1, c);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);

    // A long line with an octave leap at every fourth note ends with every note a sixth below.
    melody.clear();
    // The context still points to the same melody vector, so refilling that object is enough for
    // the second run. Each note starts 9 or 21 semitones under the melody, a sixth or a sixth plus
    // an octave, so the fault lies in the leaps: notes 2, 3 and 4 are 57, 43 and 56. The lowest
    // pitch, 43, stays above the floor of 40.
    std::vector<Note> notes;
    for (int i = 0; i < 64; ++i) {
        const double m = 64 + (i % 3);
        melody.push_back({m, static_cast<double>(i), 1, std::nullopt, std::nullopt});
        notes.push_back({i % 4 == 3 ? m - 21 : m - 9, static_cast<double>(i), 1, std::nullopt, std::nullopt});
    }
    voices = {Voice{"v", notes}};
    final_pass_simple_harmony_6ths_1v_below(voices, 1, c);
    int leaps = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double d = melody[i].pitch - voices[0].notes[i].pitch;
        EXPECT_TRUE(is_sixth_distance(d)) << i << ": " << d;
        if (i > 0) leaps += std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch) >= 12 ? 1 : 0;
    }
    EXPECT_EQ(leaps, 0);
}

TEST(SixthsBelowPass, OnTheChainTheVoiceStaysUnderTheMelody) {
    const FixtureFindings found = run_style_fixture(
        {"simple-harmony-6ths", 1, "below", std::nullopt},
        [](const StyleCase&, const FixtureMelody& tune, const GenerateFullResponse& a) -> std::optional<std::string> {
            for (const Note& n : a.output.voices.at(0).notes) {
                if (n.pitch > 108) return "over 108";
                for (const Note& m : tune.notes) {
                    // A note is compared just with a melody note of exactly the same start; one
                    // that begins while a melody note is held is not checked here.
                    if (m.start == n.start && n.pitch >= m.pitch) return "at or over the melody at " + std::to_string(n.start);
                }
            }
            return std::nullopt;
        });
    for (const std::string& fault : found.faults) ADD_FAILURE() << fault;
}

}  // namespace

/*
 * Checks the musical rules that feed the scoring: chord pitch classes, melodic tendencies, phrase
 * shape, dissonance and the independence of voices. The tests share no state, and most run a table
 * through one function. Dissonance is handled in two stages: detect_dissonance returns an entry
 * naming a kind and an expected resolution, and check_dissonance_resolution judges a following
 * pitch against such an entry. The second stage is tested with entries built by hand, so their
 * resolution strings must stay the same as those the first stage produces.
 */
#include "engine/viterbi_dp.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace cantor::engine;

namespace {

TEST(ChordPitchClasses, QualitiesAndMissingRoot) {
    // Classes run upward from the root and wrap at 12 without being sorted: 7, 11, 14, 17 become
    // 7, 11, 2, 5.
    EXPECT_EQ(*chord_pitch_classes(7.0, std::string("dominant7")), (std::vector<double>{7, 11, 2, 5}));
    EXPECT_EQ(*chord_pitch_classes(0.0, std::string("sus4")), (std::vector<double>{0, 4, 7}));
    EXPECT_EQ(*chord_pitch_classes(0.0, std::nullopt), (std::vector<double>{0, 4, 7}));
    EXPECT_EQ(*chord_pitch_classes(11.0, std::string("diminished")), (std::vector<double>{11, 2, 5}));
    EXPECT_EQ(*chord_pitch_classes(0.0, std::string("augmented")), (std::vector<double>{0, 4, 8}));
    // A missing quality has a default, but a missing root gives no chord at all.
    EXPECT_FALSE(chord_pitch_classes(std::nullopt, std::string("major")).has_value());
}

TEST(TendencyResolution, LeadingToneAndMinorKeys) {
    struct Case {
        const char* name;
        double next, melody, tonic;
        bool minor;
        double root, expected;
    };
    // Melody 71 is the leading tone of tonic 0, and 72 resolves it. The chord root sets what that
    // is worth: 15 over root 7, 7.5 over 2 and 2 over 9. Over root 7 even an unresolved leading
    // tone earns 2.
    const std::vector<Case> cases = {
        {"resolves over primary root", 72, 71, 0, false, 7, 15},
        {"no resolution over primary root", 74, 71, 0, false, 7, 2},
        {"no resolution over other root", 74, 71, 0, false, 9, 0},
        {"resolves over other root", 72, 71, 0, false, 9, 2},
        {"secondary root", 72, 71, 0, false, 2, 7.5},
        {"raised four has no tendency in minor", 61, 63, 9, true, 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(tendency_resolution_score(true, c.next, c.melody, c.tonic, c.minor, c.root), c.expected)
            << c.name;
    }
    // The same input scores 15 in the first row; the leading false switches the score off.
    EXPECT_EQ(tendency_resolution_score(false, 72, 71, 0, false, 7), 0.0);
    // Both 63 over tonic 9 and 66 over tonic 0 lie six semitones above the tonic's class; the
    // minor flag alone removes the tendency.
    EXPECT_FALSE(melodic_tendency(63, 9, true).has_value());
    EXPECT_EQ(melodic_tendency(66, 0, false)->name, "raised-four");
}

TEST(PhraseArc, PhasesAndCreativity) {
    struct Case {
        const char* name;
        double progress, s, c;
        PhraseArcProfile expected;
    };
    // In the closing phase, raising the creativity value from 0 to 1 changes only the third and
    // fourth factors, from 0.78 to 0.88 and from 1.35 to 1.55. Progress above 1 is accepted and
    // stays in that phase.
    const std::vector<Case> cases = {
        {"close", 0.95, 0.7, 0, {0.22, 0.29, 0.78, 1.35, 1.35}},
        {"opening", 0.05, 0.7, 0, {0.29, 0.43, 0.36, 1.14, 1.0}},
        {"approach with creativity", 0.6, 0.7, 1.0, {0.86, 0.57, 0.22, 0.72, 0.52}},
        {"progress above one is close", 3.0, 0.7, 0, {0.22, 0.29, 0.78, 1.35, 1.35}},
        {"close with creativity", 1.0, 0.7, 1.0, {0.22, 0.29, 0.88, 1.55, 1.35}},
    };
    for (const auto& c : cases) {
        const auto f = phrase_arc_profile(c.progress, c.s, c.c);
        EXPECT_NEAR(f.toleranceFactor, c.expected.toleranceFactor, 1e-12) << c.name;
        EXPECT_NEAR(f.motionFactor, c.expected.motionFactor, 1e-12) << c.name;
        EXPECT_NEAR(f.pressureFactor, c.expected.pressureFactor, 1e-12) << c.name;
        EXPECT_NEAR(f.consonanceFactor, c.expected.consonanceFactor, 1e-12) << c.name;
        EXPECT_NEAR(f.leapFactor, c.expected.leapFactor, 1e-12) << c.name;
    }
    // NaN compares false with every bound, so it cannot be sorted into a phase by its size. The
    // expected 1.35 is the closing value, not the opening 1.14.
    const auto nan_profile = phrase_arc_profile(std::nan(""), 0.7, 0);
    EXPECT_NEAR(nan_profile.consonanceFactor, 1.35, 1e-12);
}

TEST(Dissonance, DetectionTable) {
    struct Case {
        const char* name;
        double prev, pitch, prevMelody, melody;
        bool checkpoint;
        bool found;
        std::string kind, expects;
        std::optional<double> direction;
    };
    // The interval to the melody decides whether there is a dissonance: 62 against 64 is a second,
    // while 59 against 64 is a fourth and passes. The voice's own motion and the checkpoint flag
    // then choose the kind: a step of 2 is a neighbor on a checkpoint and passing elsewhere, and
    // the leap of 7 from 55 is an appoggiatura.
    const std::vector<Case> cases = {
        {"step on checkpoint", 60, 62, 64, 64, true, true, "neighbor", "return", 1.0},
        {"step elsewhere", 60, 62, 64, 64, false, true, "passing", "continue-direction", 1.0},
        {"step down", 64, 62, 64, 64, false, true, "passing", "continue-direction", -1.0},
        {"leap on checkpoint", 55, 62, 64, 64, true, true, "appoggiatura", "stepwise-down", std::nullopt},
        {"held on checkpoint", 62, 62, 65, 64, true, true, "suspension", "stepwise-down", std::nullopt},
        {"held elsewhere", 62, 62, 65, 64, false, true, "unknown", "stepwise-down", std::nullopt},
        {"fourth is consonant here", 60, 59, 64, 64, false, false, "", "", std::nullopt},
        {"third", 60, 61, 64, 64, false, false, "", "", std::nullopt},
        {"unison", 62, 64, 64, 64, false, false, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto e = detect_dissonance(c.prev, c.pitch, c.prevMelody, c.melody, c.checkpoint);
        ASSERT_EQ(e.has_value(), c.found) << c.name;
        // The assertion above has already matched presence with the table, so an empty result here
        // is an expected one with no fields to compare.
        if (!e) continue;
        EXPECT_EQ(e->kind, c.kind) << c.name;
        EXPECT_EQ(e->expectedResolution, c.expects) << c.name;
        EXPECT_EQ(e->direction, c.direction) << c.name;
        EXPECT_EQ(e->pitch, c.pitch) << c.name;
        // Detection is not told a slot, and the entry carries -1 in its place.
        EXPECT_EQ(e->startSlot, -1.0) << c.name;
    }
}

TEST(Dissonance, ResolutionChecks) {
    struct Case {
        const char* name;
        DissonanceEntry entry;
        double pitch;
        bool resolved;
        std::string quality, description;
    };
    DissonanceEntry down{std::nullopt, "suspension", "stepwise-down", 0, 62};
    DissonanceEntry up{std::nullopt, "x", "stepwise-up", 0, 62};
    // Direction 1.0 records that the dissonance was reached by moving up, so a return has to go
    // down.
    DissonanceEntry ret{1.0, "neighbor", "return", 0, 62};
    DissonanceEntry cont{-1.0, "passing", "continue-direction", 0, 62};
    // Moves are measured from 62. Stepwise entries look at size: 61 is proper, 64 is two the wrong
    // way but acceptable, and 59 is three away and fails. Return and continue look only at
    // direction, so the drop of 12 to 50 still counts as a return.
    const std::vector<Case> cases = {
        {"down a step", down, 61, true, "proper", "Resolved stepwise down"},
        {"up two instead", down, 64, true, "acceptable", "Resolved stepwise (wrong direction)"},
        {"three below", down, 59, false, "unresolved", "Dissonance not properly resolved"},
        {"held", down, 62, false, "unresolved", "Dissonance not properly resolved"},
        {"stepwise up", up, 63, true, "proper", "Resolved stepwise up"},
        {"return by any downward move", ret, 50, true, "proper", "Returned to origin"},
        {"return refused upward", ret, 63, false, "unresolved", "Dissonance not properly resolved"},
        {"continue downward", cont, 55, true, "proper", "Continued in direction"},
        {"continue refused", cont, 64, false, "unresolved", "Dissonance not properly resolved"},
    };
    for (const auto& c : cases) {
        const auto r = check_dissonance_resolution(c.entry, c.pitch);
        EXPECT_EQ(r.resolved, c.resolved) << c.name;
        EXPECT_EQ(r.quality, c.quality) << c.name;
        EXPECT_EQ(r.description, c.description) << c.name;
    }
}

Voicing voicing_of(std::vector<double> pitches) {
    Voicing v;
    v.pitches = std::move(pitches);
    return v;
}

TEST(VoiceIndependence, MotionTable) {
    struct Case {
        const char* name;
        std::vector<double> prev, cur;
        double melodyMotion, expected;
    };
    // Each voice is scored against the melody and each pair of voices against each other. With 67
    // to 69 and 60 to 58 under a held melody, each voice earns 0.8 and their contrary motion 0.5.
    // When the second voice is missing from the new voicing, it earns 0.8 as a moving voice, and
    // the pair earns 0.4 because the other one holds.
    const std::vector<Case> cases = {
        {"all held", {67, 60}, {67, 60}, 0, 0},
        {"one voice against the melody", {60}, {58}, 2, 1.0},
        {"parallel with the melody", {60}, {62}, 2, 0},
        {"similar with the melody", {60}, {63}, 2, 0.3},
        {"held under moving melody", {60}, {60}, 2, 0.8},
        {"moving under held melody", {60}, {62}, 0, 0.8},
        {"two voices contrary to each other", {67, 60}, {69, 58}, 0, 0.8 + 0.5 + 0.8},
        {"missing voice counts as moving", {67, 60}, {67}, 0, 0 + 0.4 + 0.8},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(voice_independence_score(voicing_of(c.prev), voicing_of(c.cur), c.melodyMotion), c.expected)
            << c.name;
    }
}

}  // namespace

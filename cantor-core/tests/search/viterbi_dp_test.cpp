/*
 * Checks the search that picks one voicing per melody note, and the scores it adds up. Local
 * scores judge a voicing in its slot, and transition scores judge the move from the slot before,
 * handing on motions, open dissonances and leap runs as state for the next move. Most score tests
 * subtract two results that differ in one profile field, so a single term shows with its weight.
 * The search tests cover ties, random draws, repetition links and the fallback. Others hold faster
 * forms, such as score ceilings, grouped candidates and packed layers, to the plain computation.
 */
#include "engine/search/viterbi_dp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/search/sounding_pitch_checks.hpp"

using namespace cantor::engine;

namespace {

TEST(ChordPitchClasses, QualitiesAndMissingRoot) {
    EXPECT_EQ(*chord_pitch_classes(7.0, std::string("dominant7")), (std::vector<double>{7, 11, 2, 5}));
    // The quality sus4 is answered with the major triad, the same as an absent quality.
    EXPECT_EQ(*chord_pitch_classes(0.0, std::string("sus4")), (std::vector<double>{0, 4, 7}));
    EXPECT_EQ(*chord_pitch_classes(0.0, std::nullopt), (std::vector<double>{0, 4, 7}));
    EXPECT_EQ(*chord_pitch_classes(11.0, std::string("diminished")), (std::vector<double>{11, 2, 5}));
    EXPECT_EQ(*chord_pitch_classes(0.0, std::string("augmented")), (std::vector<double>{0, 4, 8}));
    // Without a root there is nothing to build on, so the answer is absent rather than an empty
    // list. The lines above dereference the result and rely on a root being given.
    EXPECT_FALSE(chord_pitch_classes(std::nullopt, std::string("major")).has_value());
}

TEST(TendencyResolution, LeadingToneAndMinorKeys) {
    struct Case {
        const char* name;
        double next, melody, tonic;
        bool minor;
        double root, expected;
    };
    // Melody 71 is the leading tone of tonic 0, and moving on to 72 resolves it. The reward hangs
    // on the chord root: 15 over root 7, half of that over root 2, and 2 over root 9. Staying
    // unresolved over root 7 still earns 2, and over root 9 nothing.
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
    // The first argument switches the whole term: the same resolving move that earned 15 above now
    // gives 0.
    EXPECT_EQ(tendency_resolution_score(false, 72, 71, 0, false, 7), 0.0);
    // 63 is class 3, six semitones above tonic 9, and in minor it has no tendency. The next line
    // checks the same distance in major, 66 over tonic 0, which does have one.
    EXPECT_FALSE(melodic_tendency(63, 9, true).has_value());
    EXPECT_EQ(melodic_tendency(66, 0, false)->name, "raised-four");
}

TEST(PhraseArc, PhasesAndCreativity) {
    struct Case {
        const char* name;
        double progress, s, c;
        PhraseArcProfile expected;
    };
    // Each expected profile lists tolerance, motion, pressure, consonance and leap factors in that
    // order. Progress beyond 1 is read as the close. Creativity moves the close's pressure from
    // 0.78 to 0.88 and its consonance from 1.35 to 1.55, and leaves the other three alone.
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
    // NaN fails every ordered comparison. A progress of NaN is expected to give 1.35, the
    // consonance factor of the close.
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
    // In the cases found, pitch 62 sounds a second under melody 64, and the approach decides the
    // kind: a step gives neighbor on a checkpoint and passing elsewhere, a leap from 55 gives
    // appoggiatura, and a held pitch gives suspension on a checkpoint. The direction is the sign
    // of the step and is set for steps only.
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
        // A case that expects nothing has no entry to read, so the field checks below are passed
        // over.
        if (!e) continue;
        EXPECT_EQ(e->kind, c.kind) << c.name;
        EXPECT_EQ(e->expectedResolution, c.expects) << c.name;
        EXPECT_EQ(e->direction, c.direction) << c.name;
        EXPECT_EQ(e->pitch, c.pitch) << c.name;
        // Detection does not know its slot and leaves -1 here. After a full transition the entry
        // carries the slot index, as the test of carried dissonances further down expects.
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
    // The fields are direction, kind, expected resolution, start slot and the dissonant pitch,
    // here 62 throughout.
    DissonanceEntry down{std::nullopt, "suspension", "stepwise-down", 0, 62};
    DissonanceEntry up{std::nullopt, "x", "stepwise-up", 0, 62};
    DissonanceEntry ret{1.0, "neighbor", "return", 0, 62};
    DissonanceEntry cont{-1.0, "passing", "continue-direction", 0, 62};
    // The stepwise rules look at the size of the move: from 62, 61 is proper, 64 is a step the
    // wrong way and merely acceptable, and 59 is too far. Return and continue look at the
    // direction alone, so a drop of 12 to 50 still returns for a voice that came from below, and
    // 55 still continues a descent.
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

// Sets nothing but the pitches, which is what the motion table below varies.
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
    // A voice against the melody earns 1.0 for contrary motion, 0.8 when just one of the two
    // moves, 0.3 for similar and 0 for parallel motion. Two voices against each other earn half of
    // that. With 67 to 69 and 60 to 58 under a held melody, this gives 0.8 + 0.8 for the voices
    // and 0.5 for the pair.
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

namespace {

// The chord label is the same for each voicing made here, so a test that has to tell equal
// voicings apart must set its own label.
Voicing voiced(std::vector<double> pitches, std::optional<double> root = std::nullopt,
               std::optional<std::string> quality = std::nullopt) {
    Voicing v;
    v.pitches = std::move(pitches);
    v.root = root;
    v.quality = std::move(quality);
    v.chord = "I";
    return v;
}

// Dissonance tracking is on by default and would add terms of its own, so the tests of single
// motion terms start from a profile without it.
VoiceLeadingProfile plain_profile() {
    VoiceLeadingProfile p;
    p.trackDissonanceResolution = false;
    return p;
}

// Scores one move and takes over the state that the move before it left behind: motions,
// dissonances and leap runs. The melody's motion is derived from the two melody pitches, so the
// two cannot disagree. The default state is empty; a test that follows several slots has to pass
// each result on to the next call.
TransitionResult move(const Voicing& a, const Voicing& b, const VoiceLeadingProfile& profile, double prevMelody,
                      double melody, const TransitionResult& before = {}, double slot = 1, bool phraseEnd = false) {
    std::optional<std::vector<std::optional<DissonanceEntry>>> dissonances = before.dissonances;
    return transition_score(a, b, melody - prevMelody, profile, before.motions, prevMelody, melody, std::nullopt,
                            false, phraseEnd, std::nullopt, dissonances, slot, before.leapRuns, std::nullopt,
                            std::nullopt);
}

TEST(TransitionScore, SingleVoiceParallelToTheMelody) {
    VoiceLeadingProfile p = plain_profile();
    p.parallelMotionPenalty = -10;
    const auto r = move(voiced({60}), voiced({62}), p, 64, 66, initial_transition_state(voiced({60})));
    // Core = -distance 2 + parallel -10; bass motion 10 and degree -2 weighted 0.25; independence 0.
    EXPECT_DOUBLE_EQ(r.score, 0.25 * (10 - 2) + 0.4 * (-2 - 10));
    EXPECT_EQ(r.motions, (std::vector<double>{2}));
    EXPECT_EQ(r.leapRuns, (std::vector<double>{0}));
}

TEST(TransitionScore, TermsIsolatedByProfileDifferences) {
    struct Case {
        const char* name;
        std::vector<double> from, to;
        double prevMelody, melody;
        void (*tweak)(VoiceLeadingProfile&);
        double expectedDifference;
    };
    // Some terms count in full and others carry the core weight of 0.4: the tritone and crossing
    // penalties arrive whole, while the stepwise bonus gives 0.4 x (2 x 5 + 2 x 5) = 8 for two
    // voices. A leap of 3 semitones takes half the tritone penalty, and -7.5 rounds up to -7. The
    // tweaks become plain function pointers, so their lambdas cannot capture anything.
    const std::vector<Case> cases = {
        {"leap curve of a ninth leap", {60}, {69}, 72, 72,
         [](VoiceLeadingProfile& p) { p.candidateStrategy = "diatonic-interval"; }, 16},
        {"tritone leap", {60}, {66}, 72, 72, [](VoiceLeadingProfile& p) { p.tritoneLeapPenalty = -15; }, -15},
        {"minor third leap rounds half up", {60}, {63}, 72, 72,
         [](VoiceLeadingProfile& p) { p.tritoneLeapPenalty = -15; }, -7},
        {"one-entry role list serves every voice", {67, 60}, {69, 62}, 72, 72,
         [](VoiceLeadingProfile& p) {
             p.stepwiseBonus = 5;
             p.voiceRoleConfig = VoiceRoleConfig{};
             p.voiceRoleConfig->stepwiseMultipliers = std::vector<double>{2};
         },
         0.4 * (2 * 5 + 2 * 5)},
        {"crossing voices", {67, 60}, {62, 65}, 72, 72, [](VoiceLeadingProfile& p) { p.voiceCrossingPenalty = -9; },
         -9},
        {"held inner voice while the melody moves", {72, 67, 60}, {74, 67, 62}, 76, 79,
         [](VoiceLeadingProfile& p) { p.innerVoiceObliqueBonus = 5; }, 0.4 * 5},
    };
    for (const auto& c : cases) {
        VoiceLeadingProfile base = plain_profile();
        VoiceLeadingProfile changed = base;
        c.tweak(changed);
        const Voicing a = voiced(c.from), b = voiced(c.to);
        // Both moves start from the same empty state, so nothing but the tweaked field can
        // separate the two scores.
        const double s0 = move(a, b, base, c.prevMelody, c.melody).score;
        const double s1 = move(a, b, changed, c.prevMelody, c.melody).score;
        EXPECT_NEAR(s1 - s0, c.expectedDifference, 1e-9) << c.name;
    }
}

TEST(TransitionScore, LeapRunsGrowAndCost) {
    VoiceLeadingProfile p = plain_profile();
    TransitionResult state = initial_transition_state(voiced({60}));
    std::vector<double> runs;
    std::vector<double> pitches = {60, 66, 60, 66};
    // With a large-leap penalty of 0 the runs are not tracked at all, and the list comes back
    // empty instead of holding zeros.
    VoiceLeadingProfile quiet = p;
    quiet.largeLeapPenalty = 0;
    for (std::size_t i = 1; i < pitches.size(); ++i) {
        const auto r = move(voiced({pitches[i - 1]}), voiced({pitches[i]}), p, 72, 72, state, double(i));
        const auto q = move(voiced({pitches[i - 1]}), voiced({pitches[i]}), quiet, 72, 72, state, double(i));
        runs.push_back(r.leapRuns.at(0));
        EXPECT_TRUE(q.leapRuns.empty());
        // The first leap in a run is free of this cost, the second takes -15 and the third -20.
        // With the core weight of 0.4 that is 0, -6 and -8.
        const double expectedRunCost = i == 1 ? 0 : (i == 2 ? -15 : -20);
        EXPECT_NEAR(r.score - q.score, 0.4 * expectedRunCost, 1e-9) << "leap " << i;
        // The state of the penalised profile is carried on, as the quiet one has no run counts to
        // hand over.
        state = r;
    }
    EXPECT_EQ(runs, (std::vector<double>{1, 2, 3}));
}

TEST(TransitionScore, DissonanceCarriedThenTimedOut) {
    VoiceLeadingProfile p;  // tracking on by default
    TransitionResult s0 = initial_transition_state(voiced({60}));
    // Step 60 -> 62 into a second under a held 64: "passing", expects to continue upward.
    TransitionResult s1 = move(voiced({60}), voiced({62}), p, 64, 64, s0, 1);
    ASSERT_TRUE(s1.dissonances.at(0).has_value());
    EXPECT_EQ(s1.dissonances[0]->kind, "passing");
    EXPECT_EQ(s1.dissonances[0]->startSlot, 1);
    // The voice holds 62 and the melody holds 64, so the dissonance still sounds and has not
    // continued upward. It stays open with its first slot, which is what makes its age measurable.
    TransitionResult s2 = move(voiced({62}), voiced({62}), p, 64, 64, s1, 2);
    ASSERT_TRUE(s2.dissonances.at(0).has_value());
    EXPECT_EQ(s2.dissonances[0]->startSlot, 1);  // carried, not re-detected
    // Third slot: age 2 reaches the limit; compare against a profile with no timeout penalty.
    VoiceLeadingProfile lenient = p;
    lenient.dissonanceResolutionConfig = DissonanceResolutionConfig{};
    lenient.dissonanceResolutionConfig->unresolvedTimeoutPenalty = 0;
    // Slot 3 less start slot 1 gives age 2. Both profiles score the same move from the same state
    // s2, so the difference of -12 is the timeout penalty, added without the core weight.
    const auto s3 = move(voiced({62}), voiced({62}), p, 64, 64, s2, 3);
    const auto s3lenient = move(voiced({62}), voiced({62}), lenient, 64, 64, s2, 3);
    EXPECT_DOUBLE_EQ(s3.score - s3lenient.score, -12);
}

TEST(TransitionScore, EmptyVoicingsAndTrackingOff) {
    VoiceLeadingProfile p;
    // With no voices to move from, the score is 0 and the state lists are empty, even though the
    // second voicing has a pitch.
    const auto empty = move(voiced({}), voiced({60}), p, 60, 62);
    EXPECT_EQ(empty.score, 0);
    EXPECT_TRUE(empty.motions.empty() && empty.dissonances.empty() && empty.leapRuns.empty());
    // 62 lands a second under the melody's 64, which tracking would record. With tracking off the
    // list still has one place per voice, both empty, so later code can index it by voice.
    const auto off = move(voiced({60, 55}), voiced({62, 56}), plain_profile(), 64, 64,
                          initial_transition_state(voiced({60, 55})));
    ASSERT_EQ(off.dissonances.size(), 2u);
    EXPECT_FALSE(off.dissonances[0] || off.dissonances[1]);
}

// Scores a voicing outside a checkpoint, without key, chord or proposal, at slot 0 of 4 unless
// told otherwise. The default slot is not the last one, which matters because the last slot
// charges octave doublings more. Tests that need a checkpoint, a key or a proposal call the
// scoring function directly.
double local(const Voicing& v, double m, double t, const VoiceLeadingProfile& p, bool phraseEnd = false,
             double slot = 0, double slots = 4) {
    return local_voicing_score(v, m, t, p, std::nullopt, false, phraseEnd, false, std::nullopt, std::nullopt, slot,
                               slots, std::nullopt, 0);
}

TEST(LocalScore, TermsIsolatedByDifferences) {
    VoiceLeadingProfile p;
    // Unison with the melody costs the unison penalty only; an octave adds the doubling -50 too.
    VoiceLeadingProfile unison = p;
    unison.unisonPenalty = -10;
    EXPECT_NEAR(local(voiced({72}), 72, 0.5, unison) - local(voiced({72}), 72, 0.5, p), 0.4 * -10, 1e-9);
    // 60 and 72 share a pitch class, so the unison penalty applies here too. The doubling cost
    // stands in both scores and cancels out.
    EXPECT_NEAR(local(voiced({60}), 72, 0.5, unison) - local(voiced({60}), 72, 0.5, p), 0.4 * -10, 1e-9);
    // Substitution penalty.
    VoiceLeadingProfile sub = p;
    sub.substitutionPenalty = 4;
    Voicing s = voiced({64});
    s.source = "substitution";
    // The penalty is given as a positive 4 and taken off, and it does not carry the core weight.
    // Both scores use the same substituted voicing, so only the profile differs.
    EXPECT_NEAR(local(s, 72, 0.5, sub) - local(s, 72, 0.5, p), -4, 1e-9);
    // Spacing: a gap of 25 costs once, a gap of 44 five times.
    VoiceLeadingProfile spacing = p;
    spacing.voiceSpacingViolationPenalty = -5;
    EXPECT_NEAR(local(voiced({47}), 72, 0.5, spacing) - local(voiced({47}), 72, 0.5, p), -5, 1e-9);
    EXPECT_NEAR(local(voiced({28}), 72, 0.5, spacing) - local(voiced({28}), 72, 0.5, p), -25, 1e-9);
    // Distance: 20 below the melody costs -64, as the lowest of two voices -8, nothing for diatonic voices.
    VoiceLeadingProfile diatonic = p;
    diatonic.candidateStrategy = "diatonic-interval";
    EXPECT_NEAR(local(voiced({52}), 72, 0.5, p) - local(voiced({52}), 72, 0.5, diatonic), -64, 1e-9);
    // The lower voice lies 20 below the melody as before, but as the lowest of two it is charged
    // far less: -8 in place of -64.
    EXPECT_NEAR(local(voiced({64, 52}), 72, 0.5, p) - local(voiced({64, 52}), 72, 0.5, diatonic), -8, 1e-9);
}

TEST(LocalScore, OctaveDoublingsAndTension) {
    VoiceLeadingProfile p;
    // Two voices an octave (and two) from the melody on the last slot: 2 x -130 + -40, against
    // a reference pair whose only change is the doubling (same classes shifted a fifth).
    const double doubled = local(voiced({60, 48}), 72, 0.5, p, false, 3, 4);
    const double notLast = local(voiced({60, 48}), 72, 0.5, p, false, 0, 4);
    // On the last slot the sum is 2 x -130 - 40 = -300, elsewhere 2 x -50 - 40 = -140, so the end
    // of the line costs 160 more.
    EXPECT_NEAR(doubled - notLast, (2 * -130 - 40) - (2 * -50 - 40), 1e-9);
    // Tension target 0.7 with a tritone voice: +8 instead of -12 at 0.2 (the 15 x (1 - |l - t|) term moves too).
    const double tense = local(voiced({66}), 72, 0.7, p);
    const double calm = local(voiced({66}), 72, 0.2, p);
    // The tritone term gives 20 and the closeness term 15 x (0.3 - 0.8) = -7.5, so the tense
    // setting comes out 12.5 ahead.
    EXPECT_NEAR(tense - calm, (8 - -12) + 15 * ((1 - 0.7) - (1 - 0.2)), 1e-9);
}

TEST(LocalScore, AChordStyleEndsWithTheTonicInTheBassAndNoPhraseOnASixFour) {
    // What a chord style (its profile sets picardyThird) adds to the local score of a voicing below
    // a melody ending on C5 in C major, against the same profile without the trait.
    struct Case {
        const char* name;
        std::vector<double> pitches;
        double root;
        double slot;  // of four; the last is 3
        bool phraseEnd;
        double added;
    };
    // In the first case 48 doubles the melody's C, so the last-slot doubling cost of 130 is waived
    // and 60 is added for the root in the bass, 190 in all. The last case also has its root in the
    // bass, but the root is 5 and not the tonic, so nothing is added.
    const std::vector<Case> cases = {
        {"root bass at the end: no doubling cost, a root bonus", {64, 48}, 0, 3, false, 130 + 60},
        {"third in the bass at the end", {67, 52}, 0, 3, false, 0},
        {"fifth in the bass at the end: a 6/4", {64, 55}, 0, 3, false, -60},
        {"fifth in the bass at a phrase end", {65, 60}, 5, 1, true, -60},
        {"fifth in the bass inside a phrase", {65, 60}, 5, 1, false, 0},
        {"a chord on another root at the end", {65, 53}, 5, 3, false, 0},
    };
    // The bass rule needs to know the tonic, and the local helper passes no key, so this test
    // calls the scoring function itself.
    const NextNoteRecord key{false, NAN, 0, false};
    for (const auto& c : cases) {
        VoiceLeadingProfile plain;
        VoiceLeadingProfile chordStyle = plain;
        chordStyle.picardyThird = true;
        const Voicing v = voiced(c.pitches, c.root, "major");
        auto score = [&](const VoiceLeadingProfile& p) {
            return local_voicing_score(v, 72, 0.5, p, std::nullopt, false, c.phraseEnd, false, key, std::nullopt,
                                       c.slot, 4, std::nullopt, 0);
        };
        EXPECT_NEAR(score(chordStyle) - score(plain), c.added, 1e-9) << c.name;
    }
}

TEST(LocalScore, EmptyNeuralProposalIsSkipped) {
    VoiceLeadingProfile p;
    const std::optional<NeuralProposal> empty = NeuralProposal{};
    const double s = local_voicing_score(voiced({64}), 72, 0.5, p, std::nullopt, false, false, false, std::nullopt,
                                         std::nullopt, 0, 4, empty, 2.0);
    // A proposal with no voices must not turn the score into NaN, since NaN fails every comparison
    // and would upset the choice of the best cell.
    EXPECT_FALSE(std::isnan(s));
    EXPECT_DOUBLE_EQ(s, local(voiced({64}), 72, 0.5, p));
    NeuralProposal one;
    one.voiceWeights = {std::vector<double>(12, 0.0)};
    // Pitch 64 has class 4 and belongs to voice 0, so this entry is the one read for it. The
    // weight 1.5 times the strength 2.0 gives the expected 3.0.
    one.voiceWeights[0][4] = 1.5;
    const double with = local_voicing_score(voiced({64}), 72, 0.5, p, std::nullopt, false, false, false, std::nullopt,
                                            std::nullopt, 0, 4, one, 2.0);
    EXPECT_NEAR(with - s, 3.0, 1e-9);
}

TEST(LocalScore, MelodicLineCheckpointIntervals) {
    VoiceLeadingProfile p;
    p.candidateStrategy = "melodic-line";
    // Scores one voice under melody 72 twice, with the checkpoint flag as the one thing that
    // changes.
    auto at_checkpoint = [&](double pitch, bool checkpoint) {
        return local_voicing_score(voiced({pitch}), 72, 0.5, p, std::nullopt, checkpoint, false, false, std::nullopt,
                                   std::nullopt, 0, 4, std::nullopt, 0);
    };
    // These lie 9, 8, 4, 3 and 0 semitones under 72 and may stand on a checkpoint without extra
    // cost. 65, 67 and 70 lie 7, 5 and 2 under and cost 0.4 x -40 = -16 each, so the fifth is
    // charged as well.
    for (double pitch : {63.0, 64.0, 68.0, 69.0, 72.0}) {
        EXPECT_DOUBLE_EQ(at_checkpoint(pitch, true), at_checkpoint(pitch, false)) << pitch;
    }
    for (double pitch : {65.0, 67.0, 70.0}) {
        EXPECT_NEAR(at_checkpoint(pitch, true) - at_checkpoint(pitch, false), 0.4 * -40, 1e-9) << pitch;
    }
}

// Counts how often the search asks for a random number. The count is checked because a draw too
// many would shift each later value of a seeded source.
struct CountingGenerator : RandomGenerator {
    int draws = 0;
    double value = 0.99;
    double getRandom() override {
        ++draws;
        return value;
    }
};

std::vector<Note> melody_of(std::vector<double> pitches) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        Note n;
        n.pitch = pitches[i];
        n.start = double(i);
        n.duration = 1;
        out.push_back(n);
    }
    return out;
}

TEST(ViterbiSearch, TiesGoToTheEarlierCandidate) {
    VoiceLeadingProfile p;
    CountingGenerator random;
    // Two identical candidates in each slot: every tie picks index 0.
    std::vector<std::vector<Voicing>> slots = {{voiced({64}), voiced({64})}, {voiced({65}), voiced({65})}};
    // The label takes no part in the comparison of equal voicings here; it only shows which of the
    // two was picked.
    slots[0][1].chord = "second";
    slots[1][1].chord = "second";
    const auto r = viterbi_entry(slots, melody_of({72, 72}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.path[0].chord, "I");
    EXPECT_EQ(r.path[1].chord, "I");
    // Ties are settled by position and not by chance, so no random number is used.
    EXPECT_EQ(random.draws, 0);
}

TEST(ViterbiSearch, SingleSlotTakesTheBestLocalScore) {
    VoiceLeadingProfile p;
    CountingGenerator random;
    std::vector<std::vector<Voicing>> slots = {{voiced({61}), voiced({64}), voiced({66})}};
    const auto r = viterbi_entry(slots, melody_of({72}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.path.at(0).pitches, (std::vector<double>{64}));
    // With one slot there is no move, so the total is the local score alone. The 0.3 is the
    // tension the search uses when no tension list is given, and the slot counts as 0 of 1.
    EXPECT_DOUBLE_EQ(r.totalScore, local(voiced({64}), 72, 0.3, p, false, 0, 1));
    EXPECT_EQ(r.relaxationLevel, 0);
}

TEST(ViterbiSearch, LadderAndFallback) {
    VoiceLeadingProfile p;
    CountingGenerator random;
    // The second slot has no candidates, so no path can pass through it at any relaxation level.
    std::vector<std::vector<Voicing>> slots = {{voiced({64})}, {}};
    const auto fallback = viterbi_entry(slots, melody_of({72, 74}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    EXPECT_TRUE(fallback.found);
    // With all five levels allowed, the last one answers with interval voicings built from the
    // melody. Their total is 0 because they were not scored, so it must not be compared with the
    // total of a searched path.
    EXPECT_EQ(fallback.relaxationLevel, 5);
    EXPECT_EQ(fallback.totalScore, 0);
    ASSERT_EQ(fallback.path.size(), 2u);
    EXPECT_EQ(fallback.path[0].pitches, (std::vector<double>{69, 68, 64}));
    const auto none = viterbi_entry(slots, melody_of({72, 74}), {}, p, 3, {}, std::nullopt, std::nullopt, random);
    // A limit of 3 ends before the fallback: nothing is found, the path is empty, and the level
    // reports how far the search went.
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.relaxationLevel, 3);
    EXPECT_TRUE(none.path.empty());
    const auto ok = viterbi_entry({{voiced({64})}}, melody_of({72}), {}, p, 2, {}, std::nullopt, std::nullopt, random);
    EXPECT_TRUE(ok.found);
    EXPECT_EQ(ok.relaxationLevel, 0);
}

TEST(ViterbiSearch, FinalCellDrawOnlyWithCreativity) {
    CountingGenerator random;
    std::vector<std::vector<Voicing>> slots = {{voiced({64}), voiced({60})}, {voiced({65}), voiced({62})}};
    VoiceLeadingProfile p;
    viterbi_entry(slots, melody_of({72, 74}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    EXPECT_EQ(random.draws, 0);
    // Any creativity above 0 lets the last cell be drawn at random. The rest of the path follows
    // from that cell, so one draw serves the whole line.
    p.creativityLevel = 0.1;
    viterbi_entry(slots, melody_of({72, 74}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    EXPECT_EQ(random.draws, 1);
    // The last slot now has a single candidate. There is nothing to choose between, so no number
    // is drawn and the count stays at 1.
    std::vector<std::vector<Voicing>> lone = {{voiced({64}), voiced({60})}, {voiced({65})}};
    viterbi_entry(lone, melody_of({72, 74}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    EXPECT_EQ(random.draws, 1);
}

TEST(ViterbiSearch, RepetitionLinksNeedAWholeEarlierSlot) {
    VoiceLeadingProfile p;
    p.creativityLevel = 0.5;
    // One candidate per slot forces the path, so a change in the total can come from the link term
    // alone.
    std::vector<std::vector<Voicing>> slots = {{voiced({64})}, {voiced({65})}, {voiced({64})}, {voiced({64})}};
    auto total_with = [&](std::optional<RepetitionLink> link) {
        ViterbiGuidance g;
        g.repetitionLinks = std::vector<std::optional<RepetitionLink>>(4);
        (*g.repetitionLinks)[2] = link;
        CountingGenerator random;
        return viterbi_entry(slots, melody_of({72, 72, 72, 72}), {}, p, 5, {}, std::nullopt, g, random).totalScore;
    };
    const double none = total_with(std::nullopt);
    // A link has to name a whole slot that lies before its own. 2.5 is not whole, -1 does not
    // exist, and 2 is the very slot that holds the link; each is passed over and the total stays
    // the same to the last bit.
    EXPECT_EQ(total_with(RepetitionLink{2.5, 1}), none);
    EXPECT_EQ(total_with(RepetitionLink{-1, 1}), none);
    EXPECT_EQ(total_with(RepetitionLink{2, 1}), none);
    // Slot 0 holds the same voicing: inversion +3, lowest +2, mean +2.
    EXPECT_DOUBLE_EQ(total_with(RepetitionLink{0, 2}), none + 2 * 7);
}

TEST(ViterbiSearch, ShortMelodyUsesLastPitchThenSixty) {
    // The slot after the melody's end reads the last melody pitch; the one after it reads 60.
    VoiceLeadingProfile p;
    CountingGenerator random;
    std::vector<std::vector<Voicing>> slots = {{voiced({64})}, {voiced({64})}, {voiced({64})}};
    const auto r = viterbi_entry(slots, melody_of({72}), {}, p, 5, {}, std::nullopt, std::nullopt, random);
    const double slot1 = local(voiced({64}), 72, 0.3, p, false, 1, 3);
    const double slot2 = local(voiced({64}), 60, 0.3, p, false, 2, 3);
    // The voice and the melody both stand still in the move into slot 1, since slot 1 reads the
    // last melody pitch, 72, again.
    const double t1 = move(voiced({64}), voiced({64}), p, 72, 72, initial_transition_state(voiced({64})), 1).score;
    // The same move once more, kept whole this time, because the next move needs the state it
    // leaves behind.
    const auto s1 = move(voiced({64}), voiced({64}), p, 72, 72, initial_transition_state(voiced({64})), 1);
    // The move into slot 2 is scored with 60 as both the previous and the current melody pitch.
    const double t2 = move(voiced({64}), voiced({64}), p, 60, 60, s1, 2).score;
    const double first = local(voiced({64}), 72, 0.3, p, false, 0, 3);
    // Final-slot bonus at 60: |64 - 60| mod 12 = 4 gives 25.
    EXPECT_DOUBLE_EQ(r.totalScore, first + t1 + slot1 + 0 + 0 + 0 + t2 + slot2 + 0 + 0 + 25);
    (void)t1;
}

TEST(IntervalFallback, Voicings) {
    struct Case {
        const char* name;
        double melody;
        std::vector<double> allowed;
        std::optional<std::vector<double>> preferred;
        std::vector<double> expected;
    };
    // Negative offsets lie below the melody: -3 turns 72 into 69. From 88 the first choice, 85, is
    // over the limit of 84, so 84, 80 and 79 follow. An empty allowed list sets no limit on the
    // classes. If nothing is left, the melody an octave lower is used, 60 giving 48, unless that
    // would be too low, as for 45, which is kept.
    const std::vector<Case> cases = {
        {"defaults", 72, {}, std::nullopt, {69, 68, 64}},
        {"low note uses the second list", 41, {}, std::nullopt, {44}},
        {"high note skips above 84", 88, {}, std::nullopt, {84, 80, 79}},
        {"nothing allowed drops an octave", 60, {1}, std::nullopt, {48}},
        {"nothing allowed and too low keeps the melody", 45, {11}, std::nullopt, {45}},
        {"zero interval is never usable", 72, {}, std::vector<double>{0, -3}, {69}},
    };
    for (const auto& c : cases) {
        const auto out = interval_fallback_voicings(melody_of({c.melody}), c.allowed, c.preferred, std::nullopt);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].pitches, c.expected) << c.name;
        EXPECT_EQ(out[0].chord, "I");
        EXPECT_EQ(out[0].position, 0);
    }
    MelodicLineConfig below;
    below.placement = "below";
    const auto flipped = interval_fallback_voicings(melody_of({40, 50}), {}, std::nullopt, below);
    // Placing the melody below turns the offsets round: 40 + 3, 40 + 4 and 40 + 8. Each voicing
    // carries the index of its melody note as its position.
    EXPECT_EQ(flipped.at(0).pitches, (std::vector<double>{43, 44, 48}));
    EXPECT_EQ(flipped.at(1).position, 1);
    EXPECT_TRUE(interval_fallback_voicings({}, {}, std::nullopt, std::nullopt).empty());
}

}  // namespace

namespace {

// The search counts parallel perfects without building records; the count must match the shared finder.
TEST(TransitionScore, ParallelPerfectCountMatchesTheSharedFinder) {
    struct Case {
        std::vector<double> from, to;
        double prevMelody, melody;
    };
    const std::vector<Case> cases = {
        {{60, 53}, {62, 55}, 72, 74}, {{67, 60}, {69, 62}, 79, 81}, {{60, 48}, {62, 50}, 72, 74},
        {{60, 53}, {62, 53}, 72, 72}, {{60, 53}, {58, 65}, 72, 70}, {{72, 65, 60}, {74, 67, 62}, 84, 86},
        {{64, 57, 52}, {62, 55, 50}, 76, 74}, {{64}, {66}, 76, 78},
    };
    for (const auto& c : cases) {
        VoiceLeadingProfile off;
        off.trackDissonanceResolution = false;
        off.allowParallelPerfects = true;  // weighed with the other motion terms
        VoiceLeadingProfile on = off;
        // The two profiles differ in this penalty alone, so the difference of the scores is the
        // penalty times the number of parallels counted.
        on.parallelPerfectPenalty = -10;
        Voicing a, b;
        a.pitches = c.from;
        b.pitches = c.to;
        const double diff = transition_score(a, b, c.melody - c.prevMelody, on, {}, c.prevMelody, c.melody,
                                             std::nullopt, false, false, std::nullopt, std::nullopt, 1, {},
                                             std::nullopt, std::nullopt)
                                .score -
                            transition_score(a, b, c.melody - c.prevMelody, off, {}, c.prevMelody, c.melody,
                                             std::nullopt, false, false, std::nullopt, std::nullopt, 1, {},
                                             std::nullopt, std::nullopt)
                                .score;
        // The shared finder has no notion of a melody, so the melody goes in front as voice 0 and
        // its pairs are counted along with the others.
        std::vector<double> U{c.prevMelody}, W{c.melody};
        U.insert(U.end(), c.from.begin(), c.from.end());
        W.insert(W.end(), c.to.begin(), c.to.end());
        const double k = static_cast<double>(find_parallel_perfects(U, W, 0).size());
        // With parallels allowed, the penalty is weighed by 0.4 and grows by half for each voice
        // after the first. The first case has three parallels, each voice with the melody and the
        // two with each other: 0.4 x 1.5 x -10 x 3 = -18.
        EXPECT_NEAR(diff, 0.4 * (1 + 0.5 * (static_cast<double>(c.to.size()) - 1)) * -10 * k, 1e-9)
            << c.from[0] << " -> " << c.to[0];
    }
}

// The lattice skips a move whose ceiling cannot reach the best total, so no move may score above its
// ceiling: drawn moves of one to four voices, the states they carry in, under profiles that switch on
// every term that can add.
TEST(TransitionScore, NoMoveScoresAboveItsCeiling) {
    struct Case {
        const char* name;
        void (*tweak)(VoiceLeadingProfile&);
        bool melodicLine;
    };
    // Signs are turned round on purpose in several profiles, with penalties above 0 and bonuses or
    // multipliers below it. A ceiling that assumed a penalty can only lower the score would be
    // exceeded there.
    const std::vector<Case> cases = {
        {"default profile", [](VoiceLeadingProfile&) {}, false},
        {"bonuses and penalties of every motion term",
         [](VoiceLeadingProfile& p) {
             p.commonToneBonus = 6;
             p.stepwiseBonus = 5;
             p.contraryMotionBonus = 7;
             p.parallelMotionPenalty = 3;
             p.antiLockstepPenalty = 4;
             p.innerVoiceObliqueBonus = 5;
             p.innerVoiceCommonToneDirectBonus = 6;
             p.parallelPerfectPenalty = -30;
             p.voiceOverlapPenalty = -8;
             p.voiceCrossingPenalty = -9;
             p.tritoneLeapPenalty = -5;
             p.requireLeapRecovery = true;
             p.voiceIndependenceWeight = 0.6;
             p.bassWeight = -0.5;
         },
         false},
        {"role multipliers and weighed parallels",
         [](VoiceLeadingProfile& p) {
             p.commonToneBonus = -4;
             p.stepwiseBonus = 3;
             p.contraryMotionBonus = -2;
             p.allowParallelPerfects = true;
             p.parallelPerfectPenalty = -12;
             p.largeLeapPenalty = 6;
             p.voiceRoleConfig = VoiceRoleConfig{};
             p.voiceRoleConfig->stepwiseMultipliers = std::vector<double>{2, 0.5, 1.5};
             p.voiceRoleConfig->commonToneMultipliers = std::vector<double>{-1, 3};
             p.voiceRoleConfig->leapPenaltyMultipliers = std::vector<double>{0.5, 2};
             p.voiceRoleConfig->contraryMotionMultipliers = std::vector<double>{4};
         },
         false},
        {"melodic line with resolutions rewarded",
         [](VoiceLeadingProfile& p) {
             p.candidateStrategy = "melodic-line";
             p.dissonanceResolutionConfig = DissonanceResolutionConfig{};
             p.dissonanceResolutionConfig->properResolutionBonus = 15;
             p.dissonanceResolutionConfig->unresolvedTimeoutPenalty = 5;
             p.dissonanceResolutionConfig->maxDissonanceAge = 1;
             p.dissonanceResolutionConfig->phraseEndUnresolvedPenalty = 3;
         },
         true},
        {"fixed voices weighed in", [](VoiceLeadingProfile& p) {
             p.interVoiceContextWeight = 1.5;
             p.interVoiceObliqueBonus = 3;
             p.interVoiceParallelMotionPenalty = 2;
             p.allowParallelPerfects = true;
         },
         false},
    };
    std::uint32_t state = 99u;
    // Gives whole numbers from low to high, both included, out of a running state. Each call
    // advances that state, so adding, removing or reordering a draw changes all the moves that
    // follow it.
    auto draw = [&](int low, int high) {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(low + static_cast<int>((state >> 8) % static_cast<std::uint32_t>(high - low + 1)));
    };
    for (const Case& c : cases) {
        VoiceLeadingProfile profile;
        c.tweak(profile);
        const ViterbiScoreParams P =
            viterbi_score_params(profile, c.melodicLine ? std::optional<MelodicLineConfig>(MelodicLineConfig{})
                                                        : std::nullopt);
        for (int k = 0; k < 3000; ++k) {
            const std::size_t n = 1 + k % 4;
            Voicing a, b, before;
            for (std::size_t i = 0; i < n; ++i) {
                before.pitches.push_back(draw(40, 80));
                a.pitches.push_back(draw(40, 80));
                // In two moves out of three each voice stays within 9 semitones, so held notes,
                // steps and leaps all occur often. The third kind places the voice anywhere in the
                // range.
                b.pitches.push_back(k % 3 ? a.pitches[i] + draw(-9, 9) : draw(40, 80));
            }
            b.root = draw(0, 11);
            // One move in five holds the melody, which the motion terms treat apart from a moving
            // one.
            const double m0 = draw(60, 84), m1 = draw(60, 84), m2 = k % 5 ? m1 + draw(-3, 3) : m1;
            TransitionSlot first;
            first.previousMelodyPitch = m0;
            first.melodyPitch = m1;
            first.melodyMotion = m1 - m0;
            first.checkpoint = k % 2;
            TransitionState start, from, out;
            initial_transition_state_into(before, start);
            // A real first move produces the state that goes into the tested one, so its motions,
            // open dissonances and leap runs are ones the search could meet.
            transition_score_into(before, a, P, start, first, from);
            PhraseArcProfile arc;
            arc.leapFactor = draw(0, 20) / 10.0;
            arc.motionFactor = draw(0, 10) / 10.0;
            // NAN marks a fixed voice at rest before the move; it has a pitch afterwards but no
            // motion to compare.
            const std::vector<double> fixedBefore{draw(40, 80), NAN}, fixedNow{draw(40, 80), draw(40, 80)};
            TransitionSlot slot;
            slot.previousMelodyPitch = m1;
            slot.melodyPitch = m2;
            slot.melodyMotion = m2 - m1;
            slot.checkpoint = k % 3 == 0;
            slot.phraseEnd = k % 4 == 0;
            slot.slotIndex = 1 + k % 3;
            // The slot keeps pointers to the arc and to the fixed voices, which are locals of this
            // round, so they must stay alive until both calls below are done.
            if (k % 2) slot.arc = &arc;
            if (k % 3 == 1) {
                slot.fixedBefore = &fixedBefore;
                slot.fixedNow = &fixedNow;
            }
            TransitionCandidate af, bf;
            // Each voicing is prepared with the melody pitch it sounds under: m1 for the one left
            // and m2 for the one reached. Swapping them would judge both against the wrong note.
            transition_candidate_into(a, m1, af);
            transition_candidate_into(b, m2, bf);
            const double score = transition_score_into(a, b, P, from, slot, out, af, bf);
            // The ceiling takes the same state and slot as the score but runs before any scoring
            // in the search, so it has to hold for each move. The first move above it ends the
            // test with its number.
            ASSERT_LE(score, transition_score_ceiling(a, b, P, from, slot, af, bf)) << c.name << " move " << k;
        }
    }
    TransitionCandidate af, bf;
    // An infinite ceiling can never fall short of the best total, so such a move is scored in full
    // and not skipped.
    EXPECT_EQ(transition_score_ceiling(voiced({60, 55}), voiced({62}), ViterbiScoreParams{}, TransitionState{},
                                       TransitionSlot{}, af, bf),
              INFINITY)
        << "voicings of different sizes have no ceiling";
}

TEST(TransitionScore, AForbiddingProfilePaysItsFullPenaltyForEveryTrueParallel) {
    // What the penalty adds to the move, against the melody, between the searched voices and
    // against the voices written before; a profile that forbids parallels does not dilute it.
    struct Case {
        const char* name;
        std::vector<double> from, to;
        double prevMelody, melody;
        std::optional<std::vector<double>> fixedBefore, fixedNow;
        double parallels;
    };
    // A parallel needs both voices to move the same way and to keep a fifth or an octave. An
    // octave leap from 60 to 72 beside 72 to 84 does not count, since the pitch classes stay where
    // they are, nor does 7 semitones opening to 12. A fixed voice that was at rest or moves the
    // other way adds none.
    const std::vector<Case> cases = {
        {"octaves with the melody", {60}, {62}, 72, 74, std::nullopt, std::nullopt, 1},
        {"fifths between the two voices", {67, 60}, {69, 62}, 76, 77, std::nullopt, std::nullopt, 1},
        {"octaves with the melody and fifths below", {60, 53}, {62, 55}, 72, 74, std::nullopt, std::nullopt, 3},
        {"octaves with a fixed bass", {64}, {65}, 72, 72, std::vector<double>{52}, std::vector<double>{53}, 1},
        {"fifths with a fixed voice above", {60}, {62}, 76, 76, std::vector<double>{67}, std::vector<double>{69}, 1},
        {"a fixed voice at rest", {64}, {65}, 72, 72, std::vector<double>{NAN}, std::vector<double>{53}, 0},
        {"contrary motion to the fixed bass", {64}, {65}, 72, 72, std::vector<double>{52}, std::vector<double>{41}, 0},
        {"an octave leap keeps the pitch class", {60}, {72}, 72, 84, std::nullopt, std::nullopt, 0},
        {"a fifth to an octave", {60}, {62}, 67, 74, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        VoiceLeadingProfile off;
        off.trackDissonanceResolution = false;
        VoiceLeadingProfile on = off;
        on.parallelPerfectPenalty = -10;
        Voicing a, b;
        a.pitches = c.from;
        b.pitches = c.to;
        auto score = [&](const VoiceLeadingProfile& p) {
            return transition_score(a, b, c.melody - c.prevMelody, p, {}, c.prevMelody, c.melody, std::nullopt,
                                    false, false, std::nullopt, std::nullopt, 1, {}, c.fixedBefore, c.fixedNow)
                .score;
        };
        // The core weight of 0.4 is missing here on purpose. Three parallels between two voices
        // and the melody cost 1.5 x -10 x 3 = -45, where the profile that allows parallels pays
        // -18 for the same move.
        const double weight = (1 + 0.5 * (static_cast<double>(c.to.size()) - 1)) * -10;
        EXPECT_NEAR(score(on) - score(off), weight * c.parallels, 1e-9) << c.name;
    }
}

}  // namespace

namespace {

// Random draws from a fixed sequence, the same for every search that uses a fresh one.
struct SequenceGenerator : RandomGenerator {
    std::uint32_t state = 7u;
    double getRandom() override {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2 to the power 24 give a value from 0 up to but not
        // including 1. The state stays readable, so two searches can be compared by how many
        // numbers they drew.
        return static_cast<double>(state >> 8) / 16777216.0;
    }
};

// Slots drawn from a small pool of verticals so that exact repeats and equal scores are common;
// every candidate is labelled by its index, and some repeats differ only in a field that a score
// may read (inversion, root, quality, substitution, the sign of a zero pitch).
std::vector<std::vector<Voicing>> slots_with_repeats(std::uint32_t seed, std::size_t count, std::size_t voices) {
    std::uint32_t state = seed;
    auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    std::vector<std::vector<Voicing>> slots(count);
    for (std::size_t p = 0; p < count; ++p) {
        std::vector<Voicing> pool;
        for (int k = 0; k < 4; ++k) {
            Voicing v;
            double top = 64 + static_cast<double>(next(8));
            for (std::size_t i = 0; i < voices; ++i) {
                v.pitches.push_back(top);
                // Each voice lies 3 to 7 semitones under the one before, so the pitches run from
                // high to low.
                top -= 3 + static_cast<double>(next(5));
            }
            v.root = static_cast<double>(next(3) * 5);
            v.quality = next(2) ? "major" : "minor";
            v.source = "primary";
            v.inversion = static_cast<double>(next(3));
            pool.push_back(v);
        }
        // 0.0 and -0.0 compare equal but differ in their bits, so grouping by bits and grouping by
        // value would part on such a pitch.
        if (next(4) == 0) pool[0].pitches.back() = next(2) ? 0.0 : -0.0;
        // A slot gets 3 to 11 candidates out of a pool of 4, so from five candidates on at least
        // two come from the same pool entry.
        const std::size_t size = 3 + next(9);
        for (std::size_t j = 0; j < size; ++j) {
            Voicing v = pool[next(static_cast<std::uint32_t>(pool.size()))];
            // Five of the eight outcomes change one field and three leave an exact copy, so a slot
            // mixes true repeats with near ones that must not be merged where a score reads the
            // field.
            switch (next(8)) {
                case 0: v.inversion += 1; break;
                case 1: v.root.reset(); break;
                case 2: v.quality.reset(); break;
                case 3: v.source = "substitution"; break;
                case 4: v.substituteFor = "IV"; break;
                default: break;
            }
            // The label names slot and index, which lets a test see which of several equal
            // voicings was chosen.
            v.chord = "slot " + std::to_string(p) + " candidate " + std::to_string(j);
            v.position = static_cast<double>(p);
            slots[p].push_back(std::move(v));
        }
    }
    return slots;
}

// NaN differs from itself under ==, so two NaN totals are accepted as the same here. The two zeros
// count as equal, unlike in the comparison by bits further down.
bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(ViterbiSearch, GroupedSearchAnswersAsScoringEachCandidate) {
    struct Case {
        const char* name;
        double creativity;
        bool links;
        bool guided;
        bool strict = false;
    };
    // Each case brings in a field or a setting that grouping has to respect: the inversion matters
    // through repetition links, the root and quality through the chord-third weight, and
    // creativity through the draw among repeated cells.
    const std::vector<Case> cases = {
        {"plain, best final cell", 0.0, false, false},
        {"final draw among repeated cells", 0.1, false, false},
        {"repetition links read the inversion", 0.6, true, false},
        {"flags, progress and chord-third weight", 0.6, true, true},
        {"overlaps, leaps and motion weighed as a chord style does", 0.0, false, true, true},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            const std::size_t voices = 1 + seed % 3;
            const auto slots = slots_with_repeats(seed, 9, voices);
            std::vector<double> pitches;
            for (std::size_t p = 0; p < slots.size(); ++p) pitches.push_back(72 + static_cast<double>((p * 5) % 7));
            VoiceLeadingProfile profile;
            profile.creativityLevel = c.creativity;
            profile.commonToneBonus = 4;
            profile.stepwiseBonus = 3;
            profile.parallelPerfectPenalty = -20;
            profile.voiceCrossingPenalty = -6;
            profile.substitutionPenalty = 5;
            profile.chordCompletenessBonus = 4;
            if (c.strict) {
                profile.voiceOverlapPenalty = -8;
                profile.tritoneLeapPenalty = -5;
                profile.contraryMotionBonus = 6;
                profile.parallelMotionPenalty = -2;
                profile.innerVoiceObliqueBonus = 3;
                profile.voiceRoleConfig = VoiceRoleConfig{};
                profile.voiceRoleConfig->leapPenaltyMultipliers = std::vector<double>{1.5, 0.5, 2};
            }
            ViterbiGuidance guidance;
            if (c.links) {
                // The list has one place per slot, and both links point backwards, from 4 to 1 and
                // from 7 to 3.
                guidance.repetitionLinks = std::vector<std::optional<RepetitionLink>>(slots.size());
                (*guidance.repetitionLinks)[4] = RepetitionLink{1, 0.8};
                (*guidance.repetitionLinks)[7] = RepetitionLink{3, 1.5};
            }
            if (c.guided) {
                // These lists have nine entries to match the nine slots made above; a change in
                // the slot count has to be carried into them.
                guidance.checkpointFlags = std::vector<bool>{true, false, true, false, true, false, true, false, true};
                guidance.phraseEndFlags = std::vector<bool>{false, false, false, true, false, false, false, false, true};
                guidance.phraseProgress = std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1, 0.3, 0.6, 0.9};
                guidance.chordThirdWeight = 6;
                guidance.key = GuidanceKey{0, false};
            }
            const auto melody = melody_of(pitches);
            // Two generators with the same starting state, so both searches see the same numbers
            // as long as they draw equally often.
            SequenceGenerator first, second;
            const auto grouped = viterbi_lattice_search(slots, melody, {}, profile, guidance, first);
            const auto each = viterbi_lattice_search_each_candidate(slots, melody, {}, profile, guidance, second);
            ASSERT_TRUE(grouped.found) << c.name << " seed " << seed;
            ASSERT_EQ(grouped.path.size(), each.path.size()) << c.name << " seed " << seed;
            for (std::size_t p = 0; p < each.path.size(); ++p) {
                // Labels are compared rather than pitches, since repeats share their pitches. Of
                // several equal candidates the grouped search has to hand back the very one that
                // the plain search picks.
                EXPECT_EQ(grouped.path[p].chord, each.path[p].chord) << c.name << " seed " << seed << " slot " << p;
            }
            EXPECT_TRUE(same_number(grouped.totalScore, each.totalScore)) << c.name << " seed " << seed;
            // Equal end states mean an equal number of draws; a difference would change later
            // results of a caller that shares the source.
            EXPECT_EQ(first.state, second.state) << c.name << " seed " << seed;
        }
    }
}

// Every field, bit for bit where a number is kept: the search hands back what it was given.
bool same_voicing(const Voicing& a, const Voicing& b) {
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const auto same_list = [&](const std::vector<double>& x, const std::vector<double>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [&](double l, double r) { return bits(l) == bits(r); });
    };
    return a.root.has_value() == b.root.has_value() && (!a.root || bits(*a.root) == bits(*b.root)) &&
           same_list(a.pitches, b.pitches) && a.chord == b.chord && a.quality == b.quality && a.source == b.source &&
           a.substituteFor == b.substituteFor && bits(a.position) == bits(b.position) &&
           bits(a.inversion) == bits(b.inversion);
}

TEST(ViterbiSearch, PackedLayersAnswerAsPlainLists) {
    struct Case {
        const char* name;
        double creativity;
        bool links;
    };
    const std::vector<Case> cases = {
        {"best final cell", 0.0, false},
        {"final draw", 0.3, false},
        {"repetition links read an earlier slot's best voicing", 0.6, true},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 9; ++seed) {
            const auto slots = slots_with_repeats(seed, 9, 1 + seed % 4);
            PackedVoicingLayers packed;
            // Layers are pushed in slot order, as the search finds a slot by its place in the
            // list.
            for (const auto& layer : slots) packed.push_layer(layer);
            std::vector<double> pitches;
            for (std::size_t p = 0; p < slots.size(); ++p) pitches.push_back(70 + static_cast<double>((p * 3) % 8));
            VoiceLeadingProfile profile;
            profile.creativityLevel = c.creativity;
            profile.commonToneBonus = 4;
            profile.substitutionPenalty = 5;
            ViterbiGuidance guidance;
            if (c.links) {
                // A link reads the best voicing of an earlier slot, so with packed layers that
                // voicing has to be recovered before the path itself is known.
                guidance.repetitionLinks = std::vector<std::optional<RepetitionLink>>(slots.size());
                (*guidance.repetitionLinks)[3] = RepetitionLink{2, 0.8};
                (*guidance.repetitionLinks)[8] = RepetitionLink{1, 1.5};
            }
            const auto melody = melody_of(pitches);
            SequenceGenerator first, second;
            const auto plain = viterbi_entry(slots, melody, {}, profile, 5, {}, std::nullopt, guidance, first);
            const auto unpacked = viterbi_entry(packed, melody, {}, profile, 5, {}, std::nullopt, guidance, second);
            ASSERT_TRUE(plain.found) << c.name << " seed " << seed;
            ASSERT_EQ(plain.path.size(), unpacked.path.size()) << c.name << " seed " << seed;
            for (std::size_t p = 0; p < plain.path.size(); ++p) {
                // The whole voicing is compared, not just its label, since packing has to give
                // back each field exactly, including absent roots and the sign of a zero.
                EXPECT_TRUE(same_voicing(plain.path[p], unpacked.path[p])) << c.name << " seed " << seed << " slot " << p;
            }
            EXPECT_TRUE(same_number(plain.totalScore, unpacked.totalScore)) << c.name << " seed " << seed;
            // Both forms must also use up the same number of random draws, or the choice of
            // storage would change what a seeded request answers next.
            EXPECT_EQ(first.state, second.state) << c.name << " seed " << seed;
        }
    }
}

}  // namespace

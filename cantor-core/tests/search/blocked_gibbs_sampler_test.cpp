/*
 * Pins down a local search that replaces one note at a time in finished voices. The tests follow
 * its stages: scoring the motion into a candidate, adding crossing, spacing and chord-tone terms,
 * turning refinement blocks into note and voice pairs, listing and filtering candidate pitches,
 * and finally refining one note. Expected scores are written as sums of the bonuses and penalties
 * set in gibbs_profile, so changing a value there changes the expectations too.
 */
#include "engine/search/blocked_gibbs_sampler.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

// Builds one voice per pitch list, with note i starting at time i and lasting 1. Those
// whole-number starts are what the chord positions of the skeletons below have to match.
std::vector<GeneratedVoice> lines(const std::vector<std::vector<double>>& pitches) {
    std::vector<GeneratedVoice> out;
    for (std::size_t v = 0; v < pitches.size(); ++v) {
        GeneratedVoice g;
        g.voiceIndex = double(v);
        g.range = VoiceRange{40, 84};
        for (std::size_t i = 0; i < pitches[v].size(); ++i) g.notes.push_back({pitches[v][i], double(i), 1, true});
        out.push_back(g);
    }
    return out;
}

// The values differ from one another, so a wrong total usually shows which term was added or left
// out.
VoiceLeadingProfile gibbs_profile() {
    VoiceLeadingProfile p;
    p.commonToneBonus = 5;
    p.stepwiseBonus = 4;
    p.preferStepwise = true;
    p.parallelPerfectPenalty = -20;
    p.contraryMotionBonus = 3;
    p.leapRecoveryBonus = 6;
    return p;
}

// The second case goes 60 to 62 under 67 to 69: the step earns 4, but the distance stays 7
// semitones, a parallel fifth, which costs 20. In the third the melody falls 64 to 62 while the
// voice rises, so the step's 4 gains the contrary motion bonus of 3.
TEST(GibbsScore, MotionTerms) {
    const VoiceLeadingProfile p = gibbs_profile();
    struct Case {
        const char* name;
        std::vector<double> voice;  // pitches of voice 0; the candidate replaces note 1
        std::vector<double> melody;
        double candidate;
        double expected;
    };
    const std::vector<Case> cases = {
        {"repeat scores the common tone", {60, 60}, {72, 72}, 60, 5},
        {"fifth below moving with the melody", {60, 60}, {67, 69}, 62, 4 - 20},
        {"contrary to the melody", {60, 60}, {64, 62}, 62, 4 + 3},
    };
    for (const auto& c : cases) {
        const auto v = lines({c.voice});
        EXPECT_DOUBLE_EQ(incoming_motion_score(c.candidate, 0, 1, v, c.melody, p), c.expected) << c.name;
    }
    // A next pitch of 0 has no outgoing part.
    EXPECT_EQ(outgoing_motion_score(60, 0, 0, lines({{60, 0}}), {72, 72}, p), 0);
    VoiceLeadingProfile line = p;
    line.candidateStrategy = "melodic-line";
    // With no melody there is no parallel or contrary term. The leap of 5 semitones from 60 to 65
    // alone brings the score down to -7 under this strategy.
    EXPECT_DOUBLE_EQ(incoming_motion_score(65, 0, 1, lines({{60, 60}}), {}, line), -3 - 4);
}

// The scored note is index 2, whose stored 0 is replaced by the candidate, and indexes 0 and 1
// form the leap. After 60 to 67, going to 65 is a step (4) that turns back (6), which makes 10.
// Going on to 69 is also a step but loses 10, which makes -6.
TEST(GibbsScore, LeapRecovery) {
    VoiceLeadingProfile p = gibbs_profile();
    p.requireLeapRecovery = true;
    struct Case {
        std::vector<double> voice;
        double candidate, expected;
    };
    const std::vector<Case> cases = {
        {{60, 67, 0}, 65, 4 + 6},   // step back down after the leap up
        {{60, 67, 0}, 69, 4 - 10},  // same direction
        {{60, 67, 0}, 67, 5 + 6},   // a repeat counts as downward
        {{67, 60, 0}, 60, 5 - 10},  // after a downward leap the repeat does not recover
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(incoming_motion_score(c.candidate, 0, 2, lines({c.voice}), {}, p), c.expected)
            << c.candidate;
    }
}

TEST(GibbsScore, CrossingSpacingAndChordTones) {
    VoiceLeadingProfile p = gibbs_profile();
    HarmonicSkeleton sk;
    sk.tonic = 0;
    sk.skeleton.push_back(ChordState{0, "I", "tonic", false, 1, "root", std::nullopt});
    const auto v = lines({{72}, {64}, {55}});
    // The scores that follow are compared with this one. Pitch 65 is no tone of the C major chord
    // and lies between its neighbours at 72 and 55, so it gets neither the chord-tone bonus nor
    // the crossing penalty.
    const double base = score_gibbs_candidate(65, 1, 0, v, {}, sk, p, {});
    EXPECT_DOUBLE_EQ(score_gibbs_candidate(73, 1, 0, v, {}, sk, p, {}), base - 100);  // above voice 0 (73 no chord tone)
    EXPECT_DOUBLE_EQ(score_gibbs_candidate(72, 1, 0, v, {}, sk, p, {}), base + 4);    // equal: no crossing, chord tone
    p.maxVoiceSpacing = 12;
    const std::vector<OtherVoiceNote> far{{std::nullopt, 46}};
    // The other note at 46 is 19 semitones away, 7 beyond the limit of 12, and the loss of 14 fits
    // 2 points per excess semitone.
    EXPECT_DOUBLE_EQ(score_gibbs_candidate(65, 1, 0, v, {}, sk, p, far), base - 14);
    // A chord state at another position gives no chord-tone bonus.
    HarmonicSkeleton moved = sk;
    moved.skeleton[0].position = 1;
    // Pitch 72 lies 17 above voice 2's 55 while the limit is still 12, yet it scores the base
    // value. Spacing is therefore measured against the list passed as the last argument, not
    // against the voices.
    EXPECT_DOUBLE_EQ(score_gibbs_candidate(72, 1, 0, v, {}, moved, p, {}), base);
}

// Each block holds note indexes and voice indexes, and the result is a list of note and voice
// pairs. Mode 0 adds the left and right neighbour after the note itself, so note 3 gives 3, 2, 4
// and a cap of 2 drops the 4. Mode 1 adds no neighbours. In mode 2 the block with notes 1, 2 and 3
// yields pairs for 1 and 2 alone, although the cap is 10.
TEST(GibbsBlocks, PairsByMode) {
    struct Case {
        const char* name;
        std::vector<RefinementBlock> blocks;
        double mode, cap;
        std::vector<std::pair<double, double>> expected;
    };
    const std::vector<Case> cases = {
        {"neighbours", {{{3}, {1}}}, 0, 10, {{3, 1}, {2, 1}, {4, 1}}},
        {"first note has no left neighbour", {{{0}, {2}}}, 0, 10, {{0, 2}, {1, 2}}},
        {"cap base cuts", {{{3}, {1}}}, 0, 2, {{3, 1}, {2, 1}}},
        {"melody voice ignored", {{{3}, {-1}}}, 0, 10, {}},
        {"duplicates once", {{{3}, {0}}, {{3}, {0}}}, 1, 10, {{3, 0}}},
        {"mode one reads four blocks", {{{1}, {0}}, {{2}, {0}}, {{3}, {0}}, {{4}, {0}}, {{5}, {0}}, {{6}, {0}}}, 1, 10,
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"mode two reads one block", {{{1, 2, 3}, {0}}, {{4}, {0}}}, 2, 10, {{1, 0}, {2, 0}}},
        {"no blocks", {}, 0, 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(gibbs_block_candidates(c.blocks, c.mode, c.cap), c.expected) << c.name;
}

TEST(GibbsCandidates, Paths) {
    VoiceLeadingProfile p = gibbs_profile();
    // Allowing parallels keeps the parallel filter from affecting the lists expected here.
    p.allowParallelPerfects = true;
    GibbsNoteContext ctx;
    ctx.profile = p;
    ctx.melodyPitch = 72;
    ctx.currentPitch = 64;
    const std::vector<double> cMajor{0, 2, 4, 5, 7, 9, 11};
    ctx.scalePitchClasses = cMajor;
    // Chord tones of I below the melody (the lone voice sits below it).
    EXPECT_EQ(gibbs_note_candidates(0, "I", VoiceRange{55, 71}, 0, false, ctx),
              (std::vector<double>{55, 60, 64, 67}));
    // Melody-interval voice.
    ctx.profile.candidateStrategy = "melody-interval";
    ctx.profile.preferredIntervals = std::vector<double>{-3, -4, -8, -9};
    // Without a scale, 68 and 63 survive although they lie outside C major. The result follows the
    // order of the preferred intervals: 72 less 3, 4, 8 and 9.
    ctx.scalePitchClasses = std::nullopt;
    EXPECT_EQ(gibbs_note_candidates(0, "I", VoiceRange{48, 84}, 0, false, ctx), (std::vector<double>{69, 68, 64, 63}));
    ctx.melodyPitch = 90;
    ctx.profile.preferredIntervals = std::vector<double>{-3, -9};
    // 90 less 3 is 87, which is dropped even though it lies inside the range of 60 to 96.
    EXPECT_EQ(gibbs_note_candidates(0, "I", VoiceRange{60, 96}, 0, false, ctx), (std::vector<double>{81}));
    // Melodic line: checkpoints by note index.
    ctx.profile.candidateStrategy = "melodic-line";
    ctx.melodyPitch = 72;
    const auto at4 = gibbs_note_candidates(4, "I", VoiceRange{40, 84}, 0, false, ctx);
    const auto at3 = gibbs_note_candidates(3, "I", VoiceRange{40, 84}, 0, false, ctx);
    EXPECT_EQ(at4.size(), 9u);  // the consonant intervals only
    EXPECT_EQ(at3.size(), 23u);  // the window 60..84 without the two semitones
    EXPECT_EQ(at4.front(), 72);  // "either" accepts the unison
}

// Moving 60 to 62 under 67 to 69 makes parallel fifths, yet 62 is returned when it is the sole
// candidate, so the caller still has a pitch to choose. With alternatives it goes, and so does 90,
// which makes no fifth with 69.
TEST(GibbsCandidates, ParallelFilterNeverEmpties) {
    GibbsNoteContext ctx;
    ctx.profile = gibbs_profile();
    ctx.previousPitch = 60;
    ctx.melodyBefore = 67;
    ctx.melodyPitch = 69;
    ctx.currentPitch = 62;
    EXPECT_EQ(filter_parallel_perfects({62}, ctx), (std::vector<double>{62}));
    EXPECT_EQ(filter_parallel_perfects({62, 61, 90}, ctx), (std::vector<double>{61}));
}

// The distance is inclusive: around 60 with a minimum of 3, both 57 and 63 stay while 58 and 62
// go. The unison passes for Either but not for Below or Above.
TEST(GibbsCandidates, MelodyDistanceFilter) {
    struct Case {
        const char* name;
        MelodicPlacement placement;
        std::vector<double> input, expected;
    };
    const std::vector<Case> cases = {
        {"free: unison or 3 away", MelodicPlacement::Either, {57, 58, 59, 60, 61, 62, 63}, {57, 60, 63}},
        {"below: 3 under or lower", MelodicPlacement::Below, {50, 57, 58, 60, 63}, {50, 57}},
        {"above: 3 over or higher", MelodicPlacement::Above, {57, 60, 63, 70}, {63, 70}},
    };
    for (const auto& c : cases) {
        std::vector<double> list = c.input;
        filter_min_melody_distance(list, 60, c.placement, 3);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

// Voice 0, note 1 is refined from 66. Pitch 64 repeats the notes on both sides and belongs to the
// chord, so it beats the other chord tones in 55 to 71. The result is a new list, and the input
// still holds 66.
TEST(GibbsRefine, ChoosesTheBestAndKeepsInputs) {
    VoiceLeadingProfile p = gibbs_profile();
    HarmonicSkeleton sk;
    sk.tonic = 0;
    for (int i = 0; i < 3; ++i) sk.skeleton.push_back(ChordState{double(i), "I", "tonic", false, 1, "root", {}});
    const auto voices = lines({{64, 66, 64}});
    const auto out = blocked_gibbs_refine(voices, 0, 1, {72, 72, 72}, sk, p, VoiceRange{55, 71}, 0, false, std::nullopt);
    EXPECT_EQ(voices[0].notes[1].pitch, 66);
    EXPECT_EQ(out[0].notes[1].pitch, 64);  // the held chord tone wins
    // The call names voice 1, which a list of one voice does not have, so the voices come back
    // unchanged.
    EXPECT_EQ(blocked_gibbs_refine(voices, 1, 0, {72}, sk, p, VoiceRange{55, 71}, 0, false, std::nullopt)[0].notes[1].pitch,
              66);
    HarmonicSkeleton off = sk;
    // Chords now sit at 0.5, 1.5 and 2.5, so none matches the note's start at 1 and the note keeps
    // its pitch.
    for (auto& s : off.skeleton) s.position += 0.5;
    EXPECT_EQ(blocked_gibbs_refine(voices, 0, 1, {72, 72, 72}, off, p, VoiceRange{55, 71}, 0, false, std::nullopt)[0]
                  .notes[1]
                  .pitch,
              66);
}

}  // namespace

/*
 * Checks how one added voice under or over a melody is written, from its candidate pitches through
 * scoring and filtering to the finished line, and then the memo that keeps sonority readings. The
 * scoring tests mostly subtract two scores that differ in one weight or one context field, so a
 * term can be pinned without knowing the full sum. The context and config helpers give them a
 * common C major starting point. Two further tests hold a shortcut to the plain computation: facts
 * worked out ahead against the context's fields, and memo answers against fresh readings.
 */
#include "engine/search/single_voice_generator.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

TEST(SingleVoiceCandidates, SidesAndIntervals) {
    struct Case {
        const char* name;
        double melody;
        VoiceRange range;
        Side side;
        std::vector<double> expected;
    };
    // Intervals are judged by class against the melody, and the answers come in ascending order.
    // Over 67 the pitch 72 is five semitones up and is refused, while 62, five semitones under,
    // stays in. In the second case 88 is 67 + 21 and ends the list although the range runs on to
    // 100. With Side::Both the fourth 72 and the unison 67 both stay.
    const std::vector<Case> cases = {
        {"above refuses the fourth", 67, {48, 79}, Side::Above, {71, 74, 76, 79}},
        {"above stops 21 over the melody", 67, {48, 100}, Side::Above, {71, 74, 76, 79, 83, 86, 88}},
        {"below", 67, {48, 66}, Side::Below, {48, 50, 52, 55, 59, 60, 62, 64}},
        {"absent side means below", 67, {48, 66}, Side::None, {48, 50, 52, 55, 59, 60, 62, 64}},
        {"both has no side test", 67, {60, 74}, Side::Both, {60, 62, 64, 67, 71, 72, 74}},
        {"empty range", 67, {70, 60}, Side::Below, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(single_voice_candidates(c.melody, c.range, kCMajor, c.side), c.expected) << c.name;
}

TEST(SingleVoiceCandidates, OffsetsAndChordTones) {
    // The answers follow a fixed order of offsets, not of pitch: from 60 they lie 3, 7, 8, 5, 12,
    // 10 and 1 below. A caller that breaks ties by position depends on this order, so it is
    // compared as a list.
    EXPECT_EQ(offset_candidates_below(60, {36, 84}, kCMajor, {}), (std::vector<double>{57, 53, 52, 55, 48, 50, 59}));
    // The last argument takes pitches out: 55 disappears and the rest keep their order.
    EXPECT_EQ(offset_candidates_below(60, {36, 84}, kCMajor, {55}), (std::vector<double>{57, 53, 52, 48, 50, 59}));
    // The range starts at 62, over the melody's 60, so no chord tone can lie both inside it and
    // below the melody; the answer is an empty list.
    EXPECT_TRUE(chord_tone_candidates_below(60, {0, 4, 7}, {62, 80}, kCMajor, {}).empty());
    // Of the chord tones in 50..60, 60 is the melody's own pitch and 55 is excluded by the last
    // argument, which leaves 52.
    EXPECT_EQ(chord_tone_candidates_below(60, {0, 4, 7}, {50, 60}, kCMajor, {55}), (std::vector<double>{52}));
}

// The weights the scoring tests count with. Several expected values below rest on these numbers,
// such as the 3 of intervalFitScore, so a change here has to be carried into them.
SingleVoiceConfig base_config() {
    SingleVoiceConfig c;
    c.contraryScore = 4;
    c.obliqueScore = 1;
    c.parallelScore = -6;
    c.similarScore = -1;
    c.stepScore = 5;
    c.leapScore = -4;
    c.intervalFitScore = 3;
    c.repeatedNotePenalty = -2;
    return c;
}

// A slot over a C major triad in C major, with the voice below on a weak beat unless told
// otherwise. Passing nullopt for the previous pitches stands for a first note with no motion to
// judge.
SingleVoiceContext context(double melody, std::optional<double> prevMelody, std::optional<double> prevVoice,
                           bool strong = false, Side side = Side::Below) {
    SingleVoiceContext ctx;
    ctx.melodyPitch = melody;
    ctx.prevMelody = prevMelody;
    ctx.prevVoice = prevVoice;
    ctx.range = {40, 84};
    ctx.chordPitchClasses = {0, 4, 7};
    ctx.chordRoot = 0;
    ctx.chordQuality = "major";
    ctx.scalePitchClasses = kCMajor;
    ctx.side = side;
    ctx.strongBeat = strong;
    return ctx;
}

TEST(SingleVoiceScoring, PolicyScorerDifferences) {
    const SingleVoiceConfig cfg = base_config();
    // A repeat adds the repeat penalty and the step score, 15 more after a leap.
    SingleVoiceContext ctx = context(76, 74, 60);
    // Candidate 60 repeats the previous voice pitch 60. The copy differs in the leap flag alone,
    // so the subtraction leaves just the extra 15.
    SingleVoiceContext leapt = ctx;
    leapt.leapFlag = true;
    EXPECT_DOUBLE_EQ(score_candidate_policy(60, leapt, cfg) - score_candidate_policy(60, ctx, cfg), 15);
    // A move of exactly 5 adds neither step nor leap score (policy), -3 in the plain scorer.
    SingleVoiceContext five = context(76, 76, 55);
    // The melody holds 76 in both contexts and the candidate is 60 in both, so what differs is the
    // size of the voice's own move: 5 semitones from 55, 4 from 56.
    SingleVoiceContext four = context(76, 76, 56);
    const double policyFive = score_candidate_policy(60, five, cfg);
    SingleVoiceConfig noLeap = cfg;
    // An exaggerated leap score: if a move of 5 counted as a leap, the total would shift by 104,
    // from -4 to 100.
    noLeap.leapScore = 100;
    EXPECT_DOUBLE_EQ(score_candidate_policy(60, five, noLeap), policyFive);
    EXPECT_DOUBLE_EQ(score_candidate_plain(60, five, cfg) - score_candidate_plain(60, four, cfg), -3 - 4);
    // A chromatic melody note turns the chord-tone bonus of 8 into 3.
    SingleVoiceContext chromatic = context(73, std::nullopt, std::nullopt);
    SingleVoiceContext tonal = context(74, std::nullopt, std::nullopt);
    SingleVoiceContext chromaticOff = chromatic, tonalOff = tonal;
    // Candidate 60 has class 0, a member of {0, 4, 7} but not of {2, 5, 9}. Root and quality stay
    // as they were, so each difference below is the chord-tone bonus alone.
    chromaticOff.chordPitchClasses = tonalOff.chordPitchClasses = {2, 5, 9};
    EXPECT_DOUBLE_EQ(score_candidate_policy(60, chromatic, cfg) - score_candidate_policy(60, chromaticOff, cfg), 3);
    EXPECT_DOUBLE_EQ(score_candidate_policy(60, tonal, cfg) - score_candidate_policy(60, tonalOff, cfg), 8);
}

TEST(SingleVoiceScoring, IntervalFitBySide) {
    const SingleVoiceConfig cfg = base_config();
    // Setting the fit score to 0 either isolates the fit term or keeps it out of the strong and
    // weak comparisons below.
    SingleVoiceConfig noFit = cfg;
    noFit.intervalFitScore = 0;
    // Unison on a strong beat above: allowed, so the fit score is added (and -25 for the unison).
    const SingleVoiceContext above = context(72, std::nullopt, std::nullopt, true, Side::Above);
    EXPECT_DOUBLE_EQ(score_candidate_policy(72, above, cfg) - score_candidate_policy(72, above, noFit), 3);
    // A fourth above costs 20 on a strong beat with a diatonic melody; below, the same class is allowed.
    const double aboveFourth = score_candidate_policy(77, above, noFit);
    const SingleVoiceContext weakAbove = context(72, std::nullopt, std::nullopt, false, Side::Above);
    EXPECT_DOUBLE_EQ(aboveFourth - score_candidate_policy(77, weakAbove, noFit), -20);
    const SingleVoiceContext below = context(72, std::nullopt, std::nullopt, true, Side::Below);
    const SingleVoiceContext weakBelow = context(72, std::nullopt, std::nullopt, false, Side::Below);
    // 65 is the same F as 77 an octave lower, now 7 semitones under the melody, and the beat makes
    // no difference to its score.
    EXPECT_DOUBLE_EQ(score_candidate_policy(65, below, noFit) - score_candidate_policy(65, weakBelow, noFit), 0);
}

// The generator hands the scorer the melody's and chord's facts worked out once a slot; every
// score must come out as when the scorer reads them from the fields: chromatic and chord-tone
// melodies, each quality, no root, chord classes out of 0..11 or off the semitone, both beats, one
// or no other voice, both sides and policies.
TEST(SingleVoiceScoring, SlotFactsScoreAsTheFields) {
    struct Chord {
        std::optional<double> root;
        std::optional<std::string> quality;
        std::vector<double> pitchClasses;
    };
    // The last chord holds 12, 4.5 and -5 on purpose: shortcuts that assume whole classes in 0..11
    // would part from the plain reading there.
    const std::vector<Chord> chords = {{0, "major", {0, 4, 7}},  {9, "Minor", {9, 0, 4}}, {7, "sus4", {7, 0, 2}},
                                       {2, std::nullopt, {2, 5, 9}}, {std::nullopt, "major", {0, 4, 7}},
                                       {0, "major", {12, 4.5, -5}}};
    SingleVoiceConfig above = base_config();
    above.pairAbovePolicy = true;
    SingleVoiceConfig below = base_config();
    below.singleBelowPolicy = true;
    for (const double melody : {60.0, 64.0, 66.0, 69.0, 73.0}) {
        for (const Chord& chord : chords) {
            for (const bool strong : {false, true}) {
                for (const Side side : {Side::Above, Side::Below}) {
                    for (const std::optional<std::vector<double>>& others :
                         {std::optional<std::vector<double>>{}, std::optional<std::vector<double>>{{melody + 3}}}) {
                        SingleVoiceContext plain = context(melody, melody - 2, melody + 4, strong, side);
                        plain.chordRoot = chord.root;
                        plain.chordQuality = chord.quality;
                        plain.chordPitchClasses = chord.pitchClasses;
                        plain.otherPitches = others;
                        // The facts have to be taken after every field of the context is set,
                        // since they are worked out from those fields. The context keeps a bare
                        // pointer to them, so they must also live as long as withFacts is scored.
                        const SingleVoiceSlotFacts facts = single_voice_slot_facts(plain);
                        SingleVoiceContext withFacts = plain;
                        withFacts.facts = &facts;
                        const SingleVoiceConfig& cfg = side == Side::Above ? above : below;
                        // Steps of 0.5 are exact in binary, so the loop visits 61 candidates from
                        // melody - 14 to melody + 16, both ends included, and half of them fall
                        // off the semitone.
                        for (double c = melody - 14; c <= melody + 16; c += 0.5) {
                            // Exact equality, not closeness: both ways have to add the same terms
                            // in the same order, or rounding could rank two candidates
                            // differently.
                            EXPECT_EQ(score_candidate_policy(c, withFacts, cfg), score_candidate_policy(c, plain, cfg))
                                << "melody " << melody << " root " << chord.root.value_or(-1) << " candidate " << c
                                << (strong ? " strong" : " weak") << (others ? " with a voice" : "");
                        }
                    }
                }
            }
        }
    }
}

TEST(SingleVoiceFilters, MinorRestatementBelowDependsOnTheKey) {
    // A minor under a melody A: the E a fourth below restates the minor chord, which only a major key refuses.
    SingleVoiceContext ctx = context(69, std::nullopt, std::nullopt, true);
    ctx.chordRoot = 9;
    ctx.chordPitchClasses = {9, 0, 4};
    ctx.chordQuality = "minor";
    ctx.minorKey = false;
    // 64 lies 5 semitones under 69 and 60 lies 9 under. Both are chord tones of A minor, so it is
    // the interval with the melody that separates them.
    EXPECT_EQ(filter_below_candidates({64, 60}, ctx), (std::vector<double>{60}));
    ctx.minorKey = true;
    EXPECT_EQ(filter_below_candidates({64, 60}, ctx), (std::vector<double>{64, 60}));
}

// Notes one beat long, starting at 0, 1, 2 and so on when no starts are given. A starts list that
// is not empty must be at least as long as pitches, because it is read at the same index.
std::vector<Note> melody_of(std::vector<double> pitches, std::vector<double> starts = {}) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        Note n;
        n.pitch = pitches[i];
        n.start = starts.empty() ? double(i) : starts[i];
        n.duration = 1;
        out.push_back(n);
    }
    return out;
}

// A single tonic chord, fewer entries than the melodies have notes; the tests below expect
// generation to succeed over it all the same.
HarmonicSkeleton c_major_skeleton() {
    HarmonicSkeleton sk;
    sk.tonic = 0;
    sk.skeleton.push_back(ChordState{0, "I", "tonic", false, 1, "root", std::nullopt});
    sk.harmonicRhythm = 1;
    return sk;
}

TEST(SingleVoiceGenerator, OneNoteAndOutputShape) {
    const auto melody = melody_of({72, 74, 76, 72});
    SingleVoiceConfig cfg = base_config();
    // The range ends at 71, one under the lowest melody note 72, so each pitch taken from the
    // range also meets the check that the voice stays under the melody.
    auto result = generate_single_voice(melody, c_major_skeleton(), {48, 71}, kCMajor, cfg, "4/4", {}, std::nullopt,
                                        std::nullopt, 1);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*result)[i].start, melody[i].start);
        EXPECT_EQ((*result)[i].duration, 1);
        EXPECT_EQ((*result)[i].velocity, 0.7);
        EXPECT_LT((*result)[i].pitch, melody[i].pitch);
    }
    // An empty melody is a success with no notes, not an error, so callers can pass it on without
    // a special case.
    auto empty = generate_single_voice({}, c_major_skeleton(), {48, 71}, kCMajor, cfg, "4/4", {}, std::nullopt,
                                       std::nullopt, 1);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    // An empty range still writes the middle pitch.
    auto middle = generate_single_voice(melody_of({72}), c_major_skeleton(), {61, 60}, kCMajor, cfg, "4/4", {},
                                        std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(middle.ok());
    // The bounds are reversed, so no candidate fits. The middle is (61 + 60) / 2 = 60.5, which
    // comes out as 61; that pitch is not in the C major scale, so the fallback does not consult
    // the scale.
    EXPECT_EQ(middle->at(0).pitch, 61);
}

TEST(SingleVoiceGenerator, SameInputSameLineWithAWideBeam) {
    const auto melody = melody_of({72, 74, 76, 77, 76, 74, 72, 71, 72});
    SingleVoiceConfig cfg = base_config();
    cfg.singleBelowPolicy = true;
    // The last argument is 4 here against 1 in the test before, so several partial lines compete.
    // A second run with the same input must settle their ties in the same way.
    auto a = generate_single_voice(melody, c_major_skeleton(), {48, 71}, kCMajor, cfg, "3/4", {}, std::nullopt,
                                   std::nullopt, 4);
    auto b = generate_single_voice(melody, c_major_skeleton(), {48, 71}, kCMajor, cfg, "3/4", {}, std::nullopt,
                                   std::nullopt, 4);
    ASSERT_TRUE(a.ok() && b.ok());
    for (std::size_t i = 0; i < melody.size(); ++i) EXPECT_EQ((*a)[i].pitch, (*b)[i].pitch);
}

TEST(PatternEcho, RepeatsOfAnEarlierAnswer) {
    const auto melody = melody_of({72, 74, 72, 74});
    // Path 60, 62, 60 and candidate 62 against 74 again: same answer, same interval, same approach.
    const double e = pattern_echo_penalty(melody, {60, 62, 60}, 3, 62, 0);
    // The parts add up to 45. Slot 1 already answered 74 with 62, twelve below and reached from
    // 60, which is what the candidate would do again in slot 3.
    EXPECT_DOUBLE_EQ(e, 10 + 7 + 8 + 2 + 10 + 6 + 2);
    // With no path there is no earlier answer to echo, and at slot 0 there is no earlier slot, so
    // both cost 0.
    EXPECT_EQ(pattern_echo_penalty(melody, {}, 3, 62, 0), 0);
    EXPECT_EQ(pattern_echo_penalty(melody, {60}, 0, 62, 0), 0);
}

}  // namespace

namespace {

// Turns a reading into one line of text so that two readings can be compared and a mismatch
// printed. Numbers carry six decimals, so smaller differences do not show, but a negative zero
// prints with its minus sign. An absent carriedFlag and a false one both read as major.
std::string reading_summary(const SonorityReading& r) {
    std::string out = std::to_string(r.melodyPitch) + (r.plannedQuality ? *r.plannedQuality : "-") +
                      (r.carriedFlag && *r.carriedFlag ? " minor" : " major");
    for (double c : r.chordTonePitchClasses) out += " t" + std::to_string(c);
    for (double c : r.scalePitchClasses) out += " s" + std::to_string(c);
    for (const SonorityNote& n : r.harmonyNotes)
        out += " n" + std::to_string(n.pitch) + (n.chordTone ? "c" : "") + std::to_string(n.intervalAboveMelody);
    return out + (r.recognizedChord ? " " + r.recognizedChord->symbol : " none");
}

// The same for a pair classification. The codes are written in their stored order, so a different
// order counts as a difference.
std::string pair_summary(const CounterpointPairClass& k) {
    std::string out = std::to_string(k.chord_tone_voices) + (k.melody_chord_tone ? " melody" : "") +
                      (k.root_sounded ? " root" : "") + (k.third_sounded ? " third" : "") +
                      (k.reads_as_other_chord ? " other" : "");
    for (const std::string& code : k.codes) out += " " + code;
    return out;
}

// A shared memo answers as a fresh reading for contexts that differ in any one thing a reading
// reads (added pitches, melody pitch, root, quality, chord tones, key, scale), asked in turn and
// again, before and after it forgets; a -0 melody pitch is read anew, also right after a 0. The
// pair classification it keeps with a reading is the fresh one on either beat.
TEST(SonorityMemo, AnswersAsAFreshReading) {
    std::vector<std::pair<std::vector<double>, SingleVoiceContext>> asks;
    const SingleVoiceContext base = context(72, std::nullopt, std::nullopt);
    // Variant 0 leaves the base as it is; each later one changes a single input. A memo key that
    // forgot one input would hand that variant the base's reading.
    for (int variant = 0; variant < 8; ++variant) {
        SingleVoiceContext ctx = base;
        std::vector<double> added{64, 67};
        switch (variant) {
            case 1: added = {64, 69}; break;
            case 2: ctx.melodyPitch = 71; break;
            case 3: ctx.chordRoot = 9; break;
            case 4: ctx.chordQuality = "minor"; break;
            case 5: ctx.chordPitchClasses = {9, 0, 4}; break;
            case 6: ctx.minorKey = true; break;
            case 7: ctx.scalePitchClasses = {0, 2, 3, 5, 7, 8, 10}; break;
        }
        asks.emplace_back(added, ctx);
    }
    // The same context with a melody pitch of 0, then -0: the second must not pass for the first.
    SingleVoiceContext zero = base;
    zero.melodyPitch = 0.0;
    asks.emplace_back(std::vector<double>{-12}, zero);
    // 0.0 == -0.0 holds, so a key compared by value would take this context for the one before.
    // The summary prints the melody pitch with its sign and would show the mix-up.
    zero.melodyPitch = -0.0;
    asks.emplace_back(std::vector<double>{-12}, zero);
    SonorityMemo memo;
    // The first round fills the memo, the second asks for what is already kept, and the third
    // starts after trim(0).
    for (int round = 0; round < 3; ++round) {
        if (round == 2) memo.trim(0);
        for (const auto& [added, ctx] : asks) {
            EXPECT_EQ(reading_summary(memo.read(added, ctx)), reading_summary(candidate_sonority(added, ctx)))
                << "round " << round;
            // Both beats are asked of the same memo entry one after the other, so a classification
            // kept for the weak beat must not be handed out for the strong one.
            for (const bool strong : {false, true}) {
                const SonorityMemo::PairReading pair = memo.read_pair(added, ctx, strong);
                EXPECT_EQ(reading_summary(pair.reading), reading_summary(candidate_sonority(added, ctx)));
                EXPECT_EQ(pair_summary(pair.pairClass),
                          pair_summary(classify_counterpoint_pair(candidate_sonority(added, ctx), strong)))
                    << "round " << round << (strong ? " strong" : " weak");
            }
        }
    }
}

}  // namespace

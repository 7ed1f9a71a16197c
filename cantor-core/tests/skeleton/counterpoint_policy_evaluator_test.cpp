/*
 * Checks how added voices are judged against the melody and the planned chord, from the lookup of
 * the third up to findings and scores. The helper reading turns pitches, root and quality into a
 * SonorityReading through read_vertical_sonority, and the policy functions take that reading as
 * input. Strictness, side and beat strength are passed beside the reading, so the same pitches can
 * be judged under different settings. Findings and codes are compared in order, and scores
 * exactly.
 */
#include "engine/skeleton/counterpoint_policy_evaluator.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

const std::vector<double> kCMajorScale = {0, 2, 4, 5, 7, 9, 11};

// Root and quality are always set here, so tests that need a vertical without a planned chord fill
// SonorityReadingInput themselves. The melody is passed apart from the added voices, and the
// carried flag stays unset unless a case gives it.
SonorityReading reading(double melody, std::vector<double> added, double root, std::string quality,
                        std::vector<double> scale = kCMajorScale, std::optional<bool> minor = std::nullopt) {
    SonorityReadingInput in;
    in.plannedRoot = root;
    in.plannedQuality = quality;
    in.harmonyPitches = std::move(added);
    in.scalePitchClasses = std::move(scale);
    in.melodyPitch = melody;
    in.carriedFlag = minor;
    return read_vertical_sonority(in);
}

TEST(ChordThirdSounding, QualityChoosesAmongSoundingThirds) {
    struct Case {
        const char* name;
        std::optional<double> root;
        std::optional<std::string> quality;
        std::vector<double> pitches;
        bool found;
        double third;
    };
    // The third is returned as a pitch class, and a fourth can stand in for it: sus4 on root 2
    // over {62, 67} gives 67 mod 12 = 7. When the third that the quality asks for is not sounding,
    // 4, 3, 2 and 5 semitones above the root are tried in turn, so a major chord with just 63 over
    // root 0 reports 3.
    const std::vector<Case> cases = {
        {"minor picks the minor third when both sound", 0, "minor", {60, 63, 64}, true, 3},
        {"quality is compared without case", 0, "MINOR", {60, 63, 64}, true, 3},
        {"no quality tries the major third first", 0, std::nullopt, {60, 63, 64}, true, 4},
        {"sus4 stands in with the fourth", 2, "sus4", {62, 67}, true, 7},
        {"major quality whose third is missing falls back to the order 4 3 2 5", 0, "major", {63}, true, 3},
        {"power chord has no third", 0, "power", {60, 67}, false, 0},
        {"no root, no third", std::nullopt, "major", {64}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = chord_third_sounding(c.root, c.quality, c.pitches);
        EXPECT_EQ(t.found, c.found);
        if (c.found) {
            EXPECT_EQ(t.third_pc, c.third);
        }
    }
}

TEST(ChordIdentityFlags, BareOrHuggingVerticals) {
    struct Case {
        const char* name;
        SonorityReading a;
        bool weak;
        bool other;
    };
    SonorityReadingInput unplanned;
    unplanned.melodyPitch = 67;
    unplanned.harmonyPitches = {62};
    // For a power chord the root decides: 67 over 55 sounds G twice and is weak, 67 over 48 has
    // the C and is not. In the third case E sounds as the third of C, yet the C sharp three
    // semitones under it changes the reading and sets both flags.
    const std::vector<Case> cases = {
        {"power chord without its root is bare", reading(67, {55}, 0, "power"), true, false},
        {"power chord with its root sounding", reading(67, {48}, 0, "power"), false, false},
        {"third sounds, but a hugging voice makes it read as another chord", reading(76, {73}, 0, "major"), true,
         true},
        {"no chord, no judgement", read_vertical_sonority(unplanned), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChordIdentityFlags f = chord_identity_flags(c.a);
        EXPECT_EQ(f.weak_identity, c.weak);
        EXPECT_EQ(f.reads_as_other_chord, c.other);
    }
}

struct Finding {
    std::string code;
    std::string severity;
};

TEST(EvaluateCounterpointPolicy, OneVoiceBelow) {
    struct Case {
        const char* name;
        SonorityReading a;
        bool strict;
        double score;
        std::vector<Finding> findings;
    };
    // Without pitch class 0 the melody 72 is out of scale, which lifts the score of the same chord
    // tone from 3 to 7.
    const std::vector<double> no_c = {2, 4, 5, 7, 9, 11};
    // Neighbouring rows often change one thing. Under melody 64, the voice 59 is 5 semitones away
    // and gives warnings and -10, while 57 is 7 away and gives errors and -26. Strict turns the
    // bare 74 over 67 from -20 into -148, and for 67 over 66 it also raises the last finding from
    // warning to error.
    const std::vector<Case> cases = {
        {"voice at the melody pitch breaks placement", reading(72, {72}, 0, "major"), false, -40,
         {{"placement_violation", "error"}}},
        {"chord tone a sixth below an in-scale melody", reading(72, {64}, 0, "major"), false, 3, {}},
        {"same under an out-of-scale melody", reading(72, {64}, 0, "major", no_c), false, 7, {}},
        {"same, strict", reading(72, {64}, 0, "major"), true, 6, {}},
        {"non-chord semitone below", reading(72, {71}, 0, "major"), false, -26,
         {{"close_unsupported_below", "error"}, {"unsupported_dissonance_against_melody", "error"}}},
        {"non-chord fourth below is consonant but non-tertian", reading(64, {59}, 0, "major"), false, -10,
         {{"close_unsupported_below", "warning"}, {"unsupported_non_tertian_below", "warning"}}},
        {"non-chord fifth below counts as a dissonance", reading(64, {57}, 0, "major"), false, -26,
         {{"close_unsupported_below", "error"}, {"unsupported_dissonance_against_melody", "error"}}},
        {"bare vertical that reads as another chord", reading(74, {67}, 0, "major"), false, -20,
         {{"weak_chord_identity_below", "error"}}},
        {"same, strict", reading(74, {67}, 0, "major"), true, -148, {{"weak_chord_identity_below", "error"}}},
        {"minor chord restated in a major key", reading(69, {64}, 9, "minor", kCMajorScale, false), false, -11,
         {{"minor_restatement_below", "warning"}}},
        {"severe pair with an out-of-scale melody", reading(66, {60}, 0, "major"), false, -24,
         {{"severe_melody_pair_below", "warning"}}},
        {"only the first voice is judged, every pair counts", reading(72, {64, 66}, 0, "major"), false, -15,
         {{"severe_melody_pair_below", "warning"}}},
        {"bare vertical that names no other chord: weak identity comes last, as a warning",
         reading(67, {66}, 0, "major"), false, -42,
         {{"close_unsupported_below", "error"},
          {"unsupported_dissonance_against_melody", "error"},
          {"weak_chord_identity_below", "warning"}}},
        {"same, strict", reading(67, {66}, 0, "major"), true, -162,
         {{"close_unsupported_below", "error"},
          {"unsupported_dissonance_against_melody", "error"},
          {"weak_chord_identity_below", "error"}}},
        {"a voice hugging the melody while the vertical reads as another chord", reading(76, {73}, 0, "major"),
         false, -30,
         {{"close_unsupported_below", "warning"},
          {"non_chord_imperfect_consonance_below", "warning"},
          {"weak_chord_identity_below", "error"}}},
    };
    const CounterpointPolicyContext ctx{StyleId::Counterpoint, Side::Below, 1, false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CounterpointPolicyContext context = ctx;
        context.strict = c.strict;
        const auto r = evaluate_counterpoint_policy(c.a, context);
        EXPECT_EQ(r.score, c.score);
        ASSERT_EQ(r.findings.size(), c.findings.size());
        for (size_t i = 0; i < c.findings.size(); ++i) {
            EXPECT_EQ(r.findings[i].code, c.findings[i].code);
            EXPECT_EQ(r.findings[i].severity, c.findings[i].severity);
            // Findings are tied to voice 0 even in the case with {64, 66} under 72, where 64 alone
            // gives no finding and the warning appears once 66, six semitones from the melody, is
            // added.
            EXPECT_EQ(r.findings[i].voice_index, 0.0);
        }
    }
}

TEST(EvaluateCounterpointPolicy, OtherContextsAndNoVoiceGiveAnEmptyJudgement) {
    // This reading earns an error and -40 in the context of the test above, so the empty results
    // below come from the context.
    const SonorityReading bad = reading(72, {72}, 0, "major");
    // Each context departs from the judged one in a single field. The first shows that the
    // capitalised text does not parse to StyleId::Counterpoint, or it would yield the -40.
    for (const CounterpointPolicyContext& ctx :
         {CounterpointPolicyContext{parse_style_id("Counterpoint"), Side::Below, 1, false},
          CounterpointPolicyContext{StyleId::Counterpoint, Side::Both, 1, false},
          CounterpointPolicyContext{StyleId::Counterpoint, Side::Below, 2, false}}) {
        const auto r = evaluate_counterpoint_policy(bad, ctx);
        EXPECT_TRUE(r.findings.empty());
        EXPECT_EQ(r.score, 0.0);
    }
    const auto none = evaluate_counterpoint_policy(reading(72, {}, 0, "major"), {StyleId::Counterpoint, Side::Below, 1, true});
    EXPECT_TRUE(none.findings.empty());
    EXPECT_EQ(none.score, 0.0);
}

TEST(ClassifyCounterpointPair, CodesByBeat) {
    struct Case {
        const char* name;
        SonorityReading a;
        bool strong;
        std::vector<std::string> codes;
    };
    // The beat decides which codes a clash gets: 62 and 63 over 60 give four on a strong beat and
    // one on a weak beat, and moving the melody to 61 adds the code for a non-chord melody. Melody
    // 62 needs the missing root of the C chord, while 61, a semitone from that root, passes with
    // the same two voices.
    const std::vector<Case> cases = {
        {"two chord tones above a chord-tone melody", reading(64, {67, 72}, 0, "major"), true, {}},
        {"a voice below the melody, weak beat", reading(64, {60, 67}, 0, "major"), false, {"placement_violation"}},
        {"non-chord melody without the root", reading(62, {64, 67}, 0, "major"), true,
         {"melody_non_chord_requires_full_chord_support"}},
        {"non-chord melody a semitone from the root", reading(61, {64, 67}, 0, "major"), true, {}},
        {"chordless clashing pair, strong beat", reading(60, {62, 63}, 0, "major"), true,
         {"unsupported_dissonance_against_melody", "chordless_above_pair", "second_like_above_pair",
          "severe_above_pair"}},
        {"same pair, weak beat", reading(60, {62, 63}, 0, "major"), false, {"weak_beat_unsupported_without_anchor"}},
        {"chordless pair over a non-chord melody, weak beat", reading(61, {62, 63}, 0, "major"), false,
         {"weak_beat_unsupported_without_anchor", "weak_beat_melody_non_chord_chordless_pair"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto k = classify_counterpoint_pair(c.a, c.strong);
        EXPECT_EQ(k.codes, c.codes);
        EXPECT_EQ(k.flagged, !c.codes.empty());
    }
}

TEST(ClassifyCounterpointPair, IdentityFlags) {
    const auto full = classify_counterpoint_pair(reading(67, {72, 76}, 0, "major"), true);
    EXPECT_TRUE(full.chord_known);
    EXPECT_TRUE(full.root_sounded);
    EXPECT_TRUE(full.third_sounded);
    EXPECT_EQ(full.identity_tones, 2u);
    // The melody G is a chord tone too but is not counted, so the number covers the added voices.
    EXPECT_EQ(full.chord_tone_voices, 2u);
    EXPECT_TRUE(full.melody_chord_tone);
    EXPECT_FALSE(full.reads_as_other_chord);

    // A over C and E reads as A minor with full confidence: another root than the planned C.
    const auto other = classify_counterpoint_pair(reading(69, {72, 76}, 0, "major"), false);
    EXPECT_TRUE(other.reads_as_other_chord);
    EXPECT_FALSE(other.melody_chord_tone);

    // The pitches spell a C major triad, but without a planned root and quality none of them
    // counts as a chord tone.
    SonorityReadingInput unplanned;
    unplanned.melodyPitch = 60;
    unplanned.harmonyPitches = {64, 67};
    const auto none = classify_counterpoint_pair(read_vertical_sonority(unplanned), true);
    EXPECT_FALSE(none.chord_known);
    EXPECT_FALSE(none.root_sounded);
    EXPECT_FALSE(none.third_sounded);
    EXPECT_FALSE(none.reads_as_other_chord);
    EXPECT_EQ(none.chord_tone_voices, 0u);
}

}  // namespace
}  // namespace cantor::engine

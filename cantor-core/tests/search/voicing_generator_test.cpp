/*
 * Checks how chord names and melody intervals become lists of concrete pitches, and how those
 * lists are widened with substitute chords and other bass notes. Voicings list their pitches from
 * the top voice down, and each voice takes its limits from the VoiceRange at the same index. The
 * helpers build such ranges and pull pitches out of results, because several tests fix the order
 * of candidates as well as their content.
 */
#include "engine/search/voicing_generator.hpp"

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"

using namespace cantor::engine;

namespace {

TEST(StripNumeralSuffix, DropsQualityMarksOnly) {
    // Accidentals in front stay, as in bVII and #iv+. The bytes C3 B8 and C2 B0 are the UTF-8
    // forms of ø and °; the literal before the 7 is split because the hex escape would otherwise
    // take the 7 as another digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IVMaj7", "IV"}, {"vii\xC3\xB8" "7", "vii"}, {"ii\xC2\xB0", "ii"}, {"V7", "V"},
        {"ii", "ii"},     {"bVII", "bVII"},           {"#iv+", "#iv"},      {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_numeral_suffix(in), out) << in;
}

std::vector<VoiceRange> ranges(std::vector<std::pair<double, double>> list) {
    std::vector<VoiceRange> out;
    for (auto [lo, hi] : list) out.push_back(VoiceRange{lo, hi});
    return out;
}

bool has_pitches(const std::vector<Voicing>& list, std::vector<double> pitches) {
    for (const auto& v : list) {
        if (v.pitches == pitches) return true;
    }
    return false;
}

TEST(GenerateAllVoicings, SpacingRules) {
    const auto none = generateAllVoicings("I", 0, 0, {}, false, 2);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].pitches.empty());
    EXPECT_EQ(none[0].inversion, 0);

    // With two voices the pair may meet on one pitch (67, 67) or stand 24 apart (79, 55); the
    // upper voice just may not fall below the lower.
    const auto two = generateAllVoicings("I", 0, 2, ranges({{60, 79}, {55, 74}}), false, 0);
    EXPECT_TRUE(has_pitches(two, {67, 67}));
    EXPECT_TRUE(has_pitches(two, {79, 55}));
    for (const auto& v : two) EXPECT_GE(v.pitches[0], v.pitches[1]);

    // Three voices do have gap limits: 2 to 12 semitones for the top pair and 2 to 19 for the
    // lowest pair. {67, 55, 36} sits on both upper limits, 67-55 = 12 and 55-36 = 19.
    const auto three = generateAllVoicings("I", 0, 3, ranges({{40, 90}, {40, 90}, {30, 90}}), false, 1.5);
    EXPECT_FALSE(has_pitches(three, {79, 64, 60}));  // top pair 15 apart
    EXPECT_FALSE(has_pitches(three, {77, 64, 60}));  // 77 is no chord tone anyway; a 13 gap below is tested next
    EXPECT_TRUE(has_pitches(three, {67, 55, 36}));   // lowest pair 19 apart
    EXPECT_FALSE(has_pitches(three, {67, 55, 35}));
    EXPECT_FALSE(has_pitches(three, {64, 52, 32}));  // lowest pair 20 apart
    for (const auto& v : three) {
        EXPECT_GE(v.pitches[0] - v.pitches[1], 2);
        EXPECT_LE(v.pitches[0] - v.pitches[1], 12);
        EXPECT_GE(v.pitches[1] - v.pitches[2], 2);
        EXPECT_LE(v.pitches[1] - v.pitches[2], 19);
        EXPECT_EQ(v.position, 1.5);
        EXPECT_EQ(v.chord, "I");
    }
}

TEST(GenerateAllVoicings, InversionFromTheLowestPitch) {
    // The top voice is pinned to 67, so the lower one decides the inversion. A seventh in the bass
    // (53) is expected to report 0, the same as the root.
    const auto list = generateAllVoicings("V7", 0, 2, ranges({{67, 67}, {53, 62}}), false, 0);
    // V7 in C: 7, 11, 2, 5. Lowest 55 root, 59 third, 62 fifth, 53 seventh.
    for (const auto& v : list) {
        const double low = v.pitches[1];
        const double expected = low == 59 ? 1 : (low == 62 ? 2 : 0);
        EXPECT_EQ(v.inversion, expected) << low;
    }
}

TEST(GenerateAllVoicings, CapsAndMissingRange) {
    // Four wide voices: the enumeration stops near 400 and the answer is reduced to at most 200.
    const auto many = generateAllVoicings("I", 0, 4, ranges({{40, 90}, {40, 90}, {40, 90}, {30, 90}}), false, 0);
    EXPECT_LE(many.size(), 200u);
    EXPECT_GT(many.size(), 100u);
    try {
        generateAllVoicings("I", 0, 2, ranges({{60, 72}}), false, 0);
        FAIL();
    } catch (const EngineInvariantError& e) {
        EXPECT_STREQ(e.what(),
                     "generateAllVoicings: voiceRanges[1] is undefined \xE2\x80\x94 TS TypeError (range.min of "
                     "undefined); invalid input on both sides");
    }
    // A range whose minimum lies above its maximum gives no candidates, and neither does one
    // without a finite lower end.
    EXPECT_TRUE(generateAllVoicings("I", 0, 1, ranges({{70, 60}}), false, 0).empty());
    EXPECT_TRUE(generateAllVoicings("I", 0, 1, ranges({{-INFINITY, 60}}), false, 0).empty());
}

std::vector<double> first_pitches(const std::vector<Voicing>& list) {
    std::vector<double> out;
    for (const auto& v : list) out.push_back(v.pitches.at(0));
    return out;
}

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

TEST(IntervalCandidates, MelodicLineSingleVoice) {
    const auto list = melodic_line_interval_candidates(72, kCMajor, ranges({{48, 67}}), 3, 1, false, std::nullopt, false);
    // The order is part of the result. Intervals of 8, 12, 15, 20 and 24 semitones under 72 come
    // first, then 5, 7 and 10; scale tones such as 59, which is 13 under, are left out.
    EXPECT_EQ(first_pitches(list), (std::vector<double>{64, 60, 57, 52, 48, 67, 65, 62}));
    for (const auto& v : list) {
        EXPECT_EQ(v.chord, "I");
        EXPECT_EQ(v.position, 3);
    }
    const auto anchored =
        melodic_line_interval_candidates(72, kCMajor, ranges({{48, 84}}), 0, 1, false, std::nullopt, true);
    for (double p : first_pitches(anchored)) EXPECT_NE(std::fmod(p, 12.0), 11) << p;

    MelodicLineConfig below;
    below.placement = "below";
    const auto low = melodic_line_interval_candidates(72, {}, ranges({{40, 84}}), 0, 1, false, below, false);
    for (double p : first_pitches(low)) EXPECT_LE(p, 70) << p;
    // An empty scale does not block candidates here, unlike in
    // generateSingleVoiceIntervalCandidates, which returns nothing for one.
    const auto either = melodic_line_interval_candidates(72, {}, ranges({{40, 84}}), 0, 1, false, std::nullopt, false);
    EXPECT_EQ(first_pitches(either).at(0), 72);  // the unison passes the side rule
}

TEST(IntervalCandidates, StackedAndSingle) {
    const auto stacked =
        generateMultiVoiceIntervalCandidates(72, {}, {-3, -4}, ranges({{40, 84}, {40, 84}}), 0, 2);
    // Voice 2 tries -6 and -7; a lower voice one semitone under the upper one never appears.
    for (const auto& v : stacked) {
        ASSERT_EQ(v.pitches.size(), 2u);
        EXPECT_GE(v.pitches[0] - v.pitches[1], 2);
    }
    const auto allowedAll =
        generateMultiVoiceIntervalCandidates(72, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {-3, -4},
                                             ranges({{40, 84}, {40, 84}}), 0, 2);
    ASSERT_EQ(allowedAll.size(), 4u);
    // The lower voice is counted from the melody and not from the upper voice: 72-6 = 66 and 72-7
    // = 65. Counted from 68, the last pair would end on 64.
    EXPECT_EQ(allowedAll[0].pitches, (std::vector<double>{69, 66}));
    EXPECT_EQ(allowedAll[1].pitches, (std::vector<double>{69, 65}));
    EXPECT_EQ(allowedAll[3].pitches, (std::vector<double>{68, 65}));
    EXPECT_TRUE(generateSingleVoiceIntervalCandidates(72, {}, {-3}, VoiceRange{40, 84}, 0).empty());
    // Repeated intervals give repeated candidates, and interval 0 gives none even though 72 is in
    // the scale and the range.
    EXPECT_EQ(first_pitches(generateSingleVoiceIntervalCandidates(72, kCMajor, {-3, -8, -3, 0}, VoiceRange{40, 84}, 0)),
              (std::vector<double>{69, 64, 69}));
    EXPECT_THROW(generateSingleVoiceIntervalCandidates(72, kCMajor, {-3}, std::nullopt, 0), EngineInvariantError);
    EXPECT_THROW(generateMultiVoiceIntervalCandidates(72, kCMajor, {-3}, {}, 0, 2), EngineInvariantError);
}

TEST(Substitutions, ModesAndBassAlternatives) {
    const auto off = voicing_candidates_for_mode("I", 0, 2, ranges({{60, 79}, {55, 74}}), false, 0,
                                                 VoicingModeSetting{std::nullopt, false});
    for (const auto& v : off) EXPECT_EQ(v.source, "primary");
    const auto on = voicing_candidates_for_mode("I", 0, 1, ranges({{60, 72}}), false, 0, VoicingModeSetting{});
    bool anySubstitution = false;
    for (const auto& v : on) {
        if (v.source == "substitution") {
            anySubstitution = true;
            EXPECT_EQ(v.substituteFor, "I");
        }
    }
    EXPECT_TRUE(anySubstitution);

    Voicing c;
    c.pitches = {72, 67, 60};
    c.chord = "I";
    const auto alts = bass_alternatives(c, 0, std::string("major"), VoiceRange{36, 55});
    std::vector<double> basses;
    std::vector<double> inversions;
    for (const auto& v : alts) {
        basses.push_back(v.pitches.back());
        inversions.push_back(v.inversion);
    }
    // The given bass 60 comes first although it lies above the range. The chord tones between 36
    // and 55 follow, grouped by tone: C at 36 and 48, E at 40 and 52, G at 43 and 55.
    EXPECT_EQ(basses, (std::vector<double>{60, 36, 48, 40, 52, 43, 55}));
    EXPECT_EQ(inversions, (std::vector<double>{0, 0, 0, 1, 1, 2, 2}));
    Voicing lone;
    lone.pitches = {64};
    EXPECT_EQ(bass_alternatives(lone, 0, std::nullopt, VoiceRange{36, 55}).size(), 1u);
    // One copy of c gives 7 alternatives, so the limit of 5 has to cut the list.
    const auto capped = voicing_candidates_from_pitches({c, c}, 0, std::string("major"), VoiceRange{36, 55}, 5);
    EXPECT_EQ(capped.size(), 5u);
}

}  // namespace

/*
 * Checks how sounding pitches are read as harmony: which chord a set of pitches forms, how a
 * melody note and the harmony notes around it relate to a planned chord, and which related chords
 * are offered for a current one. Some expected chords come from a JSON fixture; the others are
 * written out as exact values. Pitches are semitone numbers and pitch classes their remainders
 * modulo 12, and several inputs mix the two. Lists are compared element by element, so the order
 * of notes, pairs and chord tones is part of what is tested.
 */
#include "engine/skeleton/vertical_sonority_microscope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {
namespace {

std::vector<double> numbers(const nlohmann::json& j) { return j.get<std::vector<double>>(); }

// The cases are shared with the UI's chord labeller, so both read the same file.
TEST(RecognizeChordSet, FixtureCases) {
    std::ifstream in(std::string(LUMIVOX_TEST_FIXTURES) + "/chord_set_recognition.json");
    // Stops here when the file did not open, because parsing a failed stream would throw a JSON
    // error that hides the cause.
    ASSERT_TRUE(in) << "fixture missing";
    const auto doc = nlohmann::json::parse(in);
    // With an empty list the loop below would never run and the test would pass without checking
    // anything.
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const auto got = recognize_chord_set(numbers(c.at("sounding")), numbers(c.at("expected")));
        const auto& want = c.at("answer");
        // A null answer means that no chord may be recognized. The continue is needed because
        // calling at() on a null value throws.
        if (want.is_null()) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        // Dereferencing an empty optional is undefined, so a missing answer ends the test here and
        // the cases after it do not run.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->symbol, want.at("symbol").get<std::string>());
        EXPECT_EQ(got->quality, want.at("quality").get<std::string>());
        EXPECT_EQ(got->rootPitchClass, want.at("root").get<double>());
        // Compared exactly, so the confidence in the fixture must be the very double the engine
        // computes, not a rounded one.
        EXPECT_EQ(got->confidence, want.at("confidence").get<double>());
    }
}

TEST(RecognizeChordSet, ListsMatchedMissingAndExtraClasses) {
    // The input is out of order and holds one foreign class. Over the root 0 the triad is 0, 4, 7,
    // which leaves 2 as the extra.
    const auto c = recognize_chord_set({7, 0, 2, 4}, {});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pitchClasses, (std::vector<double>{0, 4, 7}));
    EXPECT_EQ(c->matchedPitchClasses, (std::vector<double>{0, 4, 7}));
    EXPECT_TRUE(c->missingPitchClasses.empty());
    EXPECT_EQ(c->extraPitchClasses, (std::vector<double>{2}));

    const auto v7 = recognize_chord_set({67, 71, 65}, {});  // G B F: the D is missing
    ASSERT_TRUE(v7);
    EXPECT_EQ(v7->symbol, "G7");
    // The classes run upward from the root rather than by number: 67, 71 and 65 reduce to 7, 11
    // and 5, and the absent 2 still takes its place between 11 and 5.
    EXPECT_EQ(v7->pitchClasses, (std::vector<double>{7, 11, 2, 5}));
    EXPECT_EQ(v7->missingPitchClasses, (std::vector<double>{2}));
}

TEST(RecognizeChordSet, NanPitchIsABrokenInvariant) {
    try {
        recognize_chord_set({60, std::nan("")}, {});
        // Reached when the call returns normally. An exception of another type passes the handler
        // below, and the test framework reports it as a failure.
        FAIL() << "expected an invariant failure";
    } catch (const EngineInvariantError& e) {
        EXPECT_STREQ(e.what(), "finite pcs");
    }
}

// Melody 72 is class 0 and the harmony 64 and 67 are classes 4 and 7, so the three notes together
// fill the planned C major triad and nothing is left over to clash.
TEST(ReadVerticalSonority, WorkedExampleCMajorUnderC) {
    SonorityReadingInput in;
    in.plannedRoot = 0;
    in.plannedQuality = "major";
    in.harmonyPitches = {64, 67};
    in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
    in.melodyPitch = 72;
    const SonorityReading r = read_vertical_sonority(in);
    EXPECT_EQ(r.chordTonePitchClasses, (std::vector<double>{0, 4, 7}));
    ASSERT_EQ(r.notes.size(), 3u);
    ASSERT_EQ(r.harmonyNotes.size(), 2u);
    EXPECT_EQ(r.notes[0].role, "melody");
    // The melody leads the note list and carries -1, which cannot be mistaken for a position in
    // harmonyPitches.
    EXPECT_EQ(r.notes[0].index, -1.0);
    EXPECT_TRUE(r.notes[0].chordTone);
    EXPECT_FALSE(r.notes[0].belowMelody);
    const SonorityNote& e = r.harmonyNotes[0];
    // The interval is counted upward from the melody's class whatever the octave: 64 - 72 is -8,
    // which is 4 modulo 12. The next field keeps the plain distance, 72 - 64 = 8.
    EXPECT_EQ(e.intervalAboveMelody, 4.0);
    EXPECT_EQ(e.melodyMinusPitch, 8.0);
    EXPECT_TRUE(e.belowMelody && e.closeBelowMelody && e.chordTone && e.inScale);
    EXPECT_FALSE(e.clashesWithMelody);
    ASSERT_EQ(r.pairs.size(), 3u);
    // Pairs follow the note order (melody, 64, 67): (melody, 64), (melody, 67), (64, 67).
    EXPECT_EQ(r.pairs[0].lowPitch, 64.0);
    EXPECT_EQ(r.pairs[0].highRole, "melody");
    EXPECT_EQ(r.pairs[0].span, 8.0);
    // 72 - 67 = 5 for the melody and the upper harmony note; the last pair, 67 - 64 = 3, is the
    // one without the melody.
    EXPECT_EQ(r.pairs[1].intervalClass, 5.0);
    EXPECT_TRUE(r.pairs[2].bothHarmony);
    EXPECT_EQ(r.pairs[2].intervalClass, 3.0);
    for (double count : {r.nonChordClashCount, r.nonChordCloseBelowCount, r.clashPairCount, r.severePairCount,
                         r.mudPairCount})
        EXPECT_EQ(count, 0.0);
    ASSERT_TRUE(r.recognizedChord);
    EXPECT_EQ(r.recognizedChord->symbol, "C");
    EXPECT_EQ(r.recognizedChord->confidence, 1.0);
    EXPECT_EQ(r.soundingPitchClasses, (std::vector<double>{0, 4, 7}));
}

// Shows which planned field wins when several are given or some are absent. Explicit classes come
// before root and quality, an empty list counts as no list, and without a root or classes there
// are no chord tones at all.
TEST(ReadVerticalSonority, ChordTonesFromPlannedInputs) {
    struct Case {
        const char* name;
        std::optional<double> root;
        std::optional<std::vector<double>> classes;
        std::optional<std::string> quality;
        std::optional<double> want_root;
        std::vector<double> want_tones;
    };
    // Values are reduced modulo 12 and keep their order: 74, 65, 69 become 2, 5, 9, and root 62
    // becomes 2. Tones built on a root wrap the same way, so dominant7 on 7 gives 7, 11, 14 and
    // 17, read as 7, 11, 2, 5.
    const std::vector<Case> cases = {
        {"planned classes win and keep their order", 62, std::vector<double>{74, 65, 69}, "major", 2,
         {2, 5, 9}},
        {"classes without a root take the first as root", std::nullopt, std::vector<double>{7, 11, 2}, std::nullopt,
         7, {7, 11, 2}},
        {"empty class list falls back to root and quality", 9, std::vector<double>{}, "minor", 9, {9, 0, 4}},
        {"absent quality plans a major triad", 2, std::nullopt, std::nullopt, 2, {2, 6, 9}},
        {"unknown quality word plans a major triad", 0, std::nullopt, "minorMajor7", 0, {0, 4, 7}},
        {"seventh quality", 7, std::nullopt, "dominant7", 7, {7, 11, 2, 5}},
        {"root given as a pitch", 67, std::nullopt, "power", 7, {7, 2}},
        {"nothing planned", std::nullopt, std::nullopt, "major", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SonorityReadingInput in;
        in.plannedRoot = c.root;
        in.plannedPitchClasses = c.classes;
        in.plannedQuality = c.quality;
        // The same two notes sound in every case, so differences between the results come from the
        // planned fields alone.
        in.melodyPitch = 60;
        in.harmonyPitches = {61};
        const SonorityReading r = read_vertical_sonority(in);
        // Both sides are optionals, so an absent root matches only an absent expectation, never 0.
        EXPECT_EQ(r.plannedRoot, c.want_root);
        EXPECT_EQ(r.chordTonePitchClasses, c.want_tones);
    }
}

TEST(ReadVerticalSonority, WithoutChordEveryClashIsNonChord) {
    SonorityReadingInput in;
    in.melodyPitch = 60;
    in.harmonyPitches = {59, 55, 50};  // a semitone, a fifth and a minor seventh below
    // Class 0 stands at both ends; the reading drops the repeat and keeps seven classes.
    in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11, 0};
    const SonorityReading r = read_vertical_sonority(in);
    EXPECT_TRUE(r.chordTonePitchClasses.empty());
    EXPECT_EQ(r.scalePitchClasses.size(), 7u);
    // Counted upward from the melody, 59, 55 and 50 lie at 11, 7 and 2; the 11 and the 2 are the
    // clashes.
    EXPECT_EQ(r.nonChordClashCount, 2.0);  // the fifth below (interval above 7) is no clash
    // The notes lie 1, 5 and 10 semitones under the melody, and even 10 still counts as close.
    EXPECT_EQ(r.nonChordCloseBelowCount, 3.0);
    for (const auto& n : r.harmonyNotes) EXPECT_FALSE(n.chordTone);
    // The six pairs span 1, 5, 10, 4, 9 and 5 semitones. The span of 10 counts both as mud and as
    // a clash, so these counts overlap and must not be added up.
    EXPECT_EQ(r.mudPairCount, 1.0);     // 50-60, a seventh low down; 50-55 and 50-59 are consonant
    EXPECT_EQ(r.severePairCount, 1.0);  // 59-60
    EXPECT_EQ(r.clashPairCount, 2.0);   // 59-60 and 50-60
}

TEST(ReadVerticalSonority, MelodyAloneAndEqualPitches) {
    SonorityReadingInput alone;
    alone.melodyPitch = 64;
    const SonorityReading a = read_vertical_sonority(alone);
    EXPECT_EQ(a.notes.size(), 1u);
    EXPECT_TRUE(a.pairs.empty());
    // One sounding class is too little for a chord, yet it is still listed among the sounding
    // classes below.
    EXPECT_FALSE(a.recognizedChord);
    EXPECT_EQ(a.soundingPitchClasses, (std::vector<double>{4}));

    SonorityReadingInput unison;
    unison.melodyPitch = 64;
    unison.harmonyPitches = {64};
    const SonorityReading u = read_vertical_sonority(unison);
    // A harmony note on the melody's own pitch does pair with it, unlike two harmony notes that
    // share a pitch.
    ASSERT_EQ(u.pairs.size(), 1u);
    EXPECT_EQ(u.pairs[0].lowRole, "melody");  // equal pitches: the earlier note counts as lower
    EXPECT_EQ(u.pairs[0].span, 0.0);
    // Below means strictly lower, so a unison does not qualify.
    EXPECT_FALSE(u.harmonyNotes[0].belowMelody);
}

// Two voices on C#5 over a C3: one record per two groups of notes, the counts those of every note
// pair, and the doubled C#s make no pair of their own.
TEST(ReadVerticalSonority, DoubledPitchesPairOnceWithTheirCounts) {
    SonorityReadingInput in;
    in.melodyPitch = 60;
    in.harmonyPitches = {61, 48, 61};
    const SonorityReading r = read_vertical_sonority(in);
    // Grouping applies to the pairs alone; the note list keeps both copies of 61.
    EXPECT_EQ(r.harmonyNotes.size(), 3u);
    ASSERT_EQ(r.pairs.size(), 3u);
    EXPECT_EQ(r.pairs[0].lowPitch, 60.0);
    EXPECT_EQ(r.pairs[0].highPitch, 61.0);
    EXPECT_EQ(r.pairs[0].count, 2.0);
    EXPECT_EQ(r.pairs[1].lowPitch, 48.0);
    EXPECT_EQ(r.pairs[1].highPitch, 60.0);
    EXPECT_EQ(r.pairs[1].count, 1.0);
    EXPECT_EQ(r.pairs[2].lowPitch, 48.0);
    EXPECT_EQ(r.pairs[2].highPitch, 61.0);
    EXPECT_EQ(r.pairs[2].count, 2.0);
    EXPECT_EQ(r.severePairCount, 4.0);  // C-C# twice, C3-C#5 twice
    // These are the two 48-61 pairs. 48-60 is an octave, and 60-61 is severe without being mud.
    EXPECT_EQ(r.mudPairCount, 2.0);
    EXPECT_EQ(r.clashPairCount, 4.0);
}

TEST(ReadVerticalSonority, CarriedFlagIsHandedThrough) {
    SonorityReadingInput in;
    in.melodyPitch = 60;
    in.carriedFlag = true;
    EXPECT_EQ(read_vertical_sonority(in).carriedFlag, std::optional<bool>(true));
}

struct Alt {
    std::string symbol, name;
    std::vector<double> classes;
    double count, ratio;
};

// The assertion on the size leaves this helper, not the calling test, so later comparisons in the
// same test still run. It also keeps the indexing below within both lists.
void expect_alternatives(const std::vector<ChordAlternative>& got, const std::vector<Alt>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].symbol);
        EXPECT_EQ(got[i].chordSymbol, want[i].symbol);
        EXPECT_EQ(got[i].absoluteName, want[i].name);
        EXPECT_EQ(got[i].pitchClasses, want[i].classes);
        EXPECT_EQ(got[i].overlapWithCurrentCount, want[i].count);
        EXPECT_DOUBLE_EQ(got[i].overlapWithCurrentRatio, want[i].ratio);
    }
}

// Fills the members by position, so the values must follow the order in which the struct declares
// them. The fixed 0 goes with names spelled from C, such as Am for vi.
PresetChordAlternativeInput alternatives_input(std::string preset, std::string current, bool minor = false,
                                               std::optional<double> max = std::nullopt) {
    return {std::move(preset), std::move(current), 0, minor, max};
}

TEST(ComputeChordAlternatives, RelatedChordsByPreset) {
    // Classes are listed in ascending order, not from the root: A minor is 0, 4, 9. It shares 0
    // and 4 with the current C major, two of three tones, while III shares just the 4.
    const Alt vi{"vi", "Am", {0, 4, 9}, 2, 2.0 / 3.0}, i{"i", "Cm", {0, 3, 7}, 2, 2.0 / 3.0},
        III{"III", "E", {4, 8, 11}, 1, 1.0 / 3.0}, bIII{"bIII", "D#", {3, 7, 10}, 1, 1.0 / 3.0},
        bVI{"bVI", "G#", {0, 3, 8}, 1, 1.0 / 3.0};
    expect_alternatives(compute_chord_alternatives(alternatives_input("basic-triads", "I")), {vi, i});
    // Without a maximum three chords come back; a maximum of 5 lets bIII and bVI follow. Chords
    // sharing two tones stand before those sharing one.
    expect_alternatives(compute_chord_alternatives(alternatives_input("quartal-voicings", "I")), {vi, i, III});
    expect_alternatives(compute_chord_alternatives(alternatives_input("quartal-voicings", "I", false, 5)),
                        {vi, i, III, bIII, bVI});
    expect_alternatives(compute_chord_alternatives(alternatives_input("pedal-bass", "I")), {vi});
    const auto tritone = compute_chord_alternatives(alternatives_input("quartal-voicings", "V7"));
    ASSERT_EQ(tritone.size(), 1u);
    EXPECT_EQ(tritone[0].chordSymbol, "bII7");
    EXPECT_EQ(tritone[0].absoluteName, "C#7");
    // C#7 on 1 has the tones 1, 5, 8 and 11; of these, 5 and 11 also belong to G7.
    EXPECT_EQ(tritone[0].pitchClasses, (std::vector<double>{1, 5, 8, 11}));
    // The key changes the tones of the related chords, not which chords are related.
    EXPECT_EQ(compute_chord_alternatives(alternatives_input("add-richness", "i", true))[0].absoluteName, "D#");
    EXPECT_EQ(compute_chord_alternatives(alternatives_input("add-richness", "i", false))[0].absoluteName, "E");
}

TEST(ComputeChordAlternatives, LimitsAndEmptyAnswers) {
    struct Case {
        std::optional<double> max;
        size_t want;
    };
    // A maximum of zero or less still yields one chord, 2.5 yields three, and NaN does not shorten
    // the list of five.
    for (const Case& c : std::vector<Case>{{0, 1}, {-4, 1}, {2.5, 3}, {std::nullopt, 3}, {std::nan(""), 5}}) {
        EXPECT_EQ(compute_chord_alternatives(alternatives_input("gospel-voicings", "I", false, c.max)).size(), c.want);
    }
    // A symbol with no related chords gives an empty list rather than an error.
    for (const char* none : {"vii\u00b0", "IMaj7", "Xyz"}) {
        EXPECT_TRUE(compute_chord_alternatives(alternatives_input("gospel-voicings", none)).empty()) << none;
    }
    EXPECT_EQ(preset_creativity_mode(StyleId::SmoothPopChords), "moderate");
    EXPECT_EQ(preset_creativity_mode(parse_style_id("Basic-Triads")), "conservative");
    // 12 and 0 are the same class, so it appears once in the answer; 9 has no partner and drops
    // out.
    EXPECT_EQ(pitch_class_overlap({12, 4, 9, 0}, {0, 4, 7}), (std::vector<double>{0, 4}));
}

}  // namespace
}  // namespace cantor::engine

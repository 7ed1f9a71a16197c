/*
 * Pins the tables that turn Roman numerals into pitch classes, roots, qualities, functions and
 * related chords, along with the separate vocabulary of chord labels. The tests run rows of
 * numeral, tonic and sometimes mode through the lookups and compare whole results, including the
 * order of the chord tones. Several lookups answer for the same numeral, so rows are repeated
 * across tests and one test requires two of the lookups to agree. Unknown numerals mostly fall
 * back to the tonic major triad, while the label vocabulary reports no match.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using Pcs = std::vector<double>;

TEST(ChordFunctionLibrary, NumeralRowsGivePitchClassesFunctionAndOrder) {
    struct Case {
        const char* numeral;
        double tonic;
        Pcs pcs;
        const char* function;
        int order_key;
    };
    // Tones are the numeral's offsets plus the tonic, reduced to 0 up to 12 and kept in chord
    // order: V on tonic 2 is 7+2 = 9, 11+2 = 13 -> 1, 2+2 = 4. A fractional tonic is not rounded,
    // so 11.5+4 gives 3.5. Sevenths, IVdor and unknown text share the order key 14, so that key
    // alone does not mark a numeral as unknown.
    const std::vector<Case> cases = {
        {"i", 0, {0, 3, 7}, "tonic", 0},
        {"I", 0, {0, 4, 7}, "tonic", 1},
        {"ii\u00b0", 0, {2, 5, 8}, "predominant", 3},
        {"III", 0, {3, 7, 10}, "tonic", 5},
        {"iv", 0, {5, 8, 0}, "predominant", 6},
        {"v", 0, {7, 10, 2}, "dominant", 8},
        {"V", 2, {9, 1, 4}, "dominant", 9},
        {"VI", 0, {8, 0, 3}, "tonic", 11},
        {"VII", 0, {10, 2, 5}, "dominant", 12},
        {"vii\u00b0", 0, {11, 2, 5}, "dominant", 13},
        {"IVdor", 0, {5, 9, 0}, "predominant", 14},
        {"V7 with tonic 9", 9, {4, 8, 11, 2}, "dominant", 14},
        {"vii\u00f87", 0, {11, 2, 5, 9}, "dominant", 14},
        {"ii7", 0, {2, 5, 9, 0}, "predominant", 14},
        {"ii\u00f87", 0, {2, 5, 8, 0}, "predominant", 14},
        {"IVMaj7", 0, {5, 9, 0, 4}, "predominant", 14},
        {"ivMaj7", 0, {5, 8, 0, 4}, "predominant", 14},
        {"vi7", 0, {9, 0, 4, 7}, "tonic", 14},
        {"VI7", 0, {8, 0, 3, 6}, "tonic", 14},
        {"VIIMaj7", 0, {10, 2, 5, 9}, "dominant", 14},
        {"vii", 0, {0, 4, 7}, "tonic", 14},
        {"", 0, {0, 4, 7}, "tonic", 14},
        {" I", 0, {0, 4, 7}, "tonic", 14},
        {"I with tonic 11.5", 11.5, {11.5, 3.5, 6.5}, "tonic", 1},
    };
    for (const auto& c : cases) {
        std::string numeral = c.numeral;
        // Row names may carry a note, so "V7 with tonic 9" is cut to "V7" before the lookup. The
        // name " I" has no " with" and keeps its leading space, which is what makes it unknown.
        if (auto space = numeral.find(" with"); space != std::string::npos && space > 0) numeral.resize(space);
        EXPECT_EQ(numeral_pitch_classes(numeral, c.tonic), c.pcs) << c.numeral;
        EXPECT_EQ(numeral_function(numeral), c.function) << c.numeral;
        EXPECT_EQ(numeral_order_key(numeral), c.order_key) << c.numeral;
    }
}

TEST(ChordFunctionLibrary, NotesCoverNumeralChord) {
    std::vector<double> all12;
    for (int p = 60; p < 72; ++p) all12.push_back(p);
    struct Case {
        const char* name;
        const char* numeral;
        Pcs pitches;
        bool covered;
    };
    // The pitches are reduced to classes and must include each chord tone; extra notes do no harm.
    // For V7 the notes 55, 59, 62 give 7, 11, 2 and lack 5, so the answer is false. No pitches at
    // all counts as covered, which is a case of its own, since no tone is present then.
    const std::vector<Case> cases = {
        {"no pitches", "V7", {}, true},
        {"all twelve classes", "VIIMaj7", all12, true},
        {"V7 without its seventh", "V7", {55, 59, 62}, false},
        {"V over G B D", "V", {55, 59, 62}, true},
        {"octaves reduce to classes", "V", {67, 71, 62, 43}, true},
        {"71 and 59 are both class 11", "vii\u00b0", {71, 59, 62, 65}, true},
        {"missing fifth", "I", {60, 64}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(notes_cover_numeral_chord(c.numeral, 0, c.pitches), c.covered) << c.name;
}

TEST(ChordFunctionLibrary, CandidateOrderRanksSharedThenRootDistanceThenKey) {
    NumeralOrderContext v_in_c{0, {7, 11, 2}, 7};
    std::vector<std::string> worked = {"I", "vii\u00b0", "iii"};
    sort_numeral_candidates(worked, v_in_c);
    EXPECT_EQ(worked, (std::vector<std::string>{"iii", "vii\u00b0", "I"}));

    // i and I share two classes with the C-minor-ish reference and sit on the same root.
    NumeralOrderContext tonic_ref{0, {0, 7}, 0};
    std::vector<std::string> tie = {"I", "i", "IMaj7", "iMaj7"};
    sort_numeral_candidates(tie, tonic_ref);
    // The order key settles the triads, 0 for i and 1 for I. The two sevenths come out in the
    // order they went in.
    EXPECT_EQ(tie, (std::vector<std::string>{"i", "I", "IMaj7", "iMaj7"}));

    // A NaN tonic gives distances that cannot be ranked, and a sort needs a consistent order, so
    // the comparison throws instead of returning an answer.
    NumeralOrderContext broken{std::numeric_limits<double>::quiet_NaN(), {0, 4, 7}, 0};
    EXPECT_THROW(numeral_candidate_order("I", "V", broken), EngineInvariantError);
}

TEST(ChordFunctionLibrary, RootQualityAndTemplateFollowModeLists) {
    struct Case {
        const char* numeral;
        double tonic;
        double root;
        const char* quality;
        Pcs chord;
    };
    // The quality word and the template are found separately: "dim" is no numeral, so its root is
    // the tonic and its tones are the major triad 5, 9, 0, yet its quality reads as diminished. V7
    // and VI7 have a quality of their own, "dominant7", while iMaj7 and iii7 report the plain
    // triad quality.
    const std::vector<Case> cases = {
        {"V7", 9, 4, "dominant7", {4, 8, 11, 2}},
        {"VI7", 0, 8, "dominant7", {8, 0, 3, 6}},
        {"ii\u00f87", 0, 2, "diminished", {2, 5, 8, 0}},
        {"vii\u00b0", 0, 11, "diminished", {11, 2, 5}},
        {"III", 0, 3, "major", {3, 7, 10}},
        {"iMaj7", 0, 0, "minor", {0, 3, 7, 11}},
        {"IIIMaj7", 0, 3, "major", {3, 7, 10, 2}},
        {"iii7", 2, 6, "minor", {6, 9, 1, 4}},
        {"", 5, 5, "major", {5, 9, 0}},
        {"dim", 5, 5, "diminished", {5, 9, 0}},
        {"V", 11.5, 6.5, "major", {6.5, 10.5, 1.5}},
        // The minor v and the Dorian IV sit on their own roots, not on the tonic.
        {"v", 0, 7, "minor", {7, 10, 2}},
        {"v", 9, 4, "minor", {4, 7, 11}},
        {"IVdor", 9, 2, "major", {2, 6, 9}},
    };
    for (const auto& c : cases) {
        // Both values of the mode flag must give the same answer for these rows, so a numeral
        // whose result depends on the mode does not belong in the table.
        for (bool minor : {false, true}) {
            NumeralRootQuality rq = numeral_root_and_quality(c.numeral, c.tonic, minor);
            EXPECT_EQ(rq.root, c.root) << c.numeral << " minor=" << minor;
            EXPECT_EQ(rq.quality, c.quality) << c.numeral << " minor=" << minor;
            EXPECT_EQ(numeral_chord_template(c.numeral, c.tonic, minor), c.chord) << c.numeral << " minor=" << minor;
        }
    }
    // The mode lists differ in what they hold: VII has no place in the major list and sits at 10
    // in the minor one.
    EXPECT_EQ(major_mode_degree_offset("VII"), std::nullopt);
    EXPECT_EQ(minor_mode_degree_offset("VII"), 10.0);
    EXPECT_EQ(major_mode_degree_offset("vii\u00f87"), 11.0);
}

TEST(ChordFunctionLibrary, TemplatesMatchNumeralPitchClassesForListedNumerals) {
    const std::vector<const char*> listed = {
        "I", "IMaj7", "ii", "ii7", "iii", "iii7", "IV", "IVMaj7", "V", "V7", "vi", "vi7", "vii\u00b0",
        "vii\u00f87", "i", "iMaj7", "ii\u00b0", "ii\u00f87", "III", "IIIMaj7", "iv", "ivMaj7", "VI", "VI7",
        "VII", "VIIMaj7", "v", "IVdor"};
    // The two lookups must agree on the order of the tones as well as the classes, because vectors
    // compare element by element. A numeral added to one table needs the same row in the other.
    for (const char* numeral : listed) {
        for (double tonic : {0.0, 4.0, 9.0, 11.0}) {
            EXPECT_EQ(numeral_chord_template(numeral, tonic, true), numeral_pitch_classes(numeral, tonic)) << numeral;
        }
    }
}

TEST(ChordFunctionLibrary, RelatedNumeralsByCreativityMode) {
    using Names = std::vector<std::string_view>;
    struct Case {
        const char* numeral;
        const char* mode;
        Names related;
    };
    const std::vector<Case> cases = {
        {"I", "conservative", {"vi"}},
        {"I", "moderate", {"vi", "i"}},
        {"I", "adventurous", {"vi", "i", "III", "bIII", "bVI"}},
        {"I", "", {"vi", "i", "III", "bIII", "bVI"}},
        {"I", "Conservative", {"vi", "i", "III", "bIII", "bVI"}},
        {"i", "adventurous", {"III", "I"}},
        {"V7", "conservative", {}},
        {"V7", "moderate", {}},
        {"V7", "adventurous", {"bII7"}},
        {"V", "conservative", {"iii"}},
        {"V", "adventurous", {"iii"}},
        {"vii\u00b0", "adventurous", {}},
        {"iv", "moderate", {"VI", "IV"}},
    };
    for (const auto& c : cases) EXPECT_EQ(related_numeral_chords(c.numeral, c.mode), c.related) << c.numeral << "/" << c.mode;
}

TEST(ChordFunctionLibrary, ChordTonesOfTheRelatedVocabulary) {
    struct Case {
        const char* numeral;
        bool minor;
        Pcs tones;
    };
    // Here the mode can move the root: III is 4, 8, 11 in major and 3, 7, 10 in minor. VII still
    // resolves to root 10 with the minor flag off, although the major degree list above has no
    // entry for it.
    const std::vector<Case> cases = {
        {"bII7", false, {1, 5, 8, 11}},
        {"III", false, {4, 8, 11}},
        {"III", true, {3, 7, 10}},
        {"bVI", false, {8, 0, 3}},
        {"bIII", true, {3, 7, 10}},
        {"vi", false, {9, 0, 4}},
        {"i", false, {0, 3, 7}},
        {"VII", false, {10, 2, 5}},
        {"vii\u00b0", true, {11, 2, 5}},
        {"ii\u00b0", false, {2, 5, 8}},
        // Real roots for the dominant seventh, the minor v and the Dorian IV.
        {"V7", false, {7, 11, 2, 5}},
        {"V7", true, {7, 11, 2, 5}},
        {"v", false, {7, 10, 2}},
        {"IVdor", true, {5, 9, 0}},
        {"unknown", false, {0, 4, 7}},
        {"", true, {0, 4, 7}},
    };
    for (const auto& c : cases) EXPECT_EQ(numeral_chord_tones(c.numeral, 0, c.minor), c.tones) << c.numeral;
}

TEST(ChordLabelTests, VocabularyRootsAndQualities) {
    struct Case {
        const char* label;
        std::optional<double> root;
        std::optional<std::string_view> quality;
    };
    // Labels match the whole text exactly, so "iio" and a trailing space find nothing. This
    // vocabulary is narrower than the numeral tables: v and IVdor have no entry here. It also
    // names triads only, so V7 is "major" where the root and quality lookup above says
    // "dominant7".
    const std::vector<Case> cases = {
        {"I", 0, "major"},          {"i", 0, "minor"},           {"V", 7, "major"},
        {"V7", 7, "major"},         {"VI", 8, "major"},          {"vi", 9, "minor"},
        {"III", 3, "major"},        {"iii", 4, "minor"},         {"VII", 10, "major"},
        {"ii\u00b0", 2, "diminished"}, {"vii\u00f87", 11, "diminished"}, {"iMaj7", 0, "minor"},
        {"IIIMaj7", 3, "major"},    {"VIIMaj7", 10, "major"},    {"ivMaj7", 5, "minor"},
        {"v", std::nullopt, std::nullopt},        {"vii", std::nullopt, std::nullopt},
        {"bVII", std::nullopt, std::nullopt},     {"iio", std::nullopt, std::nullopt},
        {"IVdor", std::nullopt, std::nullopt},    {"", std::nullopt, std::nullopt},
        {"VIIMaj7 ", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roman_numeral_root_offset(c.label), c.root) << c.label;
        EXPECT_EQ(roman_numeral_triad_quality(c.label), c.quality) << c.label;
        EXPECT_EQ(is_known_roman_numeral(c.label), c.root) << c.label;
    }
}

}  // namespace

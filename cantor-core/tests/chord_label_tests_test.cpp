/*
 * Checks the root offset and the triad quality read from a Roman numeral label, side by side on
 * the same labels, so that both lookups accept and reject alike.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chord_label_tests.hpp"

namespace {

using cantor::engine::roman_numeral_root_offset;
using cantor::engine::roman_numeral_triad_quality;

TEST(ChordLabelTests, KnownLabels) {
    struct Case {
        std::string label;
        double offset;
        std::string quality;
    };
    // Letter case and suffix both matter: VII lies 10 semitones above the tonic, vii with the
    // degree sign 11.
    const std::vector<Case> cases = {
        {"VII", 10, "major"},        {"vii\u00B0", 11, "diminished"}, {"VI", 8, "major"},
        {"vi", 9, "minor"},          {"V7", 7, "major"},              {"ii\u00F87", 2, "diminished"},
        {"ii\u00B0", 2, "diminished"}, {"ivMaj7", 5, "minor"},        {"VIIMaj7", 10, "major"},
        {"III", 3, "major"},         {"iii7", 4, "minor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roman_numeral_root_offset(c.label), c.offset) << c.label;
        EXPECT_EQ(roman_numeral_triad_quality(c.label), c.quality) << c.label;
    }
}

TEST(ChordLabelTests, OutsideTheVocabularyBothAnswerNothing) {
    // Near misses count as unknown, such as vii without its degree sign or V after a space.
    for (const std::string label : {"", "v", "vii", "I7", "i7", " V", "viio", "vii0", "bVI", "Xyz", "VIIMaj7x"}) {
        EXPECT_EQ(roman_numeral_root_offset(label), std::nullopt) << label;
        EXPECT_EQ(roman_numeral_triad_quality(label), std::nullopt) << label;
    }
}

}  // namespace

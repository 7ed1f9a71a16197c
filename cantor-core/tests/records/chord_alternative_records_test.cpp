/*
 * Checks the record that asks for chord alternatives and the one that answers. The input may be an
 * object or an array in field order, and each form goes through the value reader and the text
 * reader, whose errors are compared in full, position included. The rest covers how the suggestion
 * limit is derived and the exact text of the answer.
 */
#include "engine/records/chord_alternative_records.hpp"

#include <gtest/gtest.h>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

TEST(ChordAlternativeInputReading, ObjectAndArrayForms) {
    struct Case {
        const char* name;
        const char* json;
        std::string from_value;
        std::string from_text;
    };
    // The form that all accepted spellings without a limit are written back in: the tonic 7
    // becomes 7.0, and a missing or null limit leaves no key.
    const std::string four = R"({"preset":"basic-triads","currentChordSymbol":"IV","tonicPitchClass":7.0,"isMinor":false})";
    // Only the fifth element may be left out, so an array of four is complete and one of three is
    // not, although the message asks for 5. With six, the value reader sees the whole length,
    // while the text reader stops at column 31, the comma after the fifth.
    const Case cases[] = {
        {"object", R"({"preset":"basic-triads","currentChordSymbol":"IV","tonicPitchClass":7,"isMinor":false})", four, four},
        {"limit null", R"({"preset":"basic-triads","currentChordSymbol":"IV","tonicPitchClass":7,"isMinor":false,"maxSuggestions":null})",
         four, four},
        {"array of four", R"(["basic-triads","IV",7,false])", four, four},
        {"array of five", R"(["basic-triads","IV",7,false,2.5])",
         R"({"preset":"basic-triads","currentChordSymbol":"IV","tonicPitchClass":7.0,"isMinor":false,"maxSuggestions":2.5})",
         R"({"preset":"basic-triads","currentChordSymbol":"IV","tonicPitchClass":7.0,"isMinor":false,"maxSuggestions":2.5})"},
        {"array of three", R"(["basic-triads","IV",7])",
         "error: invalid length 3, expected struct PresetChordAlternativeInput with 5 elements",
         "error: invalid length 3, expected struct PresetChordAlternativeInput with 5 elements at line 1 column 23"},
        {"array of six", R"(["basic-triads","IV",7,false,1,1])", "error: invalid length 6, expected fewer elements in array",
         "error: trailing characters at line 1 column 31"},
        {"empty object", "{}", "error: missing field `preset`", "error: missing field `preset` at line 1 column 2"},
        {"tonic as text", R"({"tonicPitchClass":"7"})", R"(error: invalid type: string "7", expected f64)",
         R"(error: invalid type: string "7", expected f64 at line 1 column 22)"},
        {"minor as zero", R"({"isMinor":0})", "error: invalid type: integer `0`, expected a boolean",
         "error: invalid type: integer `0`, expected a boolean at line 1 column 12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(via_value<PresetChordAlternativeInput>(c.json), c.from_value) << c.name;
        EXPECT_EQ(via_text<PresetChordAlternativeInput>(c.json), c.from_text) << c.name;
    }
    // Without an "input" key the command's argument reader names both the key and the command,
    // before any field of the record is looked at.
    EXPECT_EQ(chord_alternative_input_arg(Json::object()).error(),
              "invalid args `input` for command `suggest_chord_alternatives`: command suggest_chord_alternatives missing "
              "required key input");
}

TEST(ChordAlternativeRules, LimitAndAnswer) {
    struct Case {
        std::optional<double> max;
        double limit;
    };
    // A missing limit means 3, and anything below 1 is raised to 1, so 0 and -4 still ask for one
    // suggestion. Fractions and larger numbers pass unchanged: 2.5 is neither rounded nor cut.
    const Case cases[] = {{std::nullopt, 3}, {0, 1}, {-4, 1}, {2.5, 2.5}, {1, 1}, {7, 7}};
    for (const auto& c : cases) {
        PresetChordAlternativeInput input{"basic-triads", "IV", 0, false, c.max};
        EXPECT_EQ(chord_alternative_limit(input), c.limit);
    }
    EXPECT_EQ(chord_alternatives_to_json({}), "[]");
    // Whole numbers are written with ".0" and 2.0 / 3.0 with the digits needed to read back the
    // same double.
    EXPECT_EQ(chord_alternatives_to_json({ChordAlternative{"ii", "ii", {2, 5, 9}, 2, 2.0 / 3.0},
                                          ChordAlternative{"bVII", "Bb", {2, 5, 10}, 0, 0}}),
              R"([{"chordSymbol":"ii","absoluteName":"ii","pitchClasses":[2.0,5.0,9.0],"overlapWithCurrentCount":2.0,"overlapWithCurrentRatio":0.6666666666666666},)"
              R"({"chordSymbol":"bVII","absoluteName":"Bb","pitchClasses":[2.0,5.0,10.0],"overlapWithCurrentCount":0.0,"overlapWithCurrentRatio":0.0}])");
}

}  // namespace
}  // namespace cantor::engine

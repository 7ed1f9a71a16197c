/*
 * Checks how notes are read from JSON and how musical records are written back as text. Reading
 * runs along two paths, one from an already parsed value and one straight from text, and each
 * input is sent down both through the helpers via_value and via_text. The paths accept the same
 * notes, but their error texts differ, as the text path adds a line and column. Writing goes
 * through free functions that append to a string supplied by the caller, so records can be joined
 * into larger answers.
 */
#include "engine/records/musical_records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One input with its expected result on each path. A result starting with "error: " is a refusal;
// otherwise it is the note written back out, which shows both what was read and how it is
// normalised.
struct NoteCase {
    const char* name;
    const char* json;
    std::string from_value;  // written record or error on the desktop path
    std::string from_text;   // same on the plug-in path
};

// The two expectations are kept apart because messages are compared in full. Changing a field
// name, the wording or the point where reading stops alters at least one of them.
TEST(NoteReading, BothPathsFollowTheRecordRules) {
    // Shared result for inputs that carry no more than the three required fields: whole numbers
    // come back with .0, and null or undeclared fields leave no trace.
    const std::string plain = R"({"pitch":60.0,"start":0.0,"duration":1.0})";
    // Columns count characters from 1. A wrong type is reported where the value ends: in the
    // "pitch as string" case nine characters precede "60", which takes four, giving 13. A missing
    // field is reported at the closing brace, column 22 for the input without duration. The array
    // form needs all five places, so absent optionals must be given as null there. With six
    // entries the value path knows the length and reports 6, while the text path stops at the
    // comma after the fifth entry, column 18.
    const NoteCase cases[] = {
        {"integers read as floats", R"({"pitch":60,"start":0,"duration":1})", plain, plain},
        {"null velocity and id are absent", R"({"pitch":60,"start":0,"duration":1,"velocity":null,"id":null})", plain,
         plain},
        {"optional fields kept", R"({"id":"n1","velocity":0.8,"duration":0.5,"start":2,"pitch":64.5})",
         R"({"pitch":64.5,"start":2.0,"duration":0.5,"velocity":0.8,"id":"n1"})",
         R"({"pitch":64.5,"start":2.0,"duration":0.5,"velocity":0.8,"id":"n1"})"},
        {"undeclared keys skipped whatever they hold",
         R"({"pitch":60,"start":0,"duration":1,"channel":3,"deep":{"a":[1,[2,{"b":null}]]}})", plain, plain},
        {"key differing in case is undeclared", R"({"pitch":60,"start":0,"duration":1,"Velocity":1})", plain, plain},
        {"missing duration", R"({"pitch":60,"start":0})", "error: missing field `duration`",
         "error: missing field `duration` at line 1 column 22"},
        {"missing start and duration names start", R"({"pitch":60})", "error: missing field `start`",
         "error: missing field `start` at line 1 column 12"},
        {"pitch as string", R"({"pitch":"60","start":0,"duration":1})", R"(error: invalid type: string "60", expected f64)",
         R"(error: invalid type: string "60", expected f64 at line 1 column 13)"},
        {"pitch null", R"({"pitch":null,"start":0,"duration":1})", "error: invalid type: null, expected f64",
         "error: invalid type: null, expected f64 at line 1 column 13"},
        {"id as number", R"({"pitch":60,"start":0,"duration":1,"id":5})", "error: invalid type: integer `5`, expected a string",
         "error: invalid type: integer `5`, expected a string at line 1 column 41"},
        {"velocity as boolean", R"({"pitch":60,"start":0,"duration":1,"velocity":true})",
         "error: invalid type: boolean `true`, expected f64",
         "error: invalid type: boolean `true`, expected f64 at line 1 column 50"},
        {"array form", R"([60,1,2,0.5,"a"])", R"({"pitch":60.0,"start":1.0,"duration":2.0,"velocity":0.5,"id":"a"})",
         R"({"pitch":60.0,"start":1.0,"duration":2.0,"velocity":0.5,"id":"a"})"},
        {"array form with nulls", R"([60,0,1,null,null])", plain, plain},
        {"array of four", R"([60,0,1,null])", "error: invalid length 4, expected struct Note with 5 elements",
         "error: invalid length 4, expected struct Note with 5 elements at line 1 column 13"},
        {"empty array", "[]", "error: invalid length 0, expected struct Note with 5 elements",
         "error: invalid length 0, expected struct Note with 5 elements at line 1 column 2"},
        {"array of six", R"([60,0,1,null,null,7])", "error: invalid length 6, expected fewer elements in array",
         "error: trailing characters at line 1 column 18"},
        {"string", R"("C4")", R"(error: invalid type: string "C4", expected struct Note)",
         R"(error: invalid type: string "C4", expected struct Note at line 1 column 4)"},
        {"number", "60", "error: invalid type: integer `60`, expected struct Note",
         "error: invalid type: integer `60`, expected struct Note at line 1 column 2"},
        {"null", "null", "error: invalid type: null, expected struct Note",
         "error: invalid type: null, expected struct Note at line 1 column 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(via_value<Note>(c.json), c.from_value) << c.name;
        EXPECT_EQ(via_text<Note>(c.json), c.from_text) << c.name;
    }
}

// Uses the public reader directly, without the helpers. The ok check has to end the test on
// failure, because the next step takes the value. The extra parentheses around the expected note
// keep the macro from splitting its braces at the commas.
TEST(NoteReading, ReadNoteTakesAJsonValue) {
    auto note = read_note(Json::parse(R"({"pitch":60,"start":0,"duration":1})"));
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note.value(), (Note{60, 0, 1, std::nullopt, std::nullopt}));
}

TEST(MusicalRecordWriting, KeysInDeclarationOrderAndAbsentValuesLeftOut) {
    struct Case {
        const char* name;
        std::string written;
        std::string expected;
    };
    // Gives each writer a fresh empty string, so that a case holds one record's text and nothing
    // from the case before. Taking the writer as a parameter lets one helper serve every record
    // type in the table.
    auto text = [](auto write, const auto& record) {
        std::string out;
        write(out, record);
        return out;
    };
    // Pitch and velocity are NaN and become null, while the missing id drops its key. A reader
    // would refuse this note again, since a null pitch is an error on both paths.
    const Note nan_note{kNaN, 0, 1, kNaN, std::nullopt};
    // Holds one note with both optional fields and one with neither, showing that keys are left
    // out per note and not for the list as a whole.
    const Voice voice{"alto", {Note{67, 0, 1, 0.75, "x"}, Note{65, 1, 1, std::nullopt, std::nullopt}}};
    const Cadence cadence{8, "PAC", 6, {"V", "I"}};
    // Paired with the next record to show both states of the tonic: nullopt removes the key, 9 is
    // written as 9.0. An empty cadence list is still written, as [].
    const KeyAnalysis without_tonic{{cadence}, false, std::nullopt};
    const KeyAnalysis with_tonic{{}, true, 9};
    const ChordState state{0, "I", "tonic", false, 0.5, "root", std::nullopt};
    const ChordState state_with_duration{2, "V7", "dominant", true, 1, "third", 0.5};
    // A NaN tonic stays in the text as null, in contrast to the missing tonic of the key analysis
    // above.
    const HarmonicSkeleton skeleton{{state}, 2, false, kNaN};
    // The nested range is written as an object in its place, and the voice index comes out as 0.0
    // like the other numbers.
    const GeneratedVoice generated{{VoicedNote{55, 0, 1, true}}, 0, VoiceRange{48, 67}};
    const VoicedChord chord{0, "I", {48, 55, 64}, 0};
    const Case cases[] = {
        {"note with NaN pitch and velocity", text(write_note, nan_note), R"({"pitch":null,"start":0.0,"duration":1.0,"velocity":null})"},
        {"voice", text(write_voice, voice),
         R"({"id":"alto","notes":[{"pitch":67.0,"start":0.0,"duration":1.0,"velocity":0.75,"id":"x"},{"pitch":65.0,"start":1.0,"duration":1.0}]})"},
        {"voice range", text(write_voice_range, VoiceRange{40, 84}), R"({"min":40.0,"max":84.0})"},
        {"cadence", text(write_cadence, cadence), R"({"position":8.0,"type":"PAC","preparationStart":6.0,"requiredChords":["V","I"]})"},
        {"key analysis without tonic", text(write_key_analysis, without_tonic),
         R"({"cadences":[{"position":8.0,"type":"PAC","preparationStart":6.0,"requiredChords":["V","I"]}],"isMinor":false})"},
        {"key analysis with tonic", text(write_key_analysis, with_tonic), R"({"cadences":[],"isMinor":true,"tonic":9.0})"},
        {"chord state without duration", text(write_chord_state, state),
         R"({"position":0.0,"chord":"I","function":"tonic","isLocked":false,"melodyFit":0.5,"melodyChordTone":"root"})"},
        {"chord state with duration", text(write_chord_state, state_with_duration),
         R"({"position":2.0,"chord":"V7","function":"dominant","isLocked":true,"melodyFit":1.0,"melodyChordTone":"third","melodyNoteDuration":0.5})"},
        {"skeleton with NaN tonic", text(write_harmonic_skeleton, skeleton),
         R"({"skeleton":[{"position":0.0,"chord":"I","function":"tonic","isLocked":false,"melodyFit":0.5,"melodyChordTone":"root"}],"harmonicRhythm":2.0,"isMinor":false,"tonic":null})"},
        {"generated voice", text(write_generated_voice, generated),
         R"({"notes":[{"pitch":55.0,"start":0.0,"duration":1.0,"isChordTone":true}],"voiceIndex":0.0,"range":{"min":48.0,"max":67.0}})"},
        {"voiced note", text(write_voiced_note, VoicedNote{60.5, 0.25, 0.75, false}),
         R"({"pitch":60.5,"start":0.25,"duration":0.75,"isChordTone":false})"},
        {"voiced chord", text(write_voiced_chord, chord), R"({"position":0.0,"chord":"I","voicing":[48.0,55.0,64.0],"inversion":0.0})"},
    };
    // Strings are compared whole, so moving a key in a writer fails here even if the JSON would
    // mean the same.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

// Writers must add to the end of the string and leave what is already there. A writer that cleared
// or assigned its output would lose the opening bracket and the first range. Separators are the
// caller's job, which is why the comma is added by hand.
TEST(MusicalRecordWriting, WritingAppendsToTheAnswerText) {
    std::string out = "[";
    write_voice_range(out, VoiceRange{1, 2});
    out += ",";
    write_voice_range(out, VoiceRange{3, 4});
    out += "]";
    EXPECT_EQ(out, R"([{"min":1.0,"max":2.0},{"min":3.0,"max":4.0}])");
}

}  // namespace
}  // namespace cantor::engine

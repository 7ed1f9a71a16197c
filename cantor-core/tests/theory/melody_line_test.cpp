#include "engine/theory/melody_line.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cantor::engine {
namespace {

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, 0.8, std::nullopt}; }

TEST(MelodyLine, KeepsOneNoteAtATime) {
    struct Case {
        std::string name;
        std::vector<Note> melody;
        std::vector<Note> line;
        std::vector<std::size_t> line_note_of;
    };
    const std::vector<Case> cases = {
        {"a double stop keeps its upper note", {note(62, 0, 1), note(69, 0, 1), note(71, 1, 1)},
         {note(69, 0, 1), note(71, 1, 1)}, {0, 0, 1}},
        {"a unison double stop keeps the longer note", {note(76, 0, 1), note(76, 0, 2), note(74, 2, 1)},
         {note(76, 0, 2), note(74, 2, 1)}, {0, 0, 1}},
        {"a note dragged onto the next one's time gives way to the higher",
         {note(60, 0, 1), note(64, 1, 1), note(65, 1, 1), note(67, 3, 1)},
         {note(60, 0, 1), note(65, 1, 1), note(67, 3, 1)}, {0, 1, 1, 2}},
        {"a note lengthened over the next ends where the next starts", {note(72, 0, 3), note(74, 1, 1), note(76, 2, 1)},
         {note(72, 0, 1), note(74, 1, 1), note(76, 2, 1)}, {0, 1, 2}},
        {"a note held under a moving line: the line moves, the held note is heard beside it",
         {note(28, 0, 16), note(40, 0, 4), note(53, 4, 8), note(40, 12, 4)},
         {note(40, 0, 4), note(53, 4, 8), note(40, 12, 4)}, {0, 0, 1, 2}},
        {"a note held from before the line starts leads until the line's first onset",
         {note(50, 0, 8), note(62, 2, 1), note(64, 3, 1)}, {note(50, 0, 2), note(62, 2, 1), note(64, 3, 1)}, {0, 1, 2}},
        {"starts within a millionth of a beat are one onset", {note(67, 1, 1), note(71, 1 + 4e-7, 1)},
         {note(71, 1 + 4e-7, 1)}, {0, 0}},
        {"the line follows the starts, whatever order the notes come in", {note(71, 1, 1), note(62, 0, 1), note(69, 0, 1)},
         {note(69, 0, 1), note(71, 1, 1)}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const MelodyLine line = melody_line(c.melody);
        EXPECT_FALSE(line.whole) << c.name;
        EXPECT_EQ(line.notes, c.line) << c.name;
        EXPECT_EQ(line.line_note_of, c.line_note_of) << c.name;
    }
}

TEST(MelodyLine, AMelodyOfOneLineIsItsOwnLine) {
    const std::vector<std::vector<Note>> melodies = {
        {},
        {note(60, 0, 1), note(62, 1, 1), note(64, 3, 2)},  // touching notes and a rest
        {note(60, 0, 1 + 5e-7), note(62, 1, 1)},           // a tail of less than a millionth of a beat
        {note(64, 2, 1), note(60, 0, 1)},                   // out of order, yet never two at once
    };
    for (const auto& melody : melodies) {
        const MelodyLine line = melody_line(melody);
        EXPECT_TRUE(line.whole);
        EXPECT_EQ(line.notes, melody);
        std::vector<std::size_t> identity(melody.size());
        for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = i;
        EXPECT_EQ(line.line_note_of, identity);
    }
}

TEST(MelodyLine, PhraseEndsNameTheLineNoteStruckWithTheirNote) {
    const MelodyLine line = melody_line({note(62, 0, 1), note(69, 0, 1), note(71, 1, 1), note(67, 2, 2), note(74, 2, 2)});
    const std::vector<PhraseBoundary> phrases = {{0, 1, "weak"}, {2, 2, "strong"}, {3, 4, "strong"}, {4.5, 4, "weak"},
                                                 {5, 4, "weak"}, {-1, 0, "weak"}};
    std::vector<double> indices;
    for (const PhraseBoundary& b : phrases_on_line(phrases, line)) indices.push_back(b.noteIndex);
    // The lower note of the first double stop and of the last name their onsets' line notes; an index that
    // names no note stays as it is.
    EXPECT_EQ(indices, (std::vector<double>{0, 1, 2, 4.5, 5, -1}));

    OracleInput input;
    input.melodyNotes = {note(62, 0, 1), note(69, 0, 1), note(71, 1, 1), note(67, 2, 2), note(74, 2, 2)};
    input.melodyPitches = {62, 69, 71, 67, 74};
    put_melody_line(input, melody_line(input.melodyNotes));
    EXPECT_EQ(input.melodyNotes, (std::vector<Note>{note(69, 0, 1), note(71, 1, 1), note(74, 2, 2)}));
    EXPECT_EQ(input.melodyPitches, (std::vector<double>{69, 71, 74}));
}

// A note that starts a few ticks after another, while it sounds, is struck with it; one that starts later, or
// after the notes there have ended, is an onset of its own.
TEST(MelodyLine, ANoteRolledIntoAnOnsetIsStruckWithIt) {
    struct Case {
        std::string name;
        std::vector<Note> melody;
        double tempo;
        std::vector<Note> struck;  // none: the melody is read as it is
    };
    const double tick = 1.0 / 480;
    const std::vector<Case> cases = {
        {"a double stop's lower note a tick late starts with the upper and keeps its length",
         {note(69, 0, 1), note(62, tick, 1), note(71, 1, 1)}, 120, {note(69, 0, 1), note(62, 0, 1), note(71, 1, 1)}},
        {"so does an upper note 0.05 beat late at 120 BPM (the window is 0.06 beat)",
         {note(62, 2, 1), note(71, 2.05, 0.95)}, 120, {note(62, 2, 1), note(71, 2, 0.95)}},
        {"a triple stop rolled upwards", {note(55, 0, 2), note(62, 0.01, 2), note(71, 0.02, 2)}, 120,
         {note(55, 0, 2), note(62, 0, 2), note(71, 0, 2)}},
        {"0.05 beat late at 60 BPM is past the window (0.03 beat)", {note(62, 2, 1), note(71, 2.05, 0.95)}, 60, {}},
        {"without a tempo the window is 120 BPM's", {note(69, 0, 1), note(62, 0.05, 1)}, 0,
         {note(69, 0, 1), note(62, 0, 1)}},
        {"starts within a millionth of a beat stay as they are", {note(67, 1, 1), note(71, 1 + 4e-7, 1)}, 120, {}},
        {"a run over a drone: each note starts after the one before has ended",
         {note(50, 0, 4), note(74, 0, 0.03), note(76, 0.03, 0.03), note(78, 0.06, 0.03)}, 120, {}},
        {"a note held on from an earlier onset does not draw a later one in",
         {note(50, 0, 4), note(74, 3.98, 1)}, 120, {}},
        {"a melody of one line", {note(60, 0, 0.02), note(62, 0.02, 1)}, 120, {}},
    };
    for (const Case& c : cases) {
        const auto struck = melody_as_struck(c.melody, c.tempo);
        if (c.struck.empty()) {
            EXPECT_FALSE(struck.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(struck.has_value()) << c.name;
        EXPECT_EQ(*struck, c.struck) << c.name;
        EXPECT_FALSE(melody_as_struck(*struck, c.tempo).has_value()) << c.name << ": read again";
        EXPECT_FALSE(melody_line(*struck).whole) << c.name;
    }
    EXPECT_DOUBLE_EQ(onset_window(120), 0.06);
    EXPECT_DOUBLE_EQ(onset_window(-5), 0.06);
    EXPECT_DOUBLE_EQ(onset_window(60), 0.03);
}

// The cases are shared with the UI, which reads a melody's onsets so for its key and phrase detection.
TEST(MelodyLine, StrikesTheSharedCasesAsTheUiDoes) {
    std::ifstream in(std::string(LUMIVOX_TEST_FIXTURES) + "/struck_onsets.json");
    ASSERT_TRUE(in) << "fixture missing";
    const auto doc = nlohmann::json::parse(in);
    const auto notes = [](const nlohmann::json& list) {
        std::vector<Note> out;
        for (const auto& n : list) out.push_back(note(n.at(0).get<double>(), n.at(1).get<double>(), n.at(2).get<double>()));
        return out;
    };
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const auto struck = melody_as_struck(notes(c.at("melody")), c.at("tempo").get<double>());
        if (c.at("struck").is_null()) {
            EXPECT_FALSE(struck.has_value());
            continue;
        }
        ASSERT_TRUE(struck.has_value());
        EXPECT_EQ(*struck, notes(c.at("struck")));
    }
}

}  // namespace
}  // namespace cantor::engine

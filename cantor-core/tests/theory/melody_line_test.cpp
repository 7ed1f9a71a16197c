#include "engine/theory/melody_line.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, 0.8, std::nullopt}; }

std::vector<Note> notes_of(const nlohmann::json& list) {
    std::vector<Note> out;
    for (const auto& n : list) out.push_back(note(n.at(0).get<double>(), n.at(1).get<double>(), n.at(2).get<double>()));
    return out;
}

nlohmann::json fixture(const std::string& name) {
    std::ifstream in(std::string(LUMIVOX_TEST_FIXTURES) + "/" + name);
    EXPECT_TRUE(in) << name << " missing";
    return in ? nlohmann::json::parse(in) : nlohmann::json::object({{"cases", nlohmann::json::array()}});
}

// The cases are shared with the UI, which reads the line so for its key, its phrases and its chord names.
TEST(MelodyLine, KeepsOneNoteAtATime) {
    const auto doc = fixture("melody_lines.json");
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const MelodyLine line = melody_line(notes_of(c.at("melody")));
        EXPECT_EQ(line.whole, c.at("whole").get<bool>());
        EXPECT_EQ(line.notes, notes_of(c.at("line")));
        EXPECT_EQ(line.line_note_of, c.at("line_note_of").get<std::vector<std::size_t>>());
        EXPECT_EQ(line.entering, c.at("entering").get<std::vector<std::size_t>>());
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

// A part played with the sustain pedal, each note ringing 16 to 20 beats on under the next ones (or 20 beats, a
// quarter beat apart), is read note by note, each note lasting until the next; the walking melody over one low
// note held from its first beat to its last is that melody, the low note beside it.
TEST(MelodyLine, RingingNotesAreReadNoteByNote) {
    for (const auto shape : {testing::MelodyShape::ringing, testing::MelodyShape::sustained, testing::MelodyShape::held_under}) {
        SCOPED_TRACE(testing::melody_shape_name(shape));
        const std::vector<Note> melody = testing::shaped_request("gospel-voicings", 6, 1000, shape).input.melodyNotes;
        const MelodyLine line = melody_line(melody);
        EXPECT_FALSE(line.whole);
        EXPECT_TRUE(line.entering.empty());
        const std::size_t first = shape == testing::MelodyShape::held_under ? 1 : 0;
        ASSERT_EQ(line.notes.size(), melody.size() - first);
        for (std::size_t k = 0; k < line.notes.size(); ++k) {
            const Note& m = melody[k + first];
            EXPECT_EQ(line.notes[k].pitch, m.pitch) << k;
            EXPECT_EQ(line.notes[k].start, m.start) << k;
            EXPECT_EQ(line.line_note_of[k + first], k);
            if (k + 1 < line.notes.size()) {
                EXPECT_DOUBLE_EQ(line.notes[k].duration, std::min(m.duration, line.notes[k + 1].start - m.start)) << k;
            }
        }
    }
}

// A melody strikes notes beside its line where two start together or one enters under a held note; one whose
// every onset strikes one note is one line, however long its notes ring on under the next ones.
TEST(MelodyLine, ReadsWhetherTheMelodyStrikesNotesBesideItsLine) {
    struct Case {
        const char* name;
        std::vector<Note> melody;
        bool beside;
    };
    const std::vector<Case> cases = {
        {"of one line", {note(60, 0, 1), note(62, 1, 1)}, false},
        {"ringing on under the next notes", {note(60, 0, 6), note(64, 1, 5), note(62, 2, 4)}, false},
        {"a double stop", {note(67, 0, 1), note(59, 0, 1), note(69, 1, 1)}, true},
        {"a drone entering under a held note", {note(71, 0, 2), note(55, 1, 4), note(72, 2, 1)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strikes_beside_line(melody_line(c.melody), c.melody.size()), c.beside);
    }
    for (const auto shape : {testing::MelodyShape::ringing, testing::MelodyShape::sustained, testing::MelodyShape::held_under}) {
        SCOPED_TRACE(testing::melody_shape_name(shape));
        const std::vector<Note> melody = testing::shaped_request("gospel-voicings", 6, 200, shape).input.melodyNotes;
        EXPECT_EQ(strikes_beside_line(melody_line(melody), melody.size()), shape == testing::MelodyShape::held_under);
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
    const auto doc = fixture("struck_onsets.json");
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const auto struck = melody_as_struck(notes_of(c.at("melody")), c.at("tempo").get<double>());
        if (c.at("struck").is_null()) {
            EXPECT_FALSE(struck.has_value());
            continue;
        }
        ASSERT_TRUE(struck.has_value());
        EXPECT_EQ(*struck, notes_of(c.at("struck")));
    }
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks the adapter that raises a voice crowding the melody by an octave when another voice lies
 * a sixth or an octave above that melody. Each check builds voices and one melody note, lets the
 * adapter rewrite the voices in place, and reads the pitches back from the same vector. The first
 * test walks through interval patterns, and the second covers the style, side and onset conditions
 * that must hold before anything moves.
 */
#include "engine/adapters/full_chords/output_adapter_full_chords_melody_transparency.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

TEST(MelodyTransparency, LiftsCrowdingVoicesAboveTheSixthOrOctave) {
    struct Case { const char* name; double melody; std::vector<double> voices; std::vector<double> expected; };
    // In the first row 63 is 3 above the melody and 69 is 9 above, so 63 rises to 75; the expected
    // pitches run low to high across the voices, so the first voice ends on 69. In the second row
    // 64 would land on 76, which is taken, and the onset stays as it was.
    const std::vector<Case> cases{
        {"third lifted over the sixth", 60, {63, 69}, {69, 75}},
        {"collision leaves the onset", 60, {64, 68, 76}, {64, 68, 76}},
        {"no sixth or octave", 60, {62, 64}, {62, 64}},
        {"a fourth does not count", 60, {65, 72}, {65, 72}},
        {"above the keyboard top", 100, {102, 109}, {102, 109}},
        {"one voice above", 60, {63, 50}, {63, 50}},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices;
        for (double p : c.voices) voices.push_back(Voice{"v", {note(p, 0)}});
        output_adapter_full_chords_melody_transparency(voices, {note(c.melody, 0)}, StyleId::BasicTriads, Side::Both, false);
        std::vector<double> got;
        for (const Voice& v : voices) got.push_back(v.notes[0].pitch);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(MelodyTransparency, GatesAndOnsetMatching) {
    auto make = [] { return std::vector<Voice>{Voice{"a", {note(63, 0), note(63, 0)}}, Voice{"b", {note(69, 0)}}}; };
    struct Case { const char* name; std::string style; std::optional<std::string> side; bool changes; };
    for (const Case& c : {Case{"below side", "basic-triads", std::string("below"), false},
                          Case{"no side", "basic-triads", std::nullopt, false},
                          Case{"other style", "close-harmony", std::string("above"), false},
                          Case{"above side", "basic-triads", std::string("above"), true}}) {
        // The adapter edits its argument, so each row starts from fresh voices.
        auto voices = make();
        output_adapter_full_chords_melody_transparency(voices, {note(60, 0)}, parse_style_id(c.style),
                                                      parse_side(c.side ? &*c.side : nullptr), false);
        EXPECT_EQ(voices[0].notes[0].pitch == 69, c.changes) << c.name;
        EXPECT_EQ(voices[0].notes[1].pitch, 63) << c.name;  // a second note on the same onset is not considered
    }
    // The voices start at 0.5 and the melody at 0, so the 63 finds no matching onset and is not
    // lifted.
    std::vector<Voice> offbeat{Voice{"a", {note(63, 0.5)}}, Voice{"b", {note(69, 0.5)}}};
    output_adapter_full_chords_melody_transparency(offbeat, {note(60, 0)}, StyleId::BasicTriads, Side::Both, false);
    EXPECT_EQ(offbeat[0].notes[0].pitch, 63);
}

}  // namespace
}  // namespace cantor::engine

#include "engine/adapters/cross_style/output_adapter_melody_contour_revoice.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

std::vector<Voice> voices_at(const std::vector<std::vector<double>>& lines) {
    std::vector<Voice> out;
    for (const auto& l : lines) {
        Voice v{"v", {}};
        for (std::size_t i = 0; i < l.size(); ++i) v.notes.push_back(note(l[i], static_cast<double>(i)));
        out.push_back(v);
    }
    return out;
}

TEST(MelodyContourRevoice, StandingVoiceFollowsTheMelody) {
    struct Case { const char* name; std::vector<double> melody; std::vector<std::vector<double>> lines;
                  std::vector<double> expected_second; };
    const std::vector<Case> cases{
        {"rises to the nearest chord tone", {67, 69}, {{76, 76}, {60, 60}}, {77, 60}},
        // voice 1 also stands still; 81 is then held by voice 0, so it rises to 84
        {"another voice holds the nearest", {67, 69}, {{76, 76}, {77, 77}}, {81, 84}},
        {"repeated melody pitch", {67, 67}, {{76, 76}, {60, 60}}, {76, 60}},
        {"voice below the melody", {67, 69}, {{60, 60}, {55, 55}}, {60, 55}},
        {"voice that moved", {67, 69}, {{76, 74}, {60, 60}}, {74, 60}},
        {"falling melody", {69, 67}, {{79, 79}, {60, 60}}, {77, 60}},
    };
    for (const Case& c : cases) {
        auto voices = voices_at(c.lines);
        MelodyContourRevoiceContext ctx;
        ctx.chordPitchClassesByPosition = {{5, 9, 0}, {5, 9, 0}};
        for (std::size_t i = 0; i < c.melody.size(); ++i) ctx.melody.push_back(note(c.melody[i], static_cast<double>(i)));
        ctx.enabled = true;
        output_adapter_melody_contour_revoice(voices, ctx);
        EXPECT_EQ((std::vector<double>{voices[0].notes[1].pitch, voices[1].notes[1].pitch}), c.expected_second) << c.name;
    }
}

// A jig's top voice doubles the melody an octave up, F sharp 6 over F sharp 5, and stands still while the
// melody falls to D5 over a D major chord. The nearest placement, D6, doubles the melody again: parallel
// octaves. In a style that forbids them the voice takes the next placement, A5.
TEST(MelodyContourRevoice, MakesNoParallelWhereTheStyleForbidsThem) {
    struct Case { const char* name; bool no_new_parallels; double expected; };
    const std::vector<Case> cases{
        {"the nearest placement, whatever it makes", false, 86},
        {"the nearest that makes no parallel", true, 81},
    };
    for (const Case& c : cases) {
        auto voices = voices_at({{90, 90}, {69, 69}, {62, 62}});
        MelodyContourRevoiceContext ctx;
        ctx.chordPitchClassesByPosition = {{2, 6, 9}, {2, 6, 9}};
        ctx.melody = {note(78, 0), note(74, 1)};
        ctx.enabled = true;
        ctx.no_new_parallels = c.no_new_parallels;
        output_adapter_melody_contour_revoice(voices, ctx);
        EXPECT_EQ(voices[0].notes[1].pitch, c.expected) << c.name;
        EXPECT_EQ(voices[1].notes[1].pitch, 69) << c.name;
        EXPECT_EQ(voices[2].notes[1].pitch, 62) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine

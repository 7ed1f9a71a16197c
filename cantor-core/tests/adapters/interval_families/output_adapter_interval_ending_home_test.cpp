/*
 * Checks how the last harmony notes are moved to tonic-triad tones when the melody comes to its
 * end. Each test builds voices and a melody on the same beats, lets the adapter edit the voices in
 * place and reads the pitches back. The cases go from one free voice, through a voice limited by a
 * held note, to two voices placed together.
 */
#include "engine/adapters/interval_families/output_adapter_interval_ending_home.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

const std::vector<long long> kCMajor{0, 2, 4, 5, 7, 9, 11};

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// One voice per inner list, with the list index as the start beat, so entry i sounds with entry i
// of melody_of().
std::vector<Voice> voices_at(const std::vector<std::vector<double>>& lines) {
    std::vector<Voice> out;
    for (const auto& l : lines) {
        Voice v{"v", {}};
        for (std::size_t i = 0; i < l.size(); ++i) v.notes.push_back(note(l[i], static_cast<double>(i)));
        out.push_back(v);
    }
    return out;
}

std::vector<Note> melody_of(const std::vector<double>& pitches) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
    return out;
}

TEST(IntervalEndingHome, PerNoteRepairPrefersTheHomeInterval) {
    struct Case { const char* name; std::vector<long long> scale; double melody; double harmony; bool above;
                  double lo, hi; double expected; };
    // In the first row 72 - 64 = 8 replaces a third below, and 64 lies within 60 to 71; in the
    // second 64 - 60 = 4 replaces a sixth above. The next three keep their pitch: the melody ends
    // on class 2, the scale has six classes, or it lacks the tonic 0. In the last, 67 is class 7
    // and already belongs to the triad.
    const std::vector<Case> cases{
        {"thirds below take the minor sixth", kCMajor, 72, 69, false, 60, 71, 64},
        {"sixths above take the major third", kCMajor, 60, 69, true, 61, 81, 64},
        {"melody on the second degree", kCMajor, 74, 69, false, 55, 73, 69},
        {"six-class scale", {0, 2, 4, 5, 7, 9}, 72, 69, false, 60, 71, 69},
        {"tonic not in scale", {1, 2, 4, 5, 7, 9, 11}, 72, 69, false, 60, 71, 69},
        {"already a triad tone", kCMajor, 72, 67, false, 60, 71, 67},
    };
    for (const Case& c : cases) {
        auto voices = voices_at({{c.harmony}});
        output_adapter_interval_ending_home(voices, melody_of({c.melody}), c.scale, 0, c.above, c.lo, c.hi);
        EXPECT_EQ(voices[0].notes[0].pitch, c.expected) << c.name;
    }
}

TEST(IntervalEndingHome, HeldNoteIsNeverMovedOrCrossed) {
    // Voice 1 holds 66 from before the last melody note; voice 0 may not pass it, so the home third
    // E4 is out of reach, C5 shares the melody's class and G4 is taken.
    std::vector<Voice> voices{Voice{"a", {note(70, 1)}}, Voice{"b", {Note{66, 0, 2, std::nullopt, std::nullopt}}}};
    output_adapter_interval_ending_home(voices, melody_of({60, 60}), kCMajor, 0, true, 61, 81);
    EXPECT_EQ(voices[1].notes[0].pitch, 66);
    EXPECT_EQ(voices[0].notes[0].pitch, 67);
}

TEST(IntervalEndingHome, JointRevoicingPutsTheTonicInTheBass) {
    auto voices = voices_at({{71, 69}, {67, 65}});
    output_adapter_interval_ending_home(voices, melody_of({74, 72}), kCMajor, 0, false, 55, 71);
    EXPECT_EQ(voices[0].notes[1].pitch, 64);
    EXPECT_EQ(voices[1].notes[1].pitch, 60);
    // The revoicing is limited to the ending, so the note on the beat before keeps its pitch.
    EXPECT_EQ(voices[0].notes[0].pitch, 71);
}

}  // namespace
}  // namespace cantor::engine

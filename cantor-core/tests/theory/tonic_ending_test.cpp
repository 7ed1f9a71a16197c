/*
 * Checks how a melody's close on the tonic is found and how an accompanying line is changed to
 * suit it. The start of the last melody note selects the chord state beneath it, and the ending
 * counts only if that note has the tonic's pitch class. For the line, line_note_at_ending yields
 * the index that sound_from then needs to rewrite the note in place. Time comparisons allow a
 * small tolerance, which the cases 0.0000005 beat late pin down.
 */
#include "engine/theory/tonic_ending.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace cantor::engine {
namespace {

Note n(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(TonicTriad, ThirdFollowsTheScalesMinorTest) {
    struct Case {
        const char* name;
        double tonic;
        std::vector<double> scale;
        double third;
    };
    // Tonic 19 reduces to class 7; the scale holds 10, three semitones up, so the third is minor.
    // With no scale, tonic 9 takes the major third, 13, which wraps to 1.
    const std::vector<Case> cases = {
        {"G major", 7, {7, 9, 11, 0, 2, 4, 6}, 11},
        {"E minor", 4, {4, 6, 7, 9, 11, 0, 2}, 7},
        {"D dorian reads as minor", 2, {2, 4, 5, 7, 9, 11, 0}, 5},
        {"no scale: major", 9, {}, 1},
        {"a tonic beyond the octave", 19, {7, 10, 2}, 10},
    };
    for (const Case& c : cases) {
        const TonicTriad triad = tonic_triad(c.tonic, c.scale);
        EXPECT_EQ(triad.third, c.third) << c.name;
        EXPECT_EQ(triad.root, std::fmod(c.tonic, 12.0)) << c.name;
        EXPECT_EQ(triad.fifth, std::fmod(c.tonic + 7.0, 12.0)) << c.name;
    }
    const std::vector<double> g_major{7, 9, 11, 0, 2, 4, 6};
    const TonicTriad g = tonic_triad(7, g_major);
    EXPECT_TRUE(g.holds(43) && g.holds(59) && g.holds(74));
    // Classes 4 and 0 belong to the G major scale but not to its triad.
    EXPECT_FALSE(g.holds(64) || g.holds(60));
}

TEST(TonicEnding, LastNoteIsTheLatestStartTheLaterOfEqualOnes) {
    EXPECT_EQ(last_melody_note({}), nullptr);
    const std::vector<Note> melody{n(67, 0, 1), n(71, 4, 1), n(62, 2, 1), n(67, 4, 1)};
    // Two notes start at 4, and the one further along the list wins. The list need not be sorted,
    // and the result points into the caller's vector, so it lives only as long as that vector.
    EXPECT_EQ(last_melody_note(melody), &melody[3]);
    EXPECT_TRUE(melody_ends_on_tonic(melody, 7));
    EXPECT_TRUE(melody_ends_on_tonic(melody, 19));
    EXPECT_FALSE(melody_ends_on_tonic(melody, 11));
    EXPECT_FALSE(melody_ends_on_tonic({}, 0));
}

TEST(TonicEnding, TheChordStatesUnderTheLastNote) {
    auto states = [](std::vector<double> positions) {
        std::vector<ChordState> out;
        for (double p : positions) {
            ChordState s;
            s.position = p;
            out.push_back(s);
        }
        return out;
    };
    const std::vector<Note> home{n(64, 4, 2), n(62, 6, 1), n(60, 7, 4)};  // C major, the last C at beat 7
    struct Case {
        const char* name;
        std::vector<ChordState> states;
        std::vector<Note> melody;
        std::optional<std::size_t> final_state;
        // A value equal to states.size() means there is no ending, as in the last two cases.
        std::size_t ending;
    };
    const std::vector<Case> cases = {
        {"struck before the last note, then one placed while it is held", states({0, 4, 6, 9}), home, 2, 2},
        {"struck with it", states({0, 7, 9}), home, 1, 1},
        {"of equal positions the later", states({0, 7, 7}), home, 2, 2},
        {"a hair after its onset still counts", states({0, 7.0000005}), home, 1, 1},
        {"every state later", states({8}), home, std::nullopt, 1},
        {"a melody ending off the tonic has no ending", states({0, 6}), {n(64, 4, 2), n(62, 7, 4)}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(final_state_index(c.states, last_melody_note(c.melody)->start), c.final_state);
        EXPECT_EQ(tonic_ending_state(c.states, c.melody, 0), c.ending);
    }
}

TEST(TonicEnding, TheLineNoteAtTheEndingAndItsNewPitch) {
    struct Case {
        const char* name;
        std::vector<Note> line;
        double t;
        std::optional<std::size_t> at;
        std::vector<Note> after;  // sound_from(line, at, t, 59)
    };
    // In the split case the note from 1 to 4 becomes 64 from 1 to 2 and 59 from 2 to 4. The line
    // grows by one note, so indexes past the split shift.
    const std::vector<Case> cases = {
        {"struck there", {n(62, 0, 2), n(64, 2, 2)}, 2, 1, {n(62, 0, 2), n(59, 2, 2)}},
        {"held into it: split, the part before keeps its pitch", {n(62, 0, 1), n(64, 1, 3)}, 2, 1,
         {n(62, 0, 1), n(64, 1, 1), n(59, 2, 2)}},
        {"struck a hair late still counts as struck", {n(64, 2.0000005, 2)}, 2, 0, {n(59, 2.0000005, 2)}},
        {"a rest at the ending", {n(62, 0, 1), n(64, 3, 1)}, 2, std::nullopt, {}},
        {"a note ending there does not sound", {n(62, 0, 2)}, 2, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const std::optional<std::size_t> at = line_note_at_ending(c.line, c.t);
        EXPECT_EQ(at, c.at) << c.name;
        // sound_from needs a valid index, so a rest at the ending leaves nothing to rewrite.
        if (!at || !c.at) continue;
        std::vector<Note> line = c.line;
        sound_from(line, *at, c.t, 59);
        EXPECT_EQ(line, c.after) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine

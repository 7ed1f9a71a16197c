/*
 * Checks the groundwork the integrity steps share: which note of a voice counts as sounding in a
 * slot, how long a slot lasts, how far below the melody voices may be placed, and how chord
 * coverage is counted. Each check is a table of plain inputs and expected results, with no
 * registers involved.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_slot.hpp"

#include <gtest/gtest.h>

namespace cantor::engine::full_chords {
namespace {

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(ChordToneIntegritySlot, SoundingNotePrefersTheNoteAlreadySounding) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        SlotWindow window;
        std::optional<std::size_t> expected;
    };
    // Expected values are indexes into the voice's note list. The first two rows swap the list
    // order to show that position does not decide: the note held since 0 wins both times. A note's
    // end is exclusive, so one lasting from 0 to 1 is silent in a window starting at 1.
    const std::vector<Case> cases{
        {"held note beats one starting inside", {note(60, 0, 2), note(62, 1.5, 1)}, {1, 2}, 0},
        {"starting inside first, then held", {note(62, 1.5, 1), note(60, 0, 2)}, {1, 2}, 1},
        {"latest of the held notes", {note(60, 0, 2), note(62, 0.5, 2)}, {1, 2}, 1},
        {"earliest of the late notes", {note(62, 1.6, 1), note(64, 1.2, 1)}, {1, 2}, 1},
        {"ends at the window start", {note(60, 0, 1)}, {1, 2}, std::nullopt},
        {"zero duration counts as 0.01", {note(60, 1, 0)}, {1, 1.01}, 0},
        {"no notes", {}, {0, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices{Voice{"v", c.notes}};
        EXPECT_EQ(sounding_note_indices(voices, 0, 1, c.window)[0], c.expected) << c.name;
    }
}

TEST(ChordToneIntegritySlot, WindowsAndOffsets) {
    const SlotWindow zero = slot_window(note(60, 2, 0));
    EXPECT_EQ(zero.start, 2);
    EXPECT_DOUBLE_EQ(zero.end, 2.01);
    // The last offset is the widest one. 83 and 84 sit on either side of a step from 15 to 12, so
    // moving that limit by one semitone breaks a check.
    EXPECT_EQ(preferred_offsets_below(83).back(), 15);
    EXPECT_EQ(preferred_offsets_below(84).back(), 12);
    EXPECT_EQ(preferred_offsets_below(96).back(), 9);
}

TEST(ChordToneIntegritySlot, CoverageExcusesChordTonesHarshAgainstTheMelody) {
    SlotHarmony c_major;
    c_major.chord_pcs = {0, 4, 7};
    c_major.has_root = c_major.has_fifth = c_major.third_rule = true;
    c_major.third_pc = 4;
    c_major.fifth_pc = 7;
    struct Case {
        const char* name;
        double melody;
        std::vector<double> pitches;
        double missing, cover;
    };
    // An excused tone counts as covered, so missing and cover add up to 3 in every row. Melody 68
    // has pitch class 8, a semitone from the fifth at 7; melody 70 has 10, a tritone from the
    // third at 4. Melody 62 excuses nothing, so silence misses all three.
    const std::vector<Case> cases{
        {"complete", 72, {60, 64, 67}, 0, 3},
        {"fifth missing", 72, {60, 64}, 1, 2},
        {"fifth missing but a semitone off the melody", 68, {60, 64}, 0, 3},
        {"third a tritone off a non-chord melody note", 70, {60, 67}, 0, 3},
        {"nothing sounding", 62, {}, 3, 0},
    };
    for (const Case& c : cases) {
        SlotHarmony h = c_major;
        h.melody_pitch = c.melody;
        EXPECT_EQ(missing_chord_tone_count(h, c.pitches), c.missing) << c.name;
        EXPECT_EQ(chord_coverage_score(h, c.pitches), c.cover) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine::full_chords

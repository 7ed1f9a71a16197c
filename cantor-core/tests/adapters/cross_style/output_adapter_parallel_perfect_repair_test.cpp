/*
 * Drives the pass that rewrites a slot so that it no longer moves in parallel fifths or octaves
 * with the slot before it, against the melody or among the voices. Each test sets up melody,
 * chords and usually roots on a GuardSetup, builds notes with voices_at and calls the pass, which
 * changes the voices in place. Where a repair is at stake, the number of parallels is asserted
 * before the call, so that a lower number afterwards can be credited to the pass. Without the run
 * flag or the chord lists nothing moves.
 */
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_parallel_perfect_repair.hpp"
#include "engine/base/pitch_class.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// Replaces the whole params member, so members not named here, such as across, keep their
// defaults. A test that needs them has to assign params again afterwards.
AdapterContext repair_context(const GuardSetup& setup, bool run, bool third_mode) {
    AdapterContext c = setup.context();
    c.params = ParallelPerfectRepairParams{.run = run, .keep_third = third_mode};
    return c;
}

// Counts the parallel fifths and octaves from slot 0 to slot 1 among melody and voices.
int parallels(const std::vector<Note>& melody, const std::vector<Voice>& voices) {
    // Both slots are indexed by the same part number and dereferenced without a test, so the
    // melody and every voice need a note in slot 0 and in slot 1.
    const auto a = slot_parts(melody, voices, 0), b = slot_parts(melody, voices, 1);
    int k = 0;
    for (std::size_t p = 0; p < a.size(); ++p) {
        for (std::size_t q = p + 1; q < a.size(); ++q) {
            // A pair counts when both parts move in the same direction; a held part or contrary
            // motion is skipped.
            if (*a[p] == *b[p] || *a[q] == *b[q] || ((*b[p] > *a[p]) != (*b[q] > *a[q]))) continue;
            // Folding by 12 treats compound intervals as simple ones: 19 semitones become 7. A
            // fourth stays 5 and is not counted.
            const double r0 = std::fmod(std::fabs(*a[q] - *a[p]), 12.0), r1 = std::fmod(std::fabs(*b[q] - *b[p]), 12.0);
            // A remainder of 0 also comes from a unison, so both slots have to hold real octaves:
            // 64 over 52 and then 62 over 50 counts, two parts on one pitch do not.
            if ((r0 == 7 && r1 == 7) || (r0 == 0 && r1 == 0 && *a[q] != *a[p] && *b[q] != *b[p])) ++k;
        }
    }
    return k;
}

TEST(ParallelPerfectRepair, ClearsAFifthUnderTheMelodyByTheShortestMove) {
    GuardSetup setup("basic-triads", "below", 2);
    setup.melody_at({60, 62});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{7, 11, 2}};
    setup.roots = std::vector<double>{0, 7};
    auto voices = voices_at({{53, 55}, {36, 43}});
    // The melody goes from 60 to 62 and the upper voice from 53 to 55, 7 semitones apart both
    // times.
    ASSERT_EQ(parallels(setup.melody, voices), 1);
    output_adapter_parallel_perfect_repair(voices, 2, repair_context(setup, true, false));
    EXPECT_EQ(parallels(setup.melody, voices), 0);
    EXPECT_EQ(voices[1].notes[1].pitch, 43) << "the bass on the root never moves";
    // From 55 the nearest other tones of the chord are 59, 4 away, and 50, 5 away; 59 leaves a
    // third under the melody's 62.
    EXPECT_EQ(voices[0].notes[1].pitch, 59) << "the nearest chord tone that clears it";
}

TEST(ParallelPerfectRepair, TheOnlyThirdMayNotLeaveAndThirdModeBringsItBack) {
    GuardSetup setup("close-harmony", "both", 3);
    setup.melody_at({67, 69});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{2, 5, 9}};
    setup.roots = std::vector<double>{0, 2};
    // Four parallels and no part on the third F; the bass holds the root.
    auto voices = voices_at({{72, 74}, {55, 57}, {48, 50}});
    // All parts rise by 2. The melody pairs with the middle voice (12) and the bass (19), and the
    // bass also pairs with the upper voice (24) and the middle voice (7). With melody and bass in
    // place, both other voices have to move to leave a single parallel.
    ASSERT_EQ(parallels(setup.melody, voices), 4);
    output_adapter_parallel_perfect_repair(voices, 3, repair_context(setup, true, true));
    EXPECT_EQ(parallels(setup.melody, voices), 1) << "the melody's fifth over the bass on its root stays";
    // Which voice takes the F is left open, so every voice is searched for pitch class 5.
    bool third = false;
    for (const Voice& v : voices) third = third || pitch_class(v.notes[1].pitch) == 5;
    EXPECT_TRUE(third) << "a move onto the missing third wins over an equal one";
}

TEST(ParallelPerfectRepair, TheBassStaysTheLowestVoice) {
    // Octaves between the melody and one voice (64/52 to 62/50) under a G chord; every chord tone
    // that clears them would put another voice under the bass, so the slot keeps its parallel.
    struct Case {
        const char* name;
        std::vector<std::vector<double>> voices;
        double floor;
    };
    // In the first row the middle voice at 50 would meet or pass the bass by going to 47 or 43,
    // while 55 is taken and 59 passes the upper voice. In the second the bass at 50 finds 47 and
    // 43 under its floor of 48, and 55 over the voice at 53.
    const std::vector<Case> cases{
        {"the middle voice under the bass (the held-notes stack after the placement guard)",
         {{60, 55}, {52, 50}, {43, 47}}, 28},
        {"the bass over the voice above it", {{60, 57}, {55, 53}, {52, 50}}, 48},
    };
    for (const Case& c : cases) {
        GuardSetup setup("basic-triads", "below", 3);
        setup.bounds.bass_floor = c.floor;
        setup.melody_at({64, 62});
        setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{7, 11, 2}};
        setup.roots = std::vector<double>{0, 7};
        auto voices = voices_at(c.voices);
        ASSERT_EQ(parallels(setup.melody, voices), 1) << c.name;
        output_adapter_parallel_perfect_repair(voices, 3, repair_context(setup, true, false));
        for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(voices[v].notes[1].pitch, c.voices[v][1]) << c.name;
    }
}

TEST(ParallelPerfectRepair, CrossesAPartOnlyWhenTheCallerChecksTheAnswer) {
    // Fifths between the melody and the upper voice, Bb5 -> G5 under F6 -> D6, over G minor: every chord
    // tone near D6 that clears them is the melody's, the lower voice's or lies under both.
    GuardSetup setup("basic-triads", "above", 2);
    setup.melody_at({82, 79});
    setup.chords = OptionalPitchClassLists{std::vector<double>{10, 2, 5}, std::vector<double>{7, 10, 2}};
    setup.roots = std::vector<double>{10, 7};
    // Both runs start from these pitches; voices_at builds fresh voices each time, so the default
    // run cannot affect the crossing one.
    const std::vector<std::vector<double>> written{{86, 82}, {89, 86}};
    auto kept = voices_at(written);
    ASSERT_EQ(parallels(setup.melody, kept), 1);
    output_adapter_parallel_perfect_repair(kept, 2, repair_context(setup, true, false));
    EXPECT_EQ(kept[1].notes[1].pitch, 86) << "by default the slot keeps its fifths";

    auto crossed = voices_at(written);
    std::size_t moves = 0;
    AdapterContext across = repair_context(setup, true, false);
    // Assigning params whole drops what repair_context put there. The counter is a local of this
    // test and has to outlive the call that reports through it.
    across.params = ParallelPerfectRepairParams{.run = true, .across = true, .moves_across = &moves};
    output_adapter_parallel_perfect_repair(crossed, 2, across);
    EXPECT_EQ(parallels(setup.melody, crossed), 0);
    // At 74 the voice is 5 under the melody's 79, so the fifth of 89 over 82 is not repeated.
    EXPECT_EQ(crossed[1].notes[1].pitch, 74) << "D5, under the melody and the lower voice";
    EXPECT_EQ(moves, 1u);
}

TEST(ParallelPerfectRepair, OffWithoutTheRunFlagOrChordLists) {
    GuardSetup setup("four-part-satb", "below", 2);
    setup.melody_at({60, 62});
    setup.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{7, 11, 2}};
    auto voices = voices_at({{53, 55}, {36, 43}});
    // The same notes are repaired in the first test, where 55 becomes 59. The second call can
    // reuse the voices because this one has to leave them as they were.
    output_adapter_parallel_perfect_repair(voices, 2, repair_context(setup, false, false));
    EXPECT_EQ(voices[0].notes[1].pitch, 55);
    setup.chords.reset();
    output_adapter_parallel_perfect_repair(voices, 2, repair_context(setup, true, false));
    EXPECT_EQ(voices[0].notes[1].pitch, 55);
}

}  // namespace

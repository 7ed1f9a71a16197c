/*
 * Checks how parallel fifths and octaves are found, from one pair of parts up to a whole answer.
 * The first tests give the pitches of two parts before and after a move and compare several
 * readings, which differ in rounding, in octave leaps and in moves from one perfect interval to
 * another. Later ones count pairs between two chords, scan melody and voices through sounding_grid
 * and parallel_perfects_in, and read sounding pitches as lines sorted by height. A rest is NaN
 * among double pitches and kRestSemitone among whole semitones.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice_leading/parallel_motion.hpp"

namespace {

using namespace cantor::engine;

TEST(ParallelMotion, TellsParallelFifthsAndOctavesFromOtherMotion) {
    struct Case {
        const char* name;
        // a and b are the two parts, 0 before the move and 1 after it. A parallel needs both parts
        // to move the same way between intervals of one perfect class: 79 over 60 is 19 semitones,
        // class 7, so 79/60 to 81/62 is fifths, while 79/60 to 74/67 moves apart and is free.
        double a0, b0, a1, b1;
        ParallelPerfect expected;
    };
    // Unisons count as octaves, both being class 0, and a fourth counts as nothing. A leap of an
    // octave in both parts leaves their pitch classes where they were, so this reading sees no
    // motion in it.
    const std::vector<Case> cases = {
        {"fifths rising by step", 67, 60, 69, 62, ParallelPerfect::fifths},
        {"fifths falling, parts given low first", 53, 60, 52, 59, ParallelPerfect::fifths},
        {"contrary fifths (twelfth to fifth) are free", 79, 60, 74, 67, ParallelPerfect::none},
        {"compound fifths", 79, 60, 81, 62, ParallelPerfect::fifths},
        {"octaves", 72, 60, 74, 62, ParallelPerfect::octaves},
        {"unisons", 60, 60, 62, 62, ParallelPerfect::octaves},
        {"unison to octave, both rising", 60, 60, 74, 62, ParallelPerfect::octaves},
        {"octaves falling by step", 72, 60, 71, 59, ParallelPerfect::octaves},
        {"contrary motion is free", 72, 60, 74, 50, ParallelPerfect::none},
        {"one part holds", 72, 60, 72, 65, ParallelPerfect::none},
        {"octave leap of both keeps the pitch classes", 72, 60, 84, 72, ParallelPerfect::none},
        {"fifth to fourth", 67, 60, 65, 60, ParallelPerfect::none},
        {"fourths are not perfect here", 65, 60, 67, 62, ParallelPerfect::none},
        {"thirds", 64, 60, 65, 62, ParallelPerfect::none},
        {"near-whole pitches read to the semitone", 67.0000001, 60, 69, 61.9999999, ParallelPerfect::fifths},
        {"a missing pitch takes no part", NAN, 60, 69, 62, ParallelPerfect::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parallel_perfect(c.a0, c.b0, c.a1, c.b1), c.expected) << c.name;
        // Which part is passed first must not matter: callers need not sort the parts by height.
        EXPECT_EQ(parallel_perfect(c.b0, c.a0, c.b1, c.a1), c.expected) << c.name << " (parts swapped)";
    }
}

TEST(ParallelMotion, CountsThePairsOfPartsMovingInParallelBetweenTwoChords) {
    struct Case {
        const char* name;
        // An index names the same part in both chords, and only indices present in both are
        // compared: {60, 72, 67} against {62, 74} leaves the single pair 60/72 to 62/74.
        std::vector<double> before, after;
        int expected;
    };
    // In the second row 60/67 stays 7 apart and 60/72 stays 12 apart, which makes two; 67/72 stays
    // 5 apart, a fourth, and adds none.
    const std::vector<Case> cases = {
        {"melody, its octave above and a third: one pair", {60, 72, 64}, {62, 74, 65}, 1},
        {"fifth and octave on the melody: two pairs, the fourth between them is free", {60, 67, 72}, {62, 69, 74}, 2},
        {"top voice takes another chord tone instead of the octave", {60, 67, 72}, {62, 69, 77}, 1},
        {"contrary and similar motion to other intervals", {60, 67, 72}, {59, 65, 74}, 0},
        {"a resting part takes no part", {60, NAN, 72}, {62, 69, 74}, 1},
        {"the shorter chord bounds the parts", {60, 72, 67}, {62, 74}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parallel_perfects_between(c.before, c.after), c.expected) << c.name;
}

// The as-written reading against the rounded one: they part only where a leap of an octave or a
// pitch off the semitone is involved.
TEST(ParallelMotion, AsWrittenReadsExactPitchesAndCountsOctaveLeaps) {
    struct Case {
        const char* name;
        double a0, b0, a1, b1;
        // 72/60 to 84/72 is none when rounded but octaves as written, since both parts really rise
        // by 12. 67.0000001 over 60 is a fifth when rounded and, not being exactly 7, nothing as
        // written.
        ParallelPerfect rounded, as_written;
    };
    const std::vector<Case> cases = {
        {"fifths rising by step", 67, 60, 69, 62, ParallelPerfect::fifths, ParallelPerfect::fifths},
        {"unisons", 60, 60, 62, 62, ParallelPerfect::octaves, ParallelPerfect::octaves},
        {"contrary motion is free", 72, 60, 74, 50, ParallelPerfect::none, ParallelPerfect::none},
        {"one part holds", 72, 60, 72, 65, ParallelPerfect::none, ParallelPerfect::none},
        {"octave leap of both", 72, 60, 84, 72, ParallelPerfect::none, ParallelPerfect::octaves},
        {"octave leap of both from a fifth", 67, 60, 79, 72, ParallelPerfect::none, ParallelPerfect::fifths},
        {"near-whole pitches", 67.0000001, 60, 69, 61.9999999, ParallelPerfect::fifths, ParallelPerfect::none},
        {"a missing pitch takes no part", NAN, 60, 69, 62, ParallelPerfect::none, ParallelPerfect::none},
        {"a missing later pitch takes no part", 67, 60, NAN, 59, ParallelPerfect::none, ParallelPerfect::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parallel_perfect(c.a0, c.b0, c.a1, c.b1), c.rounded) << c.name;
        EXPECT_EQ(parallel_perfect_as_written(c.a0, c.b0, c.a1, c.b1), c.as_written) << c.name;
        EXPECT_EQ(parallel_perfect_as_written(c.b0, c.a0, c.b1, c.a1), c.as_written) << c.name << " (parts swapped)";
        // The yes-or-no form must agree with the form that names the interval, whichever interval
        // it is.
        EXPECT_EQ(is_parallel_perfect_as_written(c.a0, c.b0, c.a1, c.b1), c.as_written != ParallelPerfect::none) << c.name;
    }

    // Ignoring unisons takes only octaves that are no unison before or after.
    EXPECT_EQ(parallel_perfect_as_written(60, 60, 62, 62, Unisons::ignore), ParallelPerfect::none);
    // One part rises 14 and the other 2, so a unison widens to an octave. Its starting unison
    // alone is enough to leave it out here.
    EXPECT_EQ(parallel_perfect_as_written(60, 60, 74, 62, Unisons::ignore), ParallelPerfect::none);
    EXPECT_EQ(parallel_perfect_as_written(72, 60, 62, 62, Unisons::ignore), ParallelPerfect::none);
    EXPECT_EQ(parallel_perfect_as_written(72, 60, 74, 62, Unisons::ignore), ParallelPerfect::octaves);
    // Ignoring unisons leaves fifths as they were.
    EXPECT_EQ(parallel_perfect_as_written(67, 60, 69, 62, Unisons::ignore), ParallelPerfect::fifths);
}

// Every reading of the module on one table: where a row's answers differ, the readings part.
// The rounded reading reads each pitch to the semitone; the as-written one takes the pitches exactly
// and counts an octave leap of both parts; the interval-rounded one rounds only the interval between
// the parts; moving between perfects counts a fifth to an octave too.
TEST(ParallelMotion, EveryReadingOnOneTableOfMoves) {
    constexpr auto none = ParallelPerfect::none;
    constexpr auto fifths = ParallelPerfect::fifths;
    constexpr auto octaves = ParallelPerfect::octaves;
    struct Case {
        const char* name;
        double a0, b0, a1, b1;
        // 67.5 over 60.4 tells the last two roundings apart: the pitches round to 68 and 60, 8
        // apart and no fifth, but the interval of 7.1 rounds to 7.
        ParallelPerfect rounded, as_written, interval_rounded;
        // Here the interval may change, provided both parts move the same way: 67/60 to 74/62 goes
        // from 7 to 12 and counts. Intervals are taken exactly, so the near-whole row is false.
        bool between_perfects;
    };
    const std::vector<Case> cases = {
        {"fifths rising by step", 67, 60, 69, 62, fifths, fifths, fifths, true},
        {"octaves falling", 72, 60, 71, 59, octaves, octaves, octaves, true},
        {"unisons", 60, 60, 62, 62, octaves, octaves, octaves, true},
        {"compound fifths", 79, 60, 81, 62, fifths, fifths, fifths, true},
        {"fifth to octave, both rising", 67, 60, 74, 62, none, none, none, true},
        {"octave to fifth, both falling", 72, 60, 66, 59, none, none, none, true},
        {"octave to twelfth, both falling", 72, 60, 67, 48, none, none, none, true},
        {"contrary fifths", 79, 60, 74, 67, none, none, none, false},
        {"one part holds", 72, 60, 72, 65, none, none, none, false},
        {"octave leap of both", 72, 60, 84, 72, none, octaves, octaves, true},
        {"octave leap of both from a fifth", 67, 60, 79, 72, none, fifths, fifths, true},
        {"fourths", 65, 60, 67, 62, none, none, none, false},
        {"near-whole pitches", 67.0000001, 60, 69, 61.9999999, fifths, none, fifths, false},
        {"pitches off the semitone, the interval whole", 67.5, 60.5, 69.5, 62.5, fifths, fifths, fifths, true},
        {"pitches rounding apart, the interval to a fifth", 67.5, 60.4, 69.5, 62.4, none, none, fifths, false},
        {"a missing pitch", NAN, 60, 69, 62, none, none, none, false},
        {"a missing later pitch", 67, 60, NAN, 59, none, none, none, false},
        {"a pitch out of bounds", 67, 60, INFINITY, 62, none, none, none, false},
    };
    for (const Case& c : cases) {
        // Each row runs in both orders of the parts. The reading by classes, checked last, gets
        // each part's motion and the interval classes before and after; fabs comes before fmod
        // because fmod keeps the sign, and 60 - 67 would otherwise give -7 and not 7.
        for (const bool swapped : {false, true}) {
            const double a0 = swapped ? c.b0 : c.a0, b0 = swapped ? c.a0 : c.b0;
            const double a1 = swapped ? c.b1 : c.a1, b1 = swapped ? c.a1 : c.b1;
            const std::string name = std::string(c.name) + (swapped ? " (parts swapped)" : "");
            EXPECT_EQ(parallel_perfect(a0, b0, a1, b1), c.rounded) << name;
            EXPECT_EQ(parallel_perfect_as_written(a0, b0, a1, b1), c.as_written) << name;
            EXPECT_EQ(parallel_perfect_interval_rounded(a0, b0, a1, b1), c.interval_rounded) << name;
            EXPECT_EQ(moves_between_perfects_as_written(a0, b0, a1, b1), c.between_perfects) << name;
            // The searches that keep the classes of a vertical's pairs read as the pitches as written.
            EXPECT_EQ(parallel_perfect_of_classes(a1 - a0, b1 - b0, std::fmod(std::fabs(a0 - b0), 12.0),
                                                  std::fmod(std::fabs(a1 - b1), 12.0)),
                      c.as_written)
                << name;
        }
    }
}

TEST(ParallelMotion, FindsEveryParallelOfAWholeAnswerAtTheOnsetsAnyPartMakes) {
    // The two optional fields of a Note play no part in these rows and stay empty.
    auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, std::nullopt, std::nullopt};
    };
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<Voice> voices;
        // A finding gives the position of the onset in the grid, the two parts and the interval.
        // Part 0 is the melody and the voices follow from 1. The position is an index, not a time:
        // with onsets at 0 and 2, the move at time 2 is reported as 1.
        std::vector<ParallelFinding> expected;
    };
    // A column stands at each onset of any part. In the third row both voices move at time 1 under
    // a held melody note, and 67/60 to 65/58 is found there. In the rest row the voice's onset at
    // 1 gives a column where the melody is silent, so no pair spans it; where both parts rest
    // together no column falls between, and 72/60 meets 74/62 directly.
    const std::vector<Case> cases = {
        {"melody and voice in octaves",
         {note(72, 0, 1), note(74, 1, 1)},
         {Voice{"v", {note(60, 0, 1), note(62, 1, 1)}}},
         {{1, 0, 1, ParallelPerfect::octaves}}},
        {"two voices in fifths under a held melody note",
         {note(76, 0, 2)},
         {Voice{"a", {note(67, 0, 1), note(69, 1, 1)}}, Voice{"b", {note(60, 0, 1), note(62, 1, 1)}}},
         {{1, 1, 2, ParallelPerfect::fifths}}},
        {"voices moving off the melody's beat are heard at their own onset",
         {note(72, 0, 2), note(71, 2, 2)},
         {Voice{"a", {note(67, 0, 1), note(65, 1, 3)}}, Voice{"b", {note(60, 0, 1), note(58, 1, 3)}}},
         {{1, 1, 2, ParallelPerfect::fifths}}},
        {"a rest in one part breaks the motion",
         {note(72, 0, 1), note(74, 2, 1)},
         {Voice{"v", {note(60, 0, 1), note(60, 1, 1), note(62, 2, 1)}}},
         {}},
        {"onsets after a rest both parts share are heard as moves",
         {note(72, 0, 1), note(74, 2, 1)},
         {Voice{"v", {note(60, 0, 1), note(62, 2, 1)}}},
         {{1, 0, 1, ParallelPerfect::octaves}}},
        {"contrary and oblique motion are free",
         {note(72, 0, 1), note(74, 1, 1), note(74, 2, 1)},
         {Voice{"v", {note(60, 0, 1), note(55, 1, 1), note(57, 2, 1)}}},
         {}},
    };
    for (const Case& c : cases) {
        // Findings are compared as a whole list, so an extra, missing or reordered one fails.
        EXPECT_EQ(parallel_perfects_in(sounding_grid(c.melody, c.voices)), c.expected) << c.name;
    }
}

// The heard lines: the pitches sounding, top down, whichever part holds them.
TEST(ParallelMotion, HearsParallelsOnTheLinesThePitchesMakeWhicheverPartHoldsThem) {
    // Whole numbers have no NaN, so a reserved value marks the resting part.
    constexpr long long r = kRestSemitone;
    struct Case {
        const char* name;
        std::vector<long long> before, now;
        // Lines are numbered from the highest pitch down, after resting parts are dropped. With
        // three lines, bit 0 is the upper two, bit 1 the outer two and bit 2 the lower two.
        std::uint64_t expected;  // bit per pair of lines: (0,1), (0,2), (1,2), ...
    };
    // In the first row {31, 43, 26} sorts to 43, 31, 26 and {33, 28, 45} to 45, 33, 28. The top
    // two lines stay 12 apart and both rise 2, which sets bit 0, though no single pair of parts
    // made that move. In the second row the top lines hold 43 and 31, so nothing is set. 48/36 to
    // 60/48 is free for the same reason as in the rounded reading: no pitch class changes.
    const std::vector<Case> cases = {
        {"a voice over a low melody hands its octave to another: the top two lines move in octaves",
         {31, 43, 26}, {33, 28, 45}, 0b001},
        {"the same pitches part by part, no line moving with another", {31, 43, 26}, {31, 43, 28}, 0},
        {"outer lines in octaves as the inner one holds", {40, 28, 38}, {38, 26, 38}, 0b010},
        {"a part that rests leaves the lines the others make", {38, 31, r}, {36, 29, 24}, 0b001},
        {"a pitch class struck again is no parallel", {48, 36}, {60, 48}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(heard_parallels_between(c.before, c.now), c.expected) << c.name;
}

}  // namespace

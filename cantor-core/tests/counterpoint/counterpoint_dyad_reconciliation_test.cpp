/*
 * Checks the pass that takes one proposed pitch per event and keeps it or swaps it for one that
 * fits the melody, the previous pitch and the range. A table drives the full pass under
 * Side::Below, with separate tests for Side::Both, for the ordering of replacement candidates and
 * for malformed or extreme input. Events depend on their neighbours, since a step, a leap or a
 * motion is judged against adjacent pitches, so many rows need two or three events to show one
 * rule. With no melody the pitches are measured against 60.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_dyad_reconciliation.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};
// Admits every pitch class, so rows using it are decided by interval and leap, not by scale
// membership.
const std::vector<double> kChromatic{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

Note mel(double pitch, double start, double duration = 1.0) {
    return Note{pitch, start, duration, std::nullopt, std::nullopt};
}

// One run of the pass. An empty melody, chord list or scale is a real input with its own
// behaviour, and low above high stands for a range with no pitches in it.
struct Case {
    const char* name;
    std::vector<CounterEvent> events;
    std::vector<double> pitches;
    std::vector<Note> melody;
    std::vector<std::vector<double>> chords;
    std::vector<double> scale;
    std::vector<Side> sides;  // empty: no per-event sides
    double low, high;
    std::vector<double> expected;
};

TEST(DyadReconciliation, KeepsOrReplacesEachProposedPitch) {
    // Under the default 60, a proposed 48 is an octave away; 45 is 3 from it and 52 is 4, so 45
    // wins until the chord {0, 4, 7} puts 52 first. In the strong-beat row 55 falls on beat 2; 53
    // and 57 are equally near and the lower is taken. In the rest row 52 is an octave under the
    // ended 64 and becomes 55; measured against 60 it would have been a sixth and stayed. In the
    // wide row 45 becomes 47, a leap of 18 from 65, so the earlier pitch is chosen again as 53.
    const std::vector<Case> cases = {
        {"consonant scale tone below an empty melody stays", {{0, 1}}, {57}, {}, {}, kCMajor, {}, 36, 84, {57}},
        {"octave of the melody in force goes to the nearest scale tone", {{0, 1}}, {48}, {}, {}, kCMajor, {}, 36, 84,
         {45}},
        {"chord tones are tried before scale tones", {{0, 1}}, {48}, {}, {{0, 4, 7}}, kCMajor, {}, 36, 84, {52}},
        {"weak-beat fourth stepped into and out of stays", {{0, 1}, {1, 1}, {2, 1}}, {57, 55, 53}, {}, {}, kCMajor, {},
         36, 84, {57, 55, 53}},
        {"the same fourth on a strong beat is replaced", {{1, 1}, {2, 1}, {3, 1}}, {57, 55, 53}, {}, {}, kCMajor, {},
         36, 84, {57, 53, 53}},
        {"an ended melody note still sounds in the rest after it", {{2, 1}}, {52}, {mel(64, 0)}, {}, kCMajor, {}, 36,
         84, {55}},
        {"similar motion into a fifth is refused and the hidden fifth ordered last",
         {{0, 1}, {1, 1}},
         {60, 62},
         {mel(67, 0), mel(69, 1)},
         {},
         kCMajor,
         {},
         36,
         84,
         {60, 60}},
        {"a leap of 8 is too wide on one side", {{0, 1}, {1, 1}}, {56, 64}, {}, {}, kChromatic, {}, 36, 84, {56, 57}},
        {"a change of side allows a leap of 8", {{0, 1}, {1, 1}}, {56, 64}, {}, {}, kChromatic, {Side::Below, Side::Above},
         36, 84, {56, 64}},
        {"a wide replacement re-chooses the earlier pitch",
         {{0, 1}, {1, 1}},
         {65, 45},
         {mel(72, 0), mel(50, 1)},
         {},
         kCMajor,
         {},
         36,
         84,
         {53, 47}},
        {"a leap still too wide takes the admissible pitch nearest it around the previous one",
         {{0, 1}, {1, 1}},
         {65, 57},
         {},
         {},
         kChromatic,
         {},
         36,
         84,
         {57, 58}},
        {"an empty range keeps a rejected pitch", {{0, 1}}, {48}, {}, {}, kCMajor, {}, 80, 40, {48}},
        {"an empty scale keeps pitches within the leap and repeats the previous one otherwise",
         {{0, 1}, {1, 1}, {2, 1}},
         {57, 52, 43},
         {},
         {},
         {},
         {},
         36,
         84,
         {57, 52, 52}},
    };
    for (const Case& c : cases) {
        // Built afresh for each row, so optional fields such as event_sides cannot carry over from
        // the row before.
        DyadReconciliationInput in;
        in.events = c.events;
        in.pitches = c.pitches;
        in.melody = c.melody;
        in.event_chords = c.chords;
        in.scale = c.scale;
        in.side = Side::Below;
        in.low = c.low;
        in.high = c.high;
        in.beats_per_bar = 4.0;
        // The span does not own the sides; it views the vector in the table row, which outlives
        // the call.
        if (!c.sides.empty()) in.event_sides = std::span<const Side>(c.sides);
        EXPECT_EQ(reconcile_dyads(in), c.expected) << c.name;
    }
}

TEST(DyadReconciliation, BothSidesReplaceBelowButAcceptEitherSide) {
    // Under Side::Both an accepted pitch may lie above the melody; a replacement always lies below.
    const std::vector<CounterEvent> events{{0, 1}, {1, 1}};
    // The second pitch is also a second above 60 once the octave is removed, so it could not stay
    // even without the leap.
    const std::vector<double> pitches{64, 74};
    DyadReconciliationInput in;
    in.events = events;
    in.pitches = pitches;
    in.scale = kCMajor;
    in.side = Side::Both;
    in.low = 36;
    in.high = 84;
    // 64 is a major third above 60; 74 leaps 10, and its replacement is the nearest consonant tone
    // under 60 within 7 of 64.
    EXPECT_EQ(reconcile_dyads(in), (std::vector<double>{64, 57}));
}

TEST(DyadReconciliation, CandidateOrderPutsHiddenPerfectIntervalsLast) {
    DyadReplacementContext ctx;
    ctx.previous_melody = 67;
    ctx.side = Side::Below;
    // Melody 67 -> 69, line from 60: 62 reaches a fifth in similar motion, 65 does not.
    EXPECT_TRUE(dyad_candidate_before(65, 62, 62, 69, 60.0, ctx));
    EXPECT_FALSE(dyad_candidate_before(62, 65, 62, 69, 60.0, ctx));
    // Without a previous pitch only the distance and then the lower pitch count.
    EXPECT_TRUE(dyad_candidate_before(62, 65, 62, 69, std::nullopt, ctx));
    // 60 and 64 are both 2 away from 62, so the lower one goes first.
    EXPECT_TRUE(dyad_candidate_before(60, 64, 62, 69, std::nullopt, ctx));
}

TEST(DyadReconciliation, MissingPitchAndUnboundedRangesEndTheRequestOrWalkNothing) {
    const std::vector<CounterEvent> events{{0, 1}, {1, 1}};
    // Two events with a single pitch: the second event has nothing to read, which must raise an
    // error rather than run past the end.
    const std::vector<double> one{57};
    DyadReconciliationInput in;
    in.events = events;
    in.pitches = one;
    in.scale = kCMajor;
    in.side = Side::Below;
    in.low = 36;
    in.high = 84;
    EXPECT_THROW(reconcile_dyads(in), EngineInvariantError);

    // Bounds where adding 1 no longer moves the pitch must not hang the scan.
    const std::vector<double> two{48, 48};
    in.pitches = two;
    // Doubles near 1e17 are 16 apart, so adding 1 rounds back to the same value and a loop
    // stepping by semitones would never reach the upper bound.
    in.low = 1e17;
    in.high = 1e17 + 64;
    EXPECT_THROW(reconcile_dyads(in), EngineInvariantError);
    // With infinite bounds no candidates are scanned. 48 is an octave under 60 and is replaced in
    // a finite range, but here both pitches come back unchanged.
    in.low = -std::numeric_limits<double>::infinity();
    in.high = std::numeric_limits<double>::infinity();
    EXPECT_EQ(reconcile_dyads(in), two);
}

}  // namespace

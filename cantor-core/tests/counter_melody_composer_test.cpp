/*
 * Tests the steps that turn counter-line events and pitches into finished notes: building the
 * notes, cutting them short where a melody note clashes, and filling gaps between them. The
 * results are compared as whole notes, so a changed velocity or start fails just as a wrong pitch
 * does. Sides are given as text, one for the line and optionally one for each note, which then
 * takes precedence.
 */
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counter_melody_composer.hpp"
#include "engine/engine_error.hpp"

namespace {

using namespace cantor::engine;

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

Note n(double pitch, double start, double duration, std::optional<double> velocity = std::nullopt) {
    return Note{pitch, start, duration, velocity, std::nullopt};
}

TEST(CounterLineFinishing, NotesFromEventsCarryTheEventTimesAndAFixedVelocity) {
    const std::vector<CounterEvent> events{{0, 1.5}, {1.5, 0.5}};
    const std::vector<double> pitches{55, 57, 59};
    // The third pitch has no event and is left out, while one pitch for two events throws: surplus
    // pitches are accepted, missing ones are not.
    EXPECT_EQ(counter_notes_from_events(events, pitches), (std::vector<Note>{n(55, 0, 1.5, 0.8), n(57, 1.5, 0.5, 0.8)}));
    EXPECT_THROW(counter_notes_from_events(events, std::span<const double>(pitches).first(1)), EngineInvariantError);
}

TEST(CounterLineFinishing, TrimEndsANoteAtTheFirstClashingMelodyEntry) {
    struct Case {
        const char* name;
        Note counter;
        std::vector<Note> melody;
        std::vector<std::string> placements;  // empty: none
        double expected_duration;
    };
    // A cut duration is the clash's start less the note's start: a tritone entering at 2.5 against
    // a note from 1 leaves 1.5. A fourth off the beat cuts in the case with a beat and a half of
    // overlap, but not in the one with half a beat.
    const std::vector<Case> cases = {
        {"fourth entering on a strong beat", n(60, 1, 2), {n(65, 2, 1.5)}, {}, 1.0},
        {"fourth entering off the beat with a short overlap", n(60, 1, 2), {n(65, 2.5, 1)}, {}, 2.0},
        {"fourth entering off the beat with a long overlap", n(60, 0, 4), {n(65, 2.5, 2)}, {}, 2.5},
        {"tritone entering off the beat", n(60, 1, 2), {n(66, 2.5, 1)}, {}, 1.5},
        {"the earliest of two clashes", n(60, 0, 4), {n(61, 3, 1), n(66, 1.5, 1)}, {}, 1.5},
        {"a clash a quarter beat in leaves the note whole", n(60, 1, 2), {n(61, 1.25, 1)}, {}, 2.0},
        {"a clash starting with the note leaves it whole", n(60, 1, 2), {n(61, 1, 1)}, {}, 2.0},
        {"a consonant entry leaves it whole", n(60, 1, 2), {n(64, 2, 1)}, {}, 2.0},
        {"the note's own side is read from the placements", n(72, 0, 4), {n(67, 2, 1)}, {"above"}, 2.0},
        {"below the melody is the only side read without placements", n(72, 0, 4), {n(67, 2, 1)}, {}, 4.0},
    };
    for (const Case& c : cases) {
        const std::vector<Note> notes{c.counter};
        CounterPlacements placements;
        // With no sides listed the placements stay unset, and the line's own side, below, decides.
        if (!c.placements.empty()) placements = std::span<const std::string>(c.placements);
        const std::vector<Note> out = trim_counter_clashes(notes, placements, "below", c.melody, 4.0);
        ASSERT_EQ(out.size(), 1u) << c.name;
        Note expected = c.counter;
        expected.duration = c.expected_duration;
        EXPECT_EQ(out[0], expected) << c.name;
    }
}

TEST(CounterLineFinishing, FillPutsOneConsonantScaleToneIntoLongerGaps) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<Note> melody;
        std::vector<double> scale;
        const char* side;
        double low, high;
        std::optional<double> filler;  // pitch of the note inserted after the first, if any
    };
    // The filler must lie within 9 semitones of both neighbours: for 40 and 59 that means at most
    // 49 and at least 50, so nothing is left. Between two notes at 38, the tone 36 would be near
    // and a third under 64 by pitch class, but it is under the floor of 40, so 43 is taken.
    const std::vector<Case> cases = {
        {"one-beat gap gets the tone nearest both neighbours", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 4)}, kCMajor,
         "below", 36, 84, 48},
        {"a half-beat gap gets nothing", {n(48, 0, 1, 0.7), n(52, 1.5, 1)}, {n(64, 0, 4)}, kCMajor, "below", 36, 84,
         std::nullopt},
        {"a three-quarter-beat gap can", {n(48, 0, 1, 0.7), n(52, 1.75, 1)}, {n(64, 0, 4)}, kCMajor, "below", 36, 84,
         48},
        {"the floor stays at 40 under a lower bound of 36", {n(38, 0, 1, 0.7), n(38, 2, 1)}, {n(64, 0, 4)}, kCMajor,
         "below", 36, 84, 43},
        {"the ceiling stays at 105 under a higher bound", {n(108, 0, 1, 0.7), n(108, 2, 1)}, {n(100, 0, 4)}, kCMajor,
         "above", 36, 120, 103},
        {"neighbours 19 apart leave no tone within 9 of both", {n(40, 0, 1, 0.7), n(59, 2, 1)}, {n(64, 0, 4)}, kCMajor,
         "below", 36, 84, std::nullopt},
        {"a gap over a melody rest reads the last note", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 0.5)}, kCMajor,
         "below", 36, 84, 48},
        {"an empty scale admits nothing", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 4)}, {}, "below", 36, 84,
         std::nullopt},
        {"bounds that cross admit nothing", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 4)}, kCMajor, "below", 60, 50,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<Note> out = fill_counter_gaps(c.notes, c.melody, c.scale, c.side, c.low, c.high, std::nullopt);
        std::vector<Note> expected{c.notes[0]};
        const double gap_start = c.notes[0].start + c.notes[0].duration;
        // A filler spans the whole gap and takes its velocity from the note before it, 0.7 here,
        // as the note after has none.
        if (c.filler) expected.push_back(n(*c.filler, gap_start, c.notes[1].start - gap_start, 0.7));
        expected.push_back(c.notes[1]);
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(CounterLineFinishing, FillReadsEachGapsSideFromThePlacements) {
    // The gap after the first note lies above the melody for that note, so the filler does too.
    const std::vector<Note> notes{n(72, 0, 1), n(74, 2, 1)};
    const std::vector<Note> melody{n(64, 0, 4)};
    const std::vector<std::string> sides{"above", "above"};
    const std::vector<Note> out =
        fill_counter_gaps(notes, melody, kCMajor, "below", 36, 84, std::span<const std::string>(sides));
    EXPECT_EQ(out, (std::vector<Note>{notes[0], n(72, 1, 1), notes[1]}));
    // Read as a line below the melody, the same gap stays open: a tone within 9 semitones of 74 is
    // at least 65, which is over the melody's 64.
    EXPECT_EQ(fill_counter_gaps(notes, melody, kCMajor, "below", 36, 84, std::nullopt), notes);
}

}  // namespace

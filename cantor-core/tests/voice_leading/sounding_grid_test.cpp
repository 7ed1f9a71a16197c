/*
 * Checks which note of each part is heard at each onset when a melody and its voices are sampled
 * into a grid. The table test turns a whole grid into lines of text through rows, so that times,
 * rests and pitches are compared at once, with the melody as the first column. The other test
 * shows that a grid reads pitches from the notes it was built on.
 */
#include "engine/voice_leading/sounding_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace cantor::engine;

Note n(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

// The grid as text: one "time: pitch pitch ..." a event, "-" for a rest.
std::vector<std::string> rows(const SoundingGrid& grid) {
    std::vector<std::string> out;
    // One slot a part; sounding_pitches refills the same buffer at every event.
    std::vector<double> pitches(grid.parts.size());
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        sounding_pitches(grid, e, pitches);
        char time[32];
        std::snprintf(time, sizeof time, "%g:", grid.times[e]);
        std::string row = time;
        // NaN marks a rest and has to be caught before the cast, since converting it to int is
        // undefined. The cast drops fractions, so the table uses whole pitches.
        for (double p : pitches) row += std::isnan(p) ? " -" : " " + std::to_string(static_cast<int>(p));
        out.push_back(row);
    }
    return out;
}

TEST(SoundingGrid, SamplesEveryPartAtEveryOnsetOfAnyPart) {
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<Voice> voices;
        // Onsets this close make one event. With 0.03 the onsets 0 and 0.012 merge at 0.012, and
        // 0.996 and 1 at 1; with 1e-6 all four stay apart.
        double window;
        std::vector<std::string> expected;
    };
    // A later note of a part takes over even while the earlier one lasts: 60 runs to 1.012, yet 62
    // is heard from 0.996. For the unison, the shorter 69 ends at 1, so a 69 at 1.5 proves that
    // the longer one was kept.
    const std::vector<Case> cases = {
        {"a held voice sounds at the melody's later onsets",
         {n(72, 0, 1), n(74, 1, 1)},
         {Voice{"v", {n(60, 0, 2)}}},
         1e-6,
         {"0: 72 60", "1: 74 60"}},
        {"a voice's own onset between melody notes is an event",
         {n(72, 0, 2)},
         {Voice{"v", {n(60, 0, 1), n(62, 1, 1)}}},
         1e-6,
         {"0: 72 60", "1: 72 62"}},
        {"a rest is silent and a part after its last note too",
         {n(72, 0, 1), n(74, 2, 1)},
         {Voice{"v", {n(60, 0, 1), n(62, 1, 1)}}},
         1e-6,
         {"0: 72 60", "1: - 62", "2: 74 -"}},
        {"a note that ends where the next starts gives way to it",
         {n(72, 0, 1.0000005), n(74, 1, 1)},
         {},
         1e-6,
         {"0: 72", "1: 74"}},
        {"humanised onsets within the window are one event, sampled at the last",
         {n(72, 0, 1), n(74, 1, 1)},
         {Voice{"v", {n(60, 0.012, 1), n(62, 0.996, 1)}}},
         0.03,
         {"0.012: 72 60", "1: 74 62"}},
        {"the same onsets without the window are heard apart",
         {n(72, 0, 1), n(74, 1, 1)},
         {Voice{"v", {n(60, 0.012, 1), n(62, 0.996, 1)}}},
         1e-6,
         {"0: 72 -", "0.012: 72 60", "0.996: 72 62", "1: 74 62"}},
        {"notes of no length never sound",
         {n(72, 0, 1)},
         {Voice{"v", {n(60, 0, 0), n(62, 0.5, 0.5)}}},
         1e-6,
         {"0: 72 -", "0.5: 72 62"}},
        {"of a double stop the upper note, whichever is listed first", {n(69, 0, 1), n(62, 0, 1), n(71, 1, 1)}, {}, 1e-6,
         {"0: 69", "1: 71"}},
        {"and listed from low to high", {n(62, 0, 1), n(69, 0, 1), n(71, 1, 1)}, {}, 1e-6, {"0: 69", "1: 71"}},
        {"of a unison the longer note", {n(69, 0, 2), n(69, 0, 1)}, {Voice{"v", {n(60, 0, 1.5), n(62, 1.5, 0.5)}}}, 1e-6,
         {"0: 69 60", "1.5: 69 62"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rows(sounding_grid(c.melody, c.voices, c.window)), c.expected) << c.name;
    }
}

TEST(SoundingGrid, FollowsPitchesMovedAfterItWasBuilt) {
    const std::vector<Note> melody = {n(72, 0, 1)};
    std::vector<Voice> voices = {Voice{"v", {n(60, 0, 1)}}};
    const SoundingGrid grid = sounding_grid(melody, voices);
    // Changed in place after the grid exists. The 64 read below shows that the grid looks into
    // these vectors, so they must outlive it.
    voices[0].notes[0].pitch = 64;
    EXPECT_EQ(sounding_pitch(grid, 0, 1), 64);
    EXPECT_EQ(sounding_note(grid, 0, 1), 0);
}

}  // namespace

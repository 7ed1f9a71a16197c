/*
 * Checks the guard that tells whether changing some voice notes would add a parallel.
 * watch_parallels is called on the voices before the change, and makes_new_parallel then judges
 * the new pitches against that watch. Parallels the voices already made do not count.
 */
#include "engine/voice_leading/parallel_watch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::notes_at;
using cantor::engine::testing::pitches_of;
using cantor::engine::testing::voices_at;

// Melody C5 D5 E5 over two voices; the move tried writes `pitches` into the notes `moved`.
TEST(ParallelWatch, AMoveMayMakeNoParallelTheVoicesDoNotMake) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> voices;
        // Each entry is a voice and a note index within it, matched by position with `pitches`.
        std::vector<VoiceNote> moved;
        std::vector<double> pitches;
        bool expected;
    };
    // A changed note is judged both on the move into it and the move out: 65 to 67 under 72 to 74
    // is fifths going in, 67 to 69 under 74 to 76 going out.
    const std::vector<Case> cases = {
        {"fifths under the melody into the note", {{65, 60, 60}, {48, 48, 48}}, {{0, 1}}, {67}, true},
        {"fifths under the melody out of the note", {{60, 60, 69}, {48, 48, 48}}, {{0, 1}}, {67}, true},
        {"contrary motion into and out of the note", {{69, 60, 65}, {48, 48, 48}}, {{0, 1}}, {67}, false},
        {"octaves between two voices that move together", {{64, 64, 64}, {52, 52, 52}}, {{0, 1}, {1, 1}},
         {66, 54}, true},
        {"one of the two alone makes none", {{64, 64, 64}, {52, 52, 52}}, {{1, 1}}, {54}, false},
        {"the fifths the voices already make, an octave nearer", {{53, 67, 69}, {48, 48, 48}}, {{0, 1}}, {55},
         false},
    };
    const std::vector<Note> melody = notes_at({72, 74, 76});
    for (const Case& c : cases) {
        std::vector<Voice> voices = voices_at(c.voices);
        const std::optional<ParallelWatch> watch = watch_parallels(melody, voices, true);
        EXPECT_EQ(makes_new_parallel(watch, voices, c.moved, c.pitches), c.expected) << c.name;
        // The trial must leave no trace in the caller's voices.
        EXPECT_EQ(pitches_of(voices), c.voices) << c.name << ": the voices come back as they were";
    }
}

TEST(ParallelWatch, AStyleThatAllowsParallelsWatchesNothing) {
    const std::vector<Note> melody = notes_at({72, 74});
    std::vector<Voice> voices = voices_at({{67, 62}});
    const std::optional<ParallelWatch> watch = watch_parallels(melody, voices, false);
    EXPECT_FALSE(watch.has_value());
    // An empty watch answers false for any move.
    EXPECT_FALSE(makes_new_parallel(watch, voices, 0, 1, 69));
}

}  // namespace

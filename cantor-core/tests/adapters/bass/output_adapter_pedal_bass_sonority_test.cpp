#include "engine/adapters/bass/output_adapter_pedal_bass_sonority.hpp"

#include <gtest/gtest.h>

#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

using testing::note;

std::vector<Note> line(const std::vector<std::pair<double, double>>& pitch_and_duration, double start = 0.0) {
    std::vector<Note> out;
    for (const auto& [p, d] : pitch_and_duration) {
        out.push_back(Note{p, start, d, std::nullopt, std::nullopt});
        start += d;
    }
    return out;
}

TEST(PedalBassSonority, CountsHitsClashesAndCoverage) {
    PedalLineInput in;
    in.melody = line({{50, 1}, {51, 1}, {60, 1}, {62, 1}});
    in.chord_pitch_classes = {{0, 4, 7}, {0, 4, 7}, {0, 4, 7}, {0, 4, 7}};

    in.bass.clear();
    PedalLineStats empty = output_adapter_pedal_bass_sonority(in);
    EXPECT_EQ(empty.uncovered, 4.0);
    EXPECT_EQ(empty.pedal_hits + empty.off_pedal_hits + empty.harsh_clashes + empty.distinct_pitches, 0.0);

    // One held pedal over everything.
    in.bass = line({{36, 4}});
    PedalLineStats held = output_adapter_pedal_bass_sonority(in);
    EXPECT_EQ(held.pedal_hits, 4.0);
    EXPECT_EQ(held.distinct_pitches, 1.0);
    EXPECT_EQ(held.pitch_changes + held.repeats, 0.0);
    EXPECT_EQ(held.long_notes, 1.0);
    EXPECT_EQ(held.notes_per_melody_note, 0.25);

    // 49 under 50 is a harsh second; 49 under 51 a second the chord does not hold; a melody over
    // 53 never clashes. The last note has no duration: it spans one beat.
    in.bass = line({{49, 1}, {49, 1}, {59, 1}, {61, 0}});
    in.bass[3].start = 3.0;
    PedalLineStats rough = output_adapter_pedal_bass_sonority(in);
    EXPECT_EQ(rough.harsh_clashes, 1.0);
    EXPECT_EQ(rough.second_clashes, 2.0);
    EXPECT_EQ(rough.unsupported_seconds, 2.0);
    EXPECT_EQ(rough.uncovered, 0.0);
    EXPECT_EQ(rough.off_pedal_hits, 4.0);
    EXPECT_EQ(rough.repeats, 1.0);
    EXPECT_EQ(rough.pitch_changes, 2.0);
}

}  // namespace
}  // namespace cantor::engine

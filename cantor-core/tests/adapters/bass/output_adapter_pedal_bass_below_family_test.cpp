/*
 * Tests a bass line that holds the tonic or the fifth low under a melody. The first tests take the
 * building blocks alone: octave copies of a pitch class, joining of repeated notes, and the weight
 * of a beat position. The rest run the whole adapter, which rewrites the voice in place, and check
 * the line it leaves: legato, within its range, ending on the tonic when the melody does, and
 * untouched when a gate or the search turns it down.
 */
#include "engine/adapters/bass/output_adapter_pedal_bass_below_family.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/base/pitch_class.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::voices_at;

TEST(PedalBassCandidates, OctaveCopiesInsideFloorCeilingAndLimit) {
    // The arguments are floor, ceiling, pitch class and an upper limit: class 0 between 28 and 55
    // is 36 and 48. The nearest form takes the pitch to measure from before the class.
    EXPECT_EQ(pedal_octave_copies(28, 55, 0, 60), (std::vector<double>{36, 48}));
    EXPECT_EQ(pedal_nearest_octave_copies(28, 55, 36, 0, 60), (std::vector<double>{36, 48}));
    // Both copies lie 6 away from 42, and the lower one comes first.
    EXPECT_EQ(pedal_nearest_octave_copies(28, 55, 42, 0, 60), (std::vector<double>{36, 48}));
    // Nearest first: 55 is 5 away and 43 is 7. The G at 31 is also within range but is not
    // returned, so this is not a full list of copies.
    EXPECT_EQ(pedal_nearest_octave_copies(28, 55, 50, 7, 60), (std::vector<double>{55, 43}));
    EXPECT_TRUE(pedal_octave_copies(28, 55, 0, 28).empty());
}

TEST(PedalBassMerge, JoinsRepeatedPitchesUpToTheLimit) {
    std::vector<Note> notes;
    for (int i = 0; i < 10; ++i) notes.push_back(note(36, i));
    notes.push_back(note(43, 10));
    const auto bounded = merge_repeated_notes(notes, 4.0);
    ASSERT_EQ(bounded.size(), 4u);  // 0-4, 4-8, 8-10 on 36, then 43
    EXPECT_EQ(bounded[0].duration, 4.0);
    EXPECT_EQ(bounded[2].start, 8.0);
    EXPECT_EQ(bounded[2].duration, 2.0);
    // Unbounded, one pitch held through the whole melody becomes one note.
    notes.pop_back();
    const auto held = merge_repeated_notes(notes, std::numeric_limits<double>::infinity());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].duration, 10.0);
}

TEST(PedalBassMerge, MetricWeights) {
    // Lower weights mark stronger positions: 0 and 8 get -220, 2 gets -90, 3 gets 120, and the
    // offbeat 1.5 gets 900. A start 0.005 late still counts as on the beat, and -1 weighs the same
    // as 3.
    const std::vector<std::pair<double, double>> cases{{0, -220}, {8.005, -220}, {2, -90}, {3, 120}, {1.5, 900}, {-1, 120}};
    for (const auto& [t, w] : cases) EXPECT_NEAR(pedal_metric_weight(t), w, 1e-9) << t;
}

struct PedalRun {
    std::string style = "pedal-bass";
    std::string side = "below";
    std::vector<Note> melody;
    std::vector<SlotLabel> labels{{"I", 0.0}, {"IV", 4.0}, {"V", 8.0}};
    AdapterContext context;

    explicit PedalRun(const std::vector<double>& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        testing::set_style(context, style);
        testing::set_side(context, side);
        // Points into this object, so a copied or moved run would still refer to the melody of the
        // one it came from.
        context.melody = &melody;
        context.labels = labels;
        context.tonic = 0.0;
        context.lower = 28.0;
    }
};

TEST(PedalBassBelow, HoldsThePedalOrFifthLowAndRetimedToTheMelody) {
    PedalRun run({64, 65, 67, 69, 65, 64, 62, 60, 67, 65, 64, 62});
    auto voices = voices_at({{50, 53, 41, 57, 45, 52, 50, 47, 43, 45, 47, 49}});
    output_adapter_pedal_bass_below_family(voices, 1, run.context);
    ASSERT_FALSE(voices[0].notes.empty());
    double covered = 0.0;
    for (const Note& b : voices[0].notes) {
        const double pc = pitch_class(b.pitch);
        // Only tonic and fifth are allowed, even while the IV label is in force from beat 4.
        EXPECT_TRUE(pc == 0.0 || pc == 7.0) << b.pitch;
        EXPECT_GE(b.pitch, 28.0);
        EXPECT_LE(b.pitch, 55.0);
        // The running sum is the end of the previous note, so a gap or an overlap fails here.
        EXPECT_EQ(b.start, covered);  // legato from the first melody start on
        covered += b.duration;
    }
    EXPECT_EQ(covered, 12.0);
}

TEST(PedalBassBelow, AMelodyUnderEveryPedalPitchLeavesTheLineAlone) {
    // Over a floor of 28 the lowest pedal or fifth is 31: under a melody at 30 every candidate is
    // barred, so neither path search finds a finite line.
    PedalRun run({30, 30});
    // Neither 29 nor 27 is a tonic or a fifth, so any rewriting of the line would show in the
    // comparison.
    const auto before = voices_at({{29, 27}});
    auto voices = before;
    output_adapter_pedal_bass_below_family(voices, 1, run.context);
    EXPECT_EQ(voices, before);
}

// The bass notes sounding when the last melody note starts.
std::vector<double> pedal_under_last_note(const std::vector<Note>& bass, double t) {
    // Returned as a list so that silence or two overlapping notes also fail against the single
    // expected pitch.
    std::vector<double> out;
    for (const Note& b : bass) {
        // The end is exclusive: where one note stops and the next begins, only the new one counts.
        if (b.start <= t && t < b.start + b.duration) out.push_back(b.pitch);
    }
    return out;
}

TEST(PedalBassBelow, AFinalTonicBringsTheDroneHome) {
    struct Case {
        const char* name;
        std::vector<double> melody;  // one beat each
        std::vector<SlotLabel> labels;
        std::vector<double> bass;
        double before_last;  // the pedal half a beat before the last melody note
        double under_last;   // and under it
    };
    // From 43, C at 48 is 5 away and C at 36 is 7, so the drone rises. In the second row the given
    // line sits on 36 but 48 is expected, as the adapter chooses its own octave.
    const std::vector<Case> cases = {
        // G2 held under a dominant plan: C3 lies nearer than C2 and still under the melody.
        {"a dominant pedal moves to the tonic nearest it", {62, 67, 71, 67, 62, 72}, {{"V", 0.0}},
         {43, 43, 43, 43, 43, 43}, 43, 48},
        {"a tonic pedal is held on", {64, 67, 72, 67, 64, 72}, {{"I", 0.0}}, {36, 36, 36, 36, 36, 36}, 48, 48},
        {"a melody ending on the fifth keeps the dominant pedal", {62, 67, 71, 67, 62, 67}, {{"V", 0.0}},
         {43, 43, 43, 43, 43, 43}, 43, 43},
    };
    for (const Case& c : cases) {
        PedalRun run(c.melody);
        run.labels = c.labels;
        // Changing the member alone would leave the context with what the constructor gave it.
        run.context.labels = c.labels;
        auto voices = voices_at({c.bass});
        output_adapter_pedal_bass_below_family(voices, 1, run.context);
        const double t = run.melody.back().start;
        // Half a beat earlier falls inside the fifth melody note, so the two checks tell a pedal
        // that moves for the last note from one that moved sooner.
        EXPECT_EQ(pedal_under_last_note(voices[0].notes, t - 0.5), std::vector<double>{c.before_last}) << c.name;
        EXPECT_EQ(pedal_under_last_note(voices[0].notes, t), std::vector<double>{c.under_last}) << c.name;
    }
}

TEST(PedalBassBelow, GatesLeaveTheVoiceAlone) {
    PedalRun run({64, 65});
    const auto before = voices_at({{50, 53}});
    auto voices = before;
    // One gate at a time: here the style is right and only the count argument differs; below, the
    // argument is back to 1 and only the style is wrong.
    output_adapter_pedal_bass_below_family(voices, 2, run.context);
    EXPECT_EQ(voices, before);
    const std::string other = "simple-harmony-octaves-fifths";
    testing::set_style(run.context, other);
    output_adapter_pedal_bass_below_family(voices, 1, run.context);
    EXPECT_EQ(voices, before);
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks the cleanup of a single gospel harmony line, above or below the melody. The first tests
 * pin down the parts: finding the melody pitch and chord for a note, spreading a pitch class over
 * octaves, and the costs of notes, motion and leaps. The last tests run the two whole cleanups on
 * short lines built by a shared fixture, and mostly assert what kind of pitch results, not which
 * one.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/gospel/gospel_one_voice_context.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;
using Classes = std::optional<std::vector<double>>;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GospelOneVoiceContext, MelodyChordAndSpread) {
    const std::vector<Note> melody = {note(60, 0), note(62, 2)};
    // The index wins while it is inside the melody, so time 9 is ignored here. Index 2 is past the
    // end, and the nearest onset decides: time 1 is equally far from 0 and 2, while 1.6 is nearer
    // 2.
    EXPECT_EQ(melody_reference_pitch(1, 9, melody), 62) << "note for note while the melody lasts";
    EXPECT_EQ(melody_reference_pitch(2, 1, melody), 60) << "equal distances give the earlier note";
    EXPECT_EQ(melody_reference_pitch(3, 1.6, melody), 62);

    const std::vector<SlotToneRecord> tones = {{"x", {60, 64, 72, 67}, 0.0}};
    const NoteChordContext c = note_chord_context(0, tones, 0.0);
    EXPECT_EQ(c.pitch_classes, (std::vector<double>{0, 4, 7}));
    EXPECT_EQ(c.root, 0.0);
    EXPECT_EQ(c.fifth, 7.0);

    // These slots have no pitches, so the chord comes from the numeral: V on tonic 0 has root 7,
    // third 11 and fifth 14, which wraps to 2.
    const std::vector<SlotToneRecord> timed = {{"I", {}, 0.0}, {"V", {}, 1.005}, {"ii", {}, 1.02}, {"x", {}, 1.0}};
    EXPECT_EQ(note_chord_context(1, timed, 0.0).pitch_classes, (std::vector<double>{7, 11, 2}))
        << "a slot 0.005 after counts, one 0.02 after does not, and an empty unknown slot changes nothing";

    // Seven pitches of class 7 an octave apart, with 67 in the middle and three on each side.
    const auto spread = octave_spread(61, 7);
    EXPECT_EQ(std::vector<double>(spread.begin(), spread.end()), (std::vector<double>{31, 43, 55, 67, 79, 91, 103}));
}

TEST(GospelAboveCosts, NoteMotionAndLeap) {
    const GospelAboveLimits limits;  // lo 40, M 84, Cb 96
    // With the final flag false, a pitch equal to the melody is as impossible as one below it.
    // With the flag true, pitches under the melody become possible, but only closer than an
    // octave: 61 under 72 is finite, 60 is not.
    EXPECT_EQ(gospel_above_note_cost(limits, 60, 60, 60, std::nullopt, false), kInf);
    EXPECT_EQ(gospel_above_note_cost(limits, 59, 60, 60, std::nullopt, false), kInf);
    EXPECT_DOUBLE_EQ(gospel_above_note_cost(limits, 67, 67, 60, std::nullopt, false), 0);
    EXPECT_DOUBLE_EQ(gospel_above_note_cost(limits, 67, 67, 60, Classes{{0, 4, 7}}, false), -10);
    EXPECT_EQ(gospel_above_note_cost(limits, 60, 60, 72, std::nullopt, true), kInf) << "an octave under";
    EXPECT_TRUE(std::isfinite(gospel_above_note_cost(limits, 61, 61, 72, std::nullopt, true)));
    EXPECT_DOUBLE_EQ(gospel_above_note_cost(limits, 65, 65, 72, std::nullopt, true), 620);
    EXPECT_DOUBLE_EQ(gospel_above_note_cost(limits, 73, 73, 60, std::nullopt, false), 16 + 760);

    // The first two pitches are 12 apart, giving a linear part of 10.56; the fixed charges for so
    // wide a move add 1360.
    EXPECT_DOUBLE_EQ(gospel_above_motion_cost(60, 72, 76, 76), 0.88 * 12 + 980 + 64 + 260 + 56);
    EXPECT_DOUBLE_EQ(gospel_above_motion_cost(67, 69, 64, 65), 0.88 * 2 - 8);
    EXPECT_DOUBLE_EQ(gospel_above_leap_penalty(16), 1890);
    EXPECT_DOUBLE_EQ(gospel_above_leap_penalty(11), 8.8);
}

TEST(GospelBelowCosts, FloorNoteMotionAndTally) {
    const GospelBelowLimits limits;  // L 36, U 84
    // The floor does not simply rise with the second argument: it goes 36, 37, 39 and then back to
    // the limit of 36.
    EXPECT_EQ(gospel_below_floor(limits, 44), 36);
    EXPECT_EQ(gospel_below_floor(limits, 50), 37);
    EXPECT_EQ(gospel_below_floor(limits, 58), 39);
    EXPECT_EQ(gospel_below_floor(limits, 64), 36);

    BelowNotePlan plan;
    plan.melody = 60;
    plan.incoming_pitch = 48;
    plan.chord = {{0, 4, 7}, 0.0, 7.0};
    EXPECT_EQ(gospel_below_note_cost(limits, 60, plan), kInf);
    GospelBelowLimits low = limits;
    // The ceiling is inclusive: 51 is refused and 50 is still allowed.
    low.ceiling = 50;
    EXPECT_EQ(gospel_below_note_cost(low, 51, plan), kInf);
    EXPECT_TRUE(std::isfinite(gospel_below_note_cost(low, 50, plan)));
    plan.start = 2;
    // Only the start time differs between the two calls, so subtracting them leaves just the
    // beat-dependent part of the root's reward.
    const double strong = gospel_below_note_cost(limits, 48, plan);
    plan.start = 3;
    EXPECT_DOUBLE_EQ(strong - gospel_below_note_cost(limits, 48, plan), -8) << "the root earns more on beats 0 and 2";

    EXPECT_DOUBLE_EQ(gospel_below_motion_cost(48, 60, 67, 67), 0.8 * 12 + 1120 + 84 + 320 + 90);
    EXPECT_DOUBLE_EQ(gospel_below_motion_cost(50, 50, 60, 62), -8);

    std::vector<BelowNotePlan> plans(2);
    plans[0].melody = 60;
    plans[1].melody = 60;
    // 55 lies 5 under its melody note and 67 lies 7 over it. The expected counts are given by
    // position, so reordering the fields of the tally would change what this line checks.
    const IntervalTally t = below_interval_tally({55, 67}, plans, std::nullopt);
    EXPECT_EQ(t, (IntervalTally{0, 0, 1, 0, 2, 1, 1}));
}

// Owns everything a run needs. The context points at the melody and bounds stored in the same
// object, so a copied or moved run would still point into the old one; build it in place and keep
// it alive during the cleanup.
struct OneVoiceRun {
    std::vector<Note> melody;
    AdapterBounds plan;
    std::string style = "gospel-voicings";
    std::string side;
    AdapterContext context;
    OneVoiceRun(const std::vector<double>& pitches, const std::string& placement, double lo) : side(placement) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        context.melody = &melody;
        context.bounds = &plan;
        set_style(context, style);
        set_side(context, side);
        context.tonic = 0.0;
        context.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}};
        // The parameter type must match the placement; any text other than "below" gets the set
        // for a line above.
        if (placement == "below") context.params = Gospel1vBelowTransitionParams{.floor = lo};
        else context.params = Gospel1vAboveTransitionParams{.floor = lo, .high_ceiling = 96.0};
    }
};

TEST(GospelAboveTransition, LeavesASoundLineAndMendsAHarshNote) {
    OneVoiceRun run({60, 62, 64}, "above", 40);
    std::vector<Voice> sound = voices_at({{64, 67, 67}});
    output_adapter_gospel_1v_above_transition_cleanup(sound, 1, run.context);
    EXPECT_EQ(sound, voices_at({{64, 67, 67}}));

    // 61 over 60 is the same clash that is mended in the longer line further down, so what keeps
    // it here is the voice having one note.
    OneVoiceRun single({60}, "above", 40);
    std::vector<Voice> one = voices_at({{61}});
    output_adapter_gospel_1v_above_transition_cleanup(one, 1, single.context);
    EXPECT_EQ(one, voices_at({{61}})) << "a one-note voice";

    OneVoiceRun harsh({60, 60, 60}, "above", 40);
    std::vector<Voice> line = voices_at({{64, 61, 64}});
    output_adapter_gospel_1v_above_transition_cleanup(line, 1, harsh.context);
    // Only the direction of the repair is checked, so the costs can be retuned without pinning one
    // replacement pitch.
    EXPECT_NE(line[0].notes[1].pitch, 61);
    EXPECT_GT(line[0].notes[1].pitch, 60) << "it stays above the melody";
}

TEST(GospelBelowTransition, HoldsWellPlacedNotesAndNeedsChords) {
    OneVoiceRun run({67, 67, 67}, "below", 36);
    std::vector<Voice> line = voices_at({{60, 61, 60}});
    output_adapter_gospel_1v_below_transition_cleanup(line, 1, run.context);
    EXPECT_EQ(line[0].notes[0].pitch, 60) << "a chord tone a fifth under, entered by step, is held";
    EXPECT_EQ(line[0].notes[2].pitch, 60);
    EXPECT_NE(line[0].notes[1].pitch, 61) << "the tritone under the melody moves";
    EXPECT_LT(line[0].notes[1].pitch, 67);

    OneVoiceRun bare({67, 67, 67}, "below", 36);
    // An empty slot list leaves no chord to move towards, so even the 61 that moved above must
    // stay.
    bare.context.tones = std::vector<SlotToneRecord>{};
    std::vector<Voice> untouched = voices_at({{60, 61, 60}});
    output_adapter_gospel_1v_below_transition_cleanup(untouched, 1, bare.context);
    EXPECT_EQ(untouched, voices_at({{60, 61, 60}})) << "no chord slots";
}

}  // namespace

/*
 * Tests the pass that evens out a held passage: where melody and chord stay the same over at least
 * three slots, the voices take the voicing used most often. The full pass is checked for how it
 * finds runs, picks a target and skips slots that cannot hold it. The helpers for chord keys,
 * number text and rewriting a single run are called directly. Pitches are rewritten in the
 * caller's voices, and a rewrite that raises the defect score above a given baseline is taken
 * back.
 */
#include "engine/adapters/four_part/output_adapter_four_part_satb_held_run_flattener.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;

using Request = four_part_test::Call;
using four_part_test::line;
using four_part_test::pitches;

// Builds one unbroken run: the melody repeats 72 and each slot has the same chord. Tests then
// change a single slot to break the run or to make that slot unable to take the target.
Request held(std::size_t slots, std::vector<double> chord) {
    Request r;
    r.side = "below";
    r.role = "soprano";
    r.melody = line(std::vector<double>(slots, 72)).notes;
    r.tones.assign(slots, chord);
    return r;
}

// The key is made of sorted pitch classes without repeats: 64, 60, 67, 72 reduce to 4, 0, 7, 0 and
// give "0,4,7". An absent list, an empty list and an index past the end each yield "?" with the
// slot number, so two slots without a chord never share a key and cannot join into a run. Number
// text drops the sign of negative zero and keeps a fraction.
TEST(HeldRunFlattener, ChordKeyAndNumberText) {
    const OptionalPitchClassLists tones = {std::vector<double>{64, 60, 67, 72}, std::nullopt, std::vector<double>{}};
    EXPECT_EQ(slot_chord_key(tones, 0), "0,4,7");
    EXPECT_EQ(slot_chord_key(tones, 1), "?1");
    EXPECT_EQ(slot_chord_key(tones, 2), "?2");
    EXPECT_EQ(slot_chord_key(tones, 7), "?7");
    EXPECT_EQ(format_pitch_texts({60, -3, -0.0, 60.5}), (std::vector<std::string>{"60", "-3", "0", "60.5"}));
}

TEST(HeldRunFlattener, RunsTakeTheMostUsedVoicing) {
    struct Case {
        std::string name;
        std::vector<double> upper, lower;
        std::vector<double> expected_upper, expected_lower;
    };
    // In the second case 67/60 occurs twice and 64/55 once. In the last both occur twice, and
    // 67/60 wins because it comes first.
    const std::vector<Case> cases = {
        {"two slots are no run", {67, 64}, {60, 55}, {67, 64}, {60, 55}},
        {"the majority voicing wins", {67, 64, 67}, {60, 55, 60}, {67, 67, 67}, {60, 60, 60}},
        {"equal counts: the first seen wins", {67, 64, 67, 64}, {60, 55, 60, 55}, {67, 67, 67, 67}, {60, 60, 60, 60}},
    };
    for (const Case& c : cases) {
        Request r = held(c.upper.size(), {0, 4, 7});
        std::vector<Voice> voices = {line(c.upper), line(c.lower)};
        output_adapter_four_part_satb_held_run_flattener(voices, 2, r.context());
        EXPECT_EQ(pitches(voices[0]), c.expected_upper) << c.name;
        EXPECT_EQ(pitches(voices[1]), c.expected_lower) << c.name;
        for (std::size_t i = 0; i < voices[0].notes.size(); ++i) EXPECT_EQ(voices[0].notes[i].start, double(i));
    }
}

TEST(HeldRunFlattener, RunsEndWhereMelodyOrChordChanges) {
    Request r = held(4, {0, 4, 7});
    // With the melody unchanged, this four-slot pattern would be a tie and end as four times 67,
    // as in the table above. The new pitch leaves a run of three, where 67 wins two to one, and a
    // lone fourth slot that keeps 64.
    r.melody[3].pitch = 74;
    std::vector<Voice> voices = {line({67, 64, 67, 64}), line({60, 55, 60, 55})};
    output_adapter_four_part_satb_held_run_flattener(voices, 2, r.context());
    EXPECT_EQ(pitches(voices[0]), (std::vector<double>{67, 67, 67, 64})) << "the fourth slot is another run";

    Request k = held(4, {0, 4, 7});
    // Losing the chord at slot 1 leaves pieces of one, one and two slots, each under the three
    // that a run needs.
    k.tones[1] = std::nullopt;
    std::vector<Voice> other = {line({67, 64, 67, 64}), line({60, 55, 60, 55})};
    output_adapter_four_part_satb_held_run_flattener(other, 2, k.context());
    EXPECT_EQ(pitches(other[0]), (std::vector<double>{67, 64, 67, 64})) << "a slot without chord tones breaks runs";
}

TEST(HeldRunFlattener, SlotsWhoseChordLacksTheTargetAreSkipped) {
    Request r = held(3, {0, 4, 7});
    // The tone lists still say C, E, G in all slots, so this is one run with target 67/60. Root
    // and quality are consulted as well: D minor has D, F and A, neither G nor C, so the middle
    // slot keeps 69/62 even though its tone list would allow the target.
    r.roots = {0, 2, 0};
    r.qualities = {std::string("major"), std::string("minor"), std::string("major")};
    std::vector<Voice> voices = {line({67, 69, 67}), line({60, 62, 60})};
    output_adapter_four_part_satb_held_run_flattener(voices, 2, r.context());
    EXPECT_EQ(pitches(voices[0]), (std::vector<double>{67, 69, 67})) << "D minor does not hold C and G";

    Request s = held(3, {0, 4, 7});
    s.roots = {0, 2, 0};
    // With sus4 the root and quality no longer block the slot. Its tone list contains classes 7
    // and 0, so 67/60 is written there too.
    s.qualities = {std::string("major"), std::string("sus4"), std::string("major")};
    std::vector<Voice> sus = {line({67, 69, 67}), line({60, 62, 60})};
    output_adapter_four_part_satb_held_run_flattener(sus, 2, s.context());
    EXPECT_EQ(pitches(sus[0]), (std::vector<double>{67, 67, 67})) << "another quality: only the chord tones count";
}

TEST(HeldRunFlattener, ARisingDefectScoreUndoesTheRun) {
    // Held at 67/60 under a melody at 72 the voices are fine; the target voicing puts the upper
    // voice a semitone under the melody and in parallel octaves, which the defect score refuses.
    Request r = held(3, {0, 4, 7, 11});
    r.bounds.side = Side::Below;
    r.bounds.voice_count = 2;
    std::vector<Voice> voices = {line({71, 67, 71}), line({59, 60, 59})};
    const std::vector<Voice> before = voices;
    AdapterContext ctx = r.context();
    const double baseline = 0.0;
    // The three calls share one set of voices, so their order matters. The baseline of -1 forces a
    // refusal, which must restore each note before the next call starts. The baseline of 1e9
    // accepts the same rewrite, and the last call finds 71/59 already in all three slots.
    const bool stood = flatten_run_to_voicing(voices, 0, 3, {71, 59}, {11, 11}, ctx, -1.0);
    EXPECT_FALSE(stood) << "a score above the baseline reverts";
    EXPECT_EQ(voices, before);
    EXPECT_TRUE(flatten_run_to_voicing(voices, 0, 3, {71, 59}, {11, 11}, ctx, 1e9));
    EXPECT_EQ(pitches(voices[0]), (std::vector<double>{71, 71, 71}));
    EXPECT_TRUE(flatten_run_to_voicing(voices, 0, 3, {71, 59}, {11, 11}, ctx, baseline)) << "nothing left to change";
}

// Both inputs hold 67 twice and 64 once, so an open gate would turn the middle note into 67. The
// first is stopped by its style, the second by having a single voice.
TEST(HeldRunFlattener, GatesLeaveTheVoicesAlone) {
    Request r = held(3, {0, 4, 7});
    r.style = "basic-triads";
    std::vector<Voice> voices = {line({67, 64, 67}), line({60, 55, 60})};
    output_adapter_four_part_satb_held_run_flattener(voices, 2, r.context());
    EXPECT_EQ(pitches(voices[0]), (std::vector<double>{67, 64, 67}));
    Request one = held(3, {0, 4, 7});
    std::vector<Voice> single = {line({67, 64, 67})};
    output_adapter_four_part_satb_held_run_flattener(single, 1, one.context());
    EXPECT_EQ(pitches(single[0]), (std::vector<double>{67, 64, 67}));
}

}  // namespace

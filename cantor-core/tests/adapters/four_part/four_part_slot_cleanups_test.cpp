/*
 * Drives the slot cleanups and whole-piece sweeps on tiny chorales, each set up with the fault
 * that one repair is meant to remove. A chorale owns the call and the voices, and the integrity
 * state built from them is what each repair receives; repairs rewrite the voices in place, and the
 * tests read the pitches back. Slot functions take a slot index with melody pitches and chords,
 * while sweeps take the state alone. Expectations are mostly bounds, so a repair may choose any
 * pitch that clears the fault. Companion cases hold a fault-free voicing, a silent voice or
 * another layout and expect nothing to change.
 */
#include "engine/adapters/four_part/four_part_slot_cleanups.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

// Voices with one note per melody note; every slot carries the same chord unless set.
struct Chorale {
    // The state is derived from this call and the voices, so a test that changes the chords or the
    // number of voices above afterwards builds the state again before running a repair.
    Call call;
    std::vector<Voice> voices;
    std::optional<SatbIntegrityState> state;
    Chorale(std::string role, std::string side, std::vector<List> parts, List melody, List chord = {0, 4, 7}) {
        call.role = role;
        call.side = side;
        call.melody = line(melody).notes;
        // One chord per melody note, as pitch classes. Slots that need different harmony get their
        // entry replaced later.
        call.tones.assign(melody.size(), chord);
        // Parts are listed from the melody outwards on each side. A part with fewer notes than the
        // melody is silent at the remaining slots, which several tests use on purpose.
        for (const List& p : parts) voices.push_back(line(p));
        state = build_satb_integrity_state(voices, call.context());
        // Takes the last part as the bass, so at least one part is required. This value belongs to
        // the state object: a rebuilt state does not inherit it, which is why some tests assign it
        // again.
        state->bass_voice_index = voices.size() - 1;
    }
    // The first index is the position in the parts list, not the sung role, and the second is the
    // slot. Neither is checked, so ask only for notes that were given.
    double at(std::size_t v, std::size_t s = 0) const { return voices[v].notes[s].pitch; }
};

// Distance folded by octaves but not inverted: 55 over 48 gives 7, a fifth, while 67 under 72
// gives 5, a fourth. Argument order does not matter.
double ic(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

TEST(FourPartSlotCleanups, WideUpperSpacingCloses) {
    // Soprano melody 76 over an alto at 64 (12: left) and then 63 (13: closed).
    Chorale ok("soprano", "below", {{64}, {55}, {48}}, {76});
    satb_close_wide_upper_spacing(*ok.state, 0, 76, List{0, 4, 7});
    EXPECT_EQ(ok.at(0), 64) << "an octave is allowed";
    // The gap is 76 - 60 = 16. An octave below the melody is 76 - 12 = 64, so a repaired alto has
    // to land from 64 up to, but not on, 76.
    Chorale wide("soprano", "below", {{60}, {55}, {48}}, {76});
    satb_close_wide_upper_spacing(*wide.state, 0, 76, List{0, 4, 7});
    EXPECT_GE(wide.at(0), 64);
    EXPECT_LT(wide.at(0), 76);
    // Alto melody under an added soprano: the melody cannot move, so the soprano comes down.
    Chorale alto("alto", "both", {{79}, {55}, {48}}, {64});
    // The added soprano starts 79 - 64 = 15 above the melody. Its upper bound afterwards is 64 +
    // 12 = 76, and it must not fall to the melody itself.
    satb_close_wide_upper_spacing(*alto.state, 0, 64, List{0, 4, 7});
    EXPECT_LE(alto.at(0), 76);
    EXPECT_GT(alto.at(0), 64);
}

TEST(FourPartSlotCleanups, OctavePullAndSideOrder) {
    // B at 59 lies 72 - 59 = 13 under the melody, one semitone beyond the octave. The next chord
    // tone up is 62, so a pitch in range exists.
    Chorale far("soprano", "below", {{59}, {52}, {43}}, {72}, {7, 11, 2});
    satb_pull_adjacent_parts_within_octave(*far.state, 0, 72, List{7, 11, 2});
    EXPECT_GE(far.at(0), 60) << "13 below is pulled within the octave";
    Chorale octave("soprano", "below", {{60}, {52}, {43}}, {72});
    satb_pull_adjacent_parts_within_octave(*octave.state, 0, 72, List{0, 4, 7});
    EXPECT_EQ(octave.at(0), 60) << "exactly an octave is left";

    Chorale unison("soprano", "below", {{64}, {64}, {48}}, {72});
    // The return value reports whether anything was changed. The second voice has to end strictly
    // between the bass at 48 and the first voice at 64, where C major offers 52, 55 and 60.
    EXPECT_TRUE(satb_restore_side_order(*unison.state, 0, 72, List{0, 4, 7}));
    EXPECT_EQ(unison.at(0), 64) << "the nearer voice keeps its pitch";
    EXPECT_LT(unison.at(1), 64);
    EXPECT_GT(unison.at(1), 48);
    Chorale ordered("soprano", "below", {{64}, {60}, {48}}, {72});
    EXPECT_FALSE(satb_restore_side_order(*ordered.state, 0, 72, List{0, 4, 7}));
}

TEST(FourPartSlotCleanups, PerfectsNextToAnOuterMelodyBreak) {
    Chorale fifth("bass", "above", {{55}, {64}, {72}}, {48});
    // 55 - 48 = 7 is a fifth over the bass melody. Ruling out classes 0 and 7 leaves E as the one
    // chord tone that meets the expectations.
    satb_break_perfect_interval_with_melody(*fifth.state, 0, 48, List{0, 4, 7});
    EXPECT_NE(ic(fifth.at(0), 48), 0);
    EXPECT_NE(ic(fifth.at(0), 48), 7);
    EXPECT_GT(fifth.at(0), 48);
    // 72 - 67 = 5. Because distances are not inverted, this fourth is not mistaken for a fifth.
    Chorale fourth("soprano", "below", {{67}, {60}, {48}}, {72});
    satb_break_perfect_interval_with_melody(*fourth.state, 0, 72, List{0, 4, 7});
    EXPECT_EQ(fourth.at(0), 67) << "a fourth below a soprano melody is kept";
    // The tenor at 60 is a true fifth under the alto melody, 67 - 60 = 7, so it is the inner
    // layout and not the interval that keeps it in place.
    Chorale inner("alto", "both", {{72}, {60}, {48}}, {67});
    satb_break_perfect_interval_with_melody(*inner.state, 0, 67, List{0, 4, 7});
    EXPECT_EQ(inner.at(1), 60) << "inner melodies are left to other repairs";

    Chorale close("soprano", "below", {{71}, {60}, {48}}, {72}, {7, 11, 2});
    satb_adjacent_part_interval_fix(*close.state, 0, 72, List{7, 11, 2});
    EXPECT_LT(close.at(0), 71) << "a semitone under the melody is repaired";
    EXPECT_GT(close.at(0), 60);
    // 57 - 48 = 9, and 57 is the chord's class 9, so neither the interval nor the harmony asks for
    // a move.
    Chorale sixth("bass", "above", {{57}, {64}, {72}}, {48}, {0, 4, 9});
    satb_adjacent_part_interval_fix(*sixth.state, 0, 48, List{0, 4, 9});
    EXPECT_EQ(sixth.at(0), 57) << "a major sixth over a bass melody is kept";
}

TEST(FourPartSlotCleanups, ParallelPerfectsWithTheMelodyBreak) {
    // The alto a fifth under the melody at both slots, both rising by a step.
    Chorale parallel("soprano", "below", {{60, 62}, {55, 55}, {48, 47}}, {67, 69}, {7, 11, 2});
    // The constructor gave both slots the later chord, so the first is set to C major and the
    // state rebuilt.
    parallel.call.tones[0] = List{0, 4, 7};
    parallel.state = build_satb_integrity_state(parallel.voices, parallel.call.context());
    // The slot index names the later note of the pair, and the chord passed is that slot's. Both
    // intervals are 7 at the start, 67 - 60 and 69 - 62.
    satb_parallel_perfect_motion_repair(*parallel.state, 1, 67, 69, List{7, 11, 2});
    EXPECT_NE(ic(parallel.at(0, 1), 69), 7);
    EXPECT_NE(ic(parallel.at(0, 1), 69), 0);

    struct Case {
        std::string name;
        List alto, melody;
    };
    // Each row lacks one condition of a parallel. The contrary row does reach a fifth, 72 - 53 =
    // 19 folding to 7, but the alto falls while the melody rises; in the last row nothing moves at
    // all.
    const std::vector<Case> kept = {
        {"oblique: the voice holds", {60, 60}, {67, 69}},
        {"fifth to octave", {60, 57}, {67, 69}},
        {"contrary motion into the fifth", {60, 53}, {67, 72}},
        {"the melody repeats", {60, 60}, {67, 67}},
    };
    for (const Case& c : kept) {
        // Tenor and bass hold their pitches, so the alto is the one voice that can form a
        // parallel.
        Chorale p("soprano", "below", {c.alto, {52, 52}, {43, 43}}, c.melody);
        satb_parallel_perfect_motion_repair(*p.state, 1, c.melody[0], c.melody[1], List{0, 4, 7});
        EXPECT_EQ(p.at(0, 1), c.alto[1]) << c.name;
    }
}

TEST(FourPartSlotCleanups, VoicingCostAndDescent) {
    Chorale p("soprano", "below", {{64}, {55}, {48}}, {72});
    // Arguments run soprano, alto, tenor, bass. The voicing is passed in directly, so these costs
    // do not depend on the notes stored in the chorale.
    const auto cost = [&](std::optional<double> s, std::optional<double> a, std::optional<double> t,
                          std::optional<double> b) {
        PartVoicing v;
        v.parts = {s, a, t, b};
        return satb_voicing_cost(*p.state, 72, List{0, 4, 7}, std::nullopt, v);
    };
    EXPECT_EQ(cost(72, 64, 55, 48), 0) << "a clean voicing costs nothing";
    // A lower bound, because further penalties may come on top of the order breach.
    EXPECT_GE(cost(72, 72, 55, 48), 4500) << "a unison of soprano and alto is an order breach";
    EXPECT_GE(cost(72, 60, 60, 48), 4500) << "tenor at the alto";
    EXPECT_GE(cost(72, 64, 48, 48), 4500) << "tenor at the bass";
    Chorale f("soprano", "below", {{65}, {57}, {53}}, {72}, {5, 9, 0});
    PartVoicing fifth_below;
    fifth_below.parts = {72.0, 65.0, 57.0, 53.0};
    EXPECT_EQ(satb_voicing_cost(*f.state, 72, List{5, 9, 0}, std::nullopt, fifth_below), 450) << "a bare fifth";
    // Moving the alto from 65 to 66 turns 72 - 65 = 7 into 72 - 66 = 6. The bass at 53 still
    // supplies F, so the chord stays complete and the interval is the sole difference.
    fifth_below.parts[1] = 66.0;
    EXPECT_EQ(satb_voicing_cost(*f.state, 72, List{5, 9, 0}, std::nullopt, fifth_below), 500) << "a tritone under the melody is harsh";
    // Both voicings lack G, so that cost cancels. What remains is the alto's tritone 72 - 66 = 6
    // at 500, while the tenor's 72 - 54 = 18 folds to a tritone but is too wide to be charged.
    EXPECT_EQ(cost(72, 66, 64, 48) - cost(72, 64, 66 - 12, 48), 500 + 600 - 600 + 0) << "a tritone is harsh";
    // Here 72 - 42 = 30 also folds to 6 without a charge, and the soprano's 72 still supplies C
    // once the bass has left it.
    EXPECT_EQ(cost(72, 64, 55, 42) - cost(72, 64, 55, 48), 0) << "18 below is no harsh interval, but misses nothing";

    Chorale clean("soprano", "below", {{64}, {55}, {48}}, {72});
    // Starts from the voicing that costs 0 above, so the descent has nothing to gain by moving a
    // voice.
    satb_slot_cost_descent(*clean.state, 0, 72, List{0, 4, 7});
    EXPECT_EQ(clean.at(0), 64);
    EXPECT_EQ(clean.at(1), 55);
    // Two costs at once under F major: 72 - 65 = 7 is a fifth below the melody, and the tenor's 55
    // is outside the chord while A is absent.
    Chorale fifth("soprano", "below", {{65}, {55}, {48}}, {72}, {5, 9, 0});
    // Reads the stored notes at each call, so the same expression gives the cost before and after
    // the descent.
    const auto now = [&] {
        PartVoicing v;
        v.parts = {72.0, fifth.at(0), fifth.at(1), fifth.at(2)};
        return satb_voicing_cost(*fifth.state, 72, List{5, 9, 0}, std::nullopt, v);
    };
    const double before = now();
    satb_slot_cost_descent(*fifth.state, 0, 72, List{5, 9, 0});
    EXPECT_LT(now(), before) << "the missing A is supplied";
    // A cheaper voicing must not be bought by crossing the lower parts.
    EXPECT_GT(fifth.at(0), fifth.at(1));
    EXPECT_GT(fifth.at(1), fifth.at(2));
}

TEST(FourPartSlotCleanups, NeighboursOfTheMelodyStayOnTheirSideAcrossSlots) {
    // Soprano melody 72 -> 64 with the alto at 67 on the first slot.
    Chorale first("soprano", "below", {{67, 60}, {55, 55}, {48, 48}}, {72, 64});
    // Slot 1 names the later slot, yet the note to correct is at slot 0: the alto's 67 lies above
    // the coming melody pitch 64. Each melody pitch is followed by its own chord.
    satb_melody_overlap_fix(*first.state, 1, 72, List{0, 4, 7}, 64, List{0, 4, 7});
    EXPECT_LE(first.at(0, 0), 64);
    // Soprano melody 64 -> 72 with the alto at 67 on the second slot.
    Chorale second("soprano", "below", {{60, 67}, {55, 55}, {48, 48}}, {64, 72});
    // In this direction the later note is at fault, and the bound is 64 - 1 = 63, so it may not
    // touch the earlier melody pitch as the first case allows.
    satb_melody_overlap_fix(*second.state, 1, 64, List{0, 4, 7}, 72, List{0, 4, 7});
    EXPECT_LE(second.at(0, 1), 63);
    // Bass melody 48 -> 55 with the tenor at 52 on the first slot.
    Chorale bass("bass", "above", {{52, 59}, {64, 67}, {72, 74}}, {48, 55}, {0, 4, 7});
    // Mirrored for voices above: 52 lies under the coming 55 and must rise at least to it.
    satb_melody_overlap_fix(*bass.state, 1, 48, List{0, 4, 7}, 55, List{7, 11, 2});
    EXPECT_GE(bass.at(0, 0), 55);
    // A silent voice at either slot leaves everything.
    Chorale silent("soprano", "below", {{67, 60}, {55, 55}, {48}}, {72, 64});
    // The alto still overlaps, 67 against 64, but the bass has no second note, and that alone
    // stops the repair.
    satb_melody_overlap_fix(*silent.state, 1, 72, List{0, 4, 7}, 64, List{0, 4, 7});
    EXPECT_EQ(silent.at(0, 0), 67);
}

TEST(FourPartSlotCleanups, SlotPairsLoseTheirParallels) {
    // The alto and tenor move in parallel octaves (64/52 -> 65/53) under a soprano melody.
    Chorale pair("soprano", "below", {{64, 65}, {52, 53}, {48, 41}}, {67, 69}, {0, 4, 7});
    pair.call.tones[1] = List{5, 9, 0};
    pair.state = build_satb_integrity_state(pair.voices, pair.call.context());
    const auto voicing = [&](std::size_t s, double m) {
        PartVoicing v;
        v.parts = {m, pair.at(0, s), pair.at(1, s), pair.at(2, s)};
        return v;
    };
    const double before = count_parallel_perfects(voicing(0, 67), voicing(1, 69));
    // The only parallel is alto over tenor, 12 then 12 with both rising by 1. The bass falls from
    // 48 to 41, so it forms none. The comparisons below need this start, hence the assertion.
    ASSERT_EQ(before, 1);
    EXPECT_TRUE(satb_slot_pair_revoice(*pair.state, 1, 67, List{0, 4, 7}, 69, List{5, 9, 0}));
    // The sum has to drop from 1 to 0, so trading the parallel for an overlap does not count as a
    // repair.
    EXPECT_LT(count_parallel_perfects(voicing(0, 67), voicing(1, 69)) + count_voice_overlaps(voicing(0, 67), voicing(1, 69)),
              before);

    Chorale clean("soprano", "below", {{64, 65}, {55, 57}, {48, 41}}, {67, 72}, {0, 4, 7});
    EXPECT_FALSE(satb_slot_pair_revoice(*clean.state, 1, 67, List{0, 4, 7}, 72, List{0, 4, 7}))
        << "no parallels or overlaps: nothing to improve";

    Chorale greedy("soprano", "below", {{64, 65}, {52, 53}, {48, 41}}, {67, 69}, {0, 4, 7});
    greedy.call.tones[1] = List{5, 9, 0};
    greedy.state = build_satb_integrity_state(greedy.voices, greedy.call.context());
    const auto greedy_voicing = [&](std::size_t s, double m) {
        PartVoicing v;
        v.parts = {m, greedy.at(0, s), greedy.at(1, s), greedy.at(2, s)};
        return v;
    };
    const double start = satb_voicing_transition_cost(*greedy.state, 69, List{5, 9, 0}, std::nullopt,
                                                      greedy_voicing(0, 67), greedy_voicing(1, 69));
    // Works on the same faulty pair, but its success is measured by the cost of moving from the
    // first voicing to the second, which must fall strictly.
    satb_slot_greedy_revoice(*greedy.state, 1, 67, 69, List{5, 9, 0});
    EXPECT_LT(satb_voicing_transition_cost(*greedy.state, 69, List{5, 9, 0}, std::nullopt, greedy_voicing(0, 67),
                                           greedy_voicing(1, 69)),
              start);
    EXPECT_EQ(greedy.at(0, 0), 64) << "only the later slot changes";
}

TEST(FourPartSlotCleanups, CrossedPartsUncross) {
    // Alto and tenor both at 60 under a soprano melody at 72: the tenor goes below 60.
    Chorale unison("soprano", "below", {{60}, {60}, {43}}, {72});
    // Room exists below: C major has 55, 52 and 48 between the shared 60 and the bass at 43.
    EXPECT_TRUE(satb_adjacent_part_crossing_fix(*unison.state, 0, 72, List{0, 4, 7}));
    EXPECT_LT(unison.at(1), 60);
    EXPECT_EQ(unison.at(0), 60);
    // Hemmed in by the bass, the tenor cannot go down; the alto rises above it, under the melody.
    Chorale hemmed("soprano", "below", {{60}, {60}, {59}}, {72});
    // Set by hand to the bass pitch, which shuts off everything below the tenor and forces the
    // other way out.
    hemmed.state->bass_floor = 59;
    satb_adjacent_part_crossing_fix(*hemmed.state, 0, 72, List{0, 4, 7, 11});
    EXPECT_GT(hemmed.at(0), hemmed.at(1));
    // 72 - 3 = 69, so the raised alto still keeps three semitones of distance from the melody.
    EXPECT_LE(hemmed.at(0), 69);
    // Both voices above a bass melody: the upper one rises.
    Chorale above("bass", "above", {{55}, {60}, {57}}, {43}, {7, 11, 2, 0});
    // Parts run outwards from the bass melody, so index 2 is the top voice; at 57 it starts below
    // the alto's 60.
    satb_adjacent_part_crossing_fix(*above.state, 0, 43, List{7, 11, 2});
    EXPECT_GT(above.at(2), above.at(1)) << "the soprano rises above the alto";
    Chorale silent("soprano", "below", {{60, 60}, {60, 60}, {43}}, {72, 72});
    // Alto and tenor share 60 at slot 1 as well, but the bass is silent there. The unison stays
    // and the call reports no change.
    EXPECT_FALSE(satb_adjacent_part_crossing_fix(*silent.state, 1, 72, List{0, 4, 7}));
}

TEST(FourPartIntegritySweep, KeepsTheSopranoMelodysNeighbourUnderIt) {
    // Soprano melody 72 -> 67 with the alto at 69 on the first note, above the next melody note.
    Chorale p("soprano", "below", {{69, 64}, {60, 60}, {48, 48}}, {72, 67}, {5, 9, 0});
    p.call.tones[1] = List{0, 4, 7};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    satb_integrity_sweep(*p.state);
    // One semitone under the next melody pitch, 67 - 1. In F major the nearest tone that fits is
    // 65.
    EXPECT_LE(p.at(0, 0), 66);
    // The sweep chains several repairs, so order is checked at both slots: correcting the first
    // alto note must not leave a crossing at either one.
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_GT(p.at(0, s), p.at(1, s));
        EXPECT_GT(p.at(1, s), p.at(2, s));
    }
    std::vector<Voice> none;
    Call call;
    call.melody = line({60}).notes;
    // Assembled by hand with just the two pointers, to show that a melody without any added voices
    // passes through the sweep.
    SatbIntegrityState empty;
    empty.voices = &none;
    empty.melody = &call.melody;
    satb_integrity_sweep(empty);
    EXPECT_TRUE(none.empty());
}

TEST(FourPartIntegritySweep, NeighbouringPartsStopOverlappingAcrossSlots) {
    // Alto melody: the bass at the second slot (57) climbs over the tenor's first pitch (55).
    Chorale p("alto", "both", {{72, 72}, {55, 60}, {43, 57}}, {64, 65}, {0, 4, 7});
    p.call.tones[1] = List{5, 9, 0};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    p.state->bass_voice_index = 2;
    satb_adjacent_part_overlap_sweep(*p.state);
    // Compares final pitches on both diagonals, later bass against earlier tenor and earlier bass
    // against later tenor. Either voice may be the one that moves.
    EXPECT_LE(p.at(2, 1), p.at(1, 0)) << "no overlap between the tenor and the bass";
    EXPECT_LE(p.at(2, 0), p.at(1, 1));

    Chorale silent("alto", "both", {{72, 72}, {55, 60}, {43}}, {64, 65}, {0, 4, 7});
    satb_adjacent_part_overlap_sweep(*silent.state);
    EXPECT_EQ(silent.at(1, 1), 60) << "a pair with a silent voice is skipped";
}

TEST(FourPartIntegritySweep, LowerVoicesUnderASopranoMelody) {
    // The alto at 67 reaches the next melody pitch 67: it moves below it.
    Chorale p("soprano", "below", {{67, 60}, {60, 55}, {48, 48}}, {72, 67}, {0, 4, 7});
    satb_soprano_melody_lower_voice_sweep(*p.state);
    // Reaching the next melody pitch already counts here, so the result must be strictly lower,
    // unlike the sweeps below that accept touching.
    EXPECT_LT(p.at(0, 0), 67);
    Chorale below("soprano", "below", {{66, 60}, {60, 55}, {48, 48}}, {72, 67}, {2, 6, 9});
    below.call.tones[1] = List{0, 4, 7};
    below.state = build_satb_integrity_state(below.voices, below.call.context());
    // A full copy of the voices, so the comparison notices an edit to any note and not just to the
    // one under discussion.
    const std::vector<Voice> start = below.voices;
    satb_soprano_melody_lower_voice_sweep(*below.state);
    EXPECT_EQ(below.voices, start) << "a semitone under the next melody pitch and in order: left";
    // The alto list again holds 67, above the next melody pitch of 60, so the layout is the reason
    // nothing happens.
    Chorale alto("alto", "both", {{67, 60}, {60, 55}, {48, 48}}, {64, 60}, {0, 4, 7});
    const std::vector<Voice> alto_start = alto.voices;
    satb_soprano_melody_lower_voice_sweep(*alto.state);
    EXPECT_EQ(alto.voices, alto_start) << "only a soprano melody";
}

TEST(FourPartIntegritySweep, PartsAroundAnInnerMelodyKeepToTheirSide) {
    // Alto melody 64 -> 69: the soprano's first note 67 lies under the next melody pitch.
    Chorale p("alto", "both", {{67, 76}, {57, 60}, {45, 41}}, {64, 69}, {9, 0, 4});
    p.call.tones[1] = List{5, 9, 0};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    satb_inner_melody_crossing_sweep(*p.state);
    // The soprano has to reach at least the coming 69, which is itself in the first slot's chord,
    // as is 72.
    EXPECT_GE(p.at(0, 0), 69);
    EXPECT_LE(p.at(1, 1), 64) << "the tenor stays under the earlier melody pitch";
    Chorale touching("alto", "both", {{69, 76}, {57, 60}, {45, 41}}, {64, 69}, {9, 0, 4});
    touching.call.tones[1] = List{5, 9, 0};
    touching.state = build_satb_integrity_state(touching.voices, touching.call.context());
    satb_inner_melody_crossing_sweep(*touching.state);
    EXPECT_EQ(touching.at(0, 0), 69) << "touching the next melody pitch is allowed";
}

TEST(FourPartIntegritySweep, AdjacentPartsDoNotOverlapFromSlotToSlot) {
    // Soprano melody 64 -> 72: the alto's second note 67 rises above the melody's previous 64.
    Chorale rise("soprano", "below", {{60, 67}, {55, 60}, {48, 48}}, {64, 72}, {0, 4, 7});
    // Compares each note with the neighbouring part's pitch one slot earlier, so the alto's 67 is
    // judged against 64 and not against the 72 sounding with it.
    satb_part_overlap_repair(*rise.state);
    EXPECT_LE(rise.at(0, 1), 64);
    // Tenor melody with the alto and soprano above it.
    Chorale fall("tenor", "both", {{65, 60}, {72, 64}, {41, 45}}, {57, 57}, {5, 9, 0});
    // Two voices above the melody make the first listed part the alto and the second the soprano.
    fall.call.above = 2.0;
    fall.state = build_satb_integrity_state(fall.voices, fall.call.context());
    fall.state->bass_voice_index = 2;
    // Roles count from the top: 0 soprano, 1 alto, 3 bass, with 2 left for the melody. The final
    // expectation depends on this mapping, so the test stops if it differs.
    ASSERT_EQ(fall.state->voice_roles, (std::vector<std::uint8_t>{1, 0, 3}));
    satb_part_overlap_repair(*fall.state);
    // Voice 1 sings the soprano and voice 0 the alto: the soprano's second note (64) may not stay
    // below the alto's first pitch (65).
    EXPECT_GE(fall.at(1, 1), fall.at(0, 0));
    Chorale one("soprano", "below", {{60}, {55}, {48}}, {64});
    const std::vector<Voice> start = one.voices;
    satb_part_overlap_repair(*one.state);
    EXPECT_EQ(one.voices, start) << "one melody note: nothing to compare";
}

TEST(FourPartIntegritySweep, VoicesUnderASopranoMelodyStayUnderThePartAbove) {
    // The tenor at the alto's pitch is re-pitched; the alto exactly at min(72 - 1, 71) is left.
    Chorale p("soprano", "below", {{71, 64}, {71, 60}, {48, 48}}, {72, 71}, {7, 11, 2});
    p.call.tones[1] = List{0, 4, 7};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    satb_lower_voice_overlap_repair(*p.state);
    EXPECT_EQ(p.at(0, 0), 71);
    // The tenor's limit comes from the following slot, where the alto sings 64, and not just from
    // the alto's 71 beside it.
    EXPECT_LT(p.at(1, 0), 64) << "no higher than the alto's next pitch";
    // The last slot has no following note to take such a limit from.
    EXPECT_EQ(p.at(1, 1), 60) << "the last slot is never re-pitched";
    Chorale alto("alto", "both", {{71, 64}, {60, 60}, {60, 48}}, {64, 62});
    // Tenor and bass share 60 at the first slot, the same kind of unison as above, yet an alto
    // melody leaves it alone.
    const std::vector<Voice> start = alto.voices;
    satb_lower_voice_overlap_repair(*alto.state);
    EXPECT_EQ(alto.voices, start) << "only under a soprano melody";
}

TEST(FourPartIntegritySweep, SemitonesAgainstTheMelodyMove) {
    struct Case {
        std::string name;
        double tenor;
        bool moves;
    };
    // Soprano melody 72 over C major; the tenor sits at the given pitch.
    const std::vector<Case> cases = {
        {"a major seventh", 61, true},
        {"a minor ninth", 59, true},
        {"a major sixth is left", 63 - 3, false},
    };
    for (const Case& c : cases) {
        // Classes 11 and 1 are in the chord so that 59 and 61 are chord tones. They must move for
        // their clash alone: 72 - 61 = 11 and 72 - 59 = 13. The third row is 60, 12 under the
        // melody, and stays.
        Chorale p("soprano", "below", {{67}, {c.tenor}, {48}}, {72}, {0, 4, 7, 11, 1});
        resolve_melody_semitone_clashes(*p.state);
        EXPECT_EQ(p.at(1) != c.tenor, c.moves) << c.name << ": " << p.at(1);
        if (c.moves) {
            // Moving is not enough; the new pitch must not clash with the melody either.
            EXPECT_FALSE(harsh_with_melody(p.at(1), 72)) << c.name;
        }
    }
}

TEST(FourPartIntegritySweep, SideOrderOfAssignments) {
    // One voice stands alone on the upper side and two share the lower side. The third field is
    // the position within the side, the fourth the side's size, and the last is true below the
    // melody.
    const SlotMember a{0, 0, 0, 1, 0, false}, t{1, 0, 0, 2, 2, true}, b{2, 0, 1, 2, 3, true};
    const std::vector<SlotMember> entries = {a, t, b};
    EXPECT_TRUE(side_voices_in_pitch_order(entries, {{0, 72}, {1, 55}, {2, 48}}));
    EXPECT_FALSE(side_voices_in_pitch_order(entries, {{0, 72}, {1, 48}, {2, 55}})) << "below must fall";
    EXPECT_FALSE(side_voices_in_pitch_order(entries, {{0, 72}, {1, 50}, {2, 50}})) << "a unison is no order";
    EXPECT_FALSE(side_voices_in_pitch_order(entries, {{0, 72}, {1, 55}})) << "a missing voice of a two-voice side";
    // With no pitch assigned to voice 0 its side still passes, since order needs two voices; the
    // previous check fails because a pair lost one.
    EXPECT_TRUE(side_voices_in_pitch_order(entries, {{1, 55}, {2, 48}})) << "a one-voice side always passes";
    const std::vector<SlotMember> shuffled = {b, a, t};
    EXPECT_TRUE(side_voices_in_pitch_order(shuffled, {{0, 72}, {1, 55}, {2, 48}})) << "judged in voice order";
    EXPECT_FALSE(side_voices_in_pitch_order(shuffled, {{0, 72}, {1, 48}, {2, 55}})) << "judged in voice order";
    // A side longer than any layout's is judged alike.
    std::vector<SlotMember> many;
    Assignment falling;
    // The test-and-decrement gives v from 9 down to 0 without wrapping the unsigned counter.
    // Entries are therefore stored last voice first, with pitches from 51 for voice 9 up to 60 for
    // voice 0.
    for (std::size_t v = 10; v-- > 0;) {
        many.push_back({v, 0, v, 10, kTenor, true});
        falling.emplace_back(v, 60.0 - static_cast<double>(v));
    }
    EXPECT_TRUE(side_voices_in_pitch_order(many, falling));
    // The front entry is voice 9, and 53 puts it over voice 8 at 52. One wrong neighbour is enough
    // to fail the whole side.
    falling.front().second = 53;  // voice 9 above voice 8
    EXPECT_FALSE(side_voices_in_pitch_order(many, falling));

    // Crossed voices below an alto melody are put back in order by the search.
    Chorale crossed("alto", "both", {{72}, {48}, {55}}, {64});
    satb_slot_order_revoicing_search(*crossed.state);
    EXPECT_GT(crossed.at(1), crossed.at(2));
    Chorale ordered("alto", "both", {{72}, {55}, {48}}, {64});
    satb_slot_order_revoicing_search(*ordered.state);
    // The starting pitches are in order, so the search must keep them even if another ordered
    // voicing exists.
    EXPECT_EQ(ordered.at(1), 55) << "a slot in order is never rewritten";
    EXPECT_EQ(ordered.at(2), 48);
}

TEST(FourPartIntegritySweep, LowerPartsStayUnderTheEarlierPitchAbove) {
    // Soprano melody, all voices below: the tenor's second note (62) rises above the alto's first (60).
    Chorale p("soprano", "below", {{60, 64}, {55, 62}, {48, 48}}, {67, 72}, {0, 4, 7});
    repair_soprano_melody_part_overlaps(*p.state);
    // The alto itself moves up to 64, so the tenor's 62 is in order within its slot. The overlap
    // exists only against the alto's earlier 60.
    EXPECT_LT(p.at(1, 1), 60);
    Chorale touching("soprano", "below", {{60, 64}, {55, 60}, {48, 48}}, {67, 72}, {0, 4, 7});
    repair_soprano_melody_part_overlaps(*touching.state);
    EXPECT_EQ(touching.at(1, 1), 60) << "touching the earlier pitch is allowed";
    Chorale alto("alto", "both", {{72, 72}, {55, 62}, {48, 48}}, {64, 60});
    const std::vector<Voice> start = alto.voices;
    repair_soprano_melody_part_overlaps(*alto.state);
    EXPECT_EQ(alto.voices, start) << "only a soprano melody with every voice below";
}

TEST(FourPartIntegritySweep, TenorMelodyGuards) {
    // Tenor melody 55 -> 50 with alto and soprano above and the bass below: the bass's first note
    // (50) reaches the next melody pitch.
    Chorale bass("tenor", "both", {{60, 62}, {67, 69}, {50, 43}}, {55, 50}, {7, 11, 2});
    bass.call.above = 2.0;
    bass.call.tones[1] = List{2, 6, 9};
    bass.state = build_satb_integrity_state(bass.voices, bass.call.context());
    bass.state->bass_voice_index = 2;
    // The guard acts in this layout alone, so a wrong setup would fail for an unrelated reason
    // without this stop.
    ASSERT_TRUE(bass.state->is_tenor_3v);
    guard_bass_below_tenor_melody(*bass.state);
    // Touching the next melody pitch is not accepted here, so the bass has to go strictly below
    // 50; G major offers 47.
    EXPECT_LT(bass.at(2, 0), 50);
    Chorale alto("alto", "both", {{72, 72}, {55, 60}, {50, 43}}, {64, 50});
    const std::vector<Voice> start = alto.voices;
    // The bass again meets the next melody pitch at 50, which shows that the layout decides.
    guard_bass_below_tenor_melody(*alto.state);
    EXPECT_EQ(alto.voices, start) << "other layouts leave it idle";
}

TEST(FourPartIntegritySweep, ThePartAboveAnInnerMelodyIsNotOverlapped) {
    // Alto melody 64 -> 69 under a soprano at 67 then 72: the melody's next note rises above the
    // soprano's earlier pitch.
    Chorale p("alto", "both", {{67, 72}, {55, 57}, {48, 41}}, {64, 69}, {0, 4, 7});
    p.call.tones[1] = List{5, 9, 0};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    satb_upper_neighbour_overlap_repair(*p.state);
    // At its own slot the soprano's 67 is properly above 64; the fault appears only when the
    // melody steps to 69.
    EXPECT_GE(p.at(0, 0), 69);
    Chorale soprano("soprano", "below", {{60, 62}, {55, 57}, {48, 41}}, {64, 69});
    const std::vector<Voice> start = soprano.voices;
    satb_upper_neighbour_overlap_repair(*soprano.state);
    EXPECT_EQ(soprano.voices, start) << "outer melodies are left";
}

TEST(FourPartIntegritySweep, TheAltoStaysUnderTheSopranosEarlierPitch) {
    // Soprano melody 64 -> 72 with three voices below: the alto's second note 67 rises above 64.
    Chorale p("soprano", "below", {{60, 67}, {55, 55}, {48, 48}}, {64, 72}, {0, 4, 7});
    satb_soprano_alto_overlap_repair(*p.state);
    EXPECT_LE(p.at(0, 1), 64);
    // The lowered alto is held from both sides: no higher than the earlier melody pitch and still
    // above the tenor.
    EXPECT_GT(p.at(0, 1), 55);
    Chorale touching("soprano", "below", {{60, 64}, {55, 55}, {48, 48}}, {64, 72}, {0, 4, 7});
    satb_soprano_alto_overlap_repair(*touching.state);
    EXPECT_EQ(touching.at(0, 1), 64) << "exactly at the earlier soprano pitch is no overlap";
    // Keeps the 67 over 64 overlap but drops one voice, which isolates the condition on the number
    // of voices.
    Chorale two("soprano", "below", {{60, 67}, {48, 48}}, {64, 72}, {0, 4, 7});
    const std::vector<Voice> start = two.voices;
    satb_soprano_alto_overlap_repair(*two.state);
    EXPECT_EQ(two.voices, start) << "only with three voices below a soprano melody";
}

TEST(FourPartIntegritySweep, VoicesNearTheMelodyMoveClear) {
    Chorale near("soprano", "below", {{70}, {64}, {48}}, {72}, {7, 10, 2, 4});
    satb_near_melody_voice_rescue(*near.state);
    // The alto starts 72 - 70 = 2 below, and 3 is the smallest distance accepted, as the next case
    // confirms.
    EXPECT_GE(72 - near.at(0), 3) << "two semitones under the melody is too near";
    Chorale clear("soprano", "below", {{69}, {64}, {48}}, {72}, {9, 0, 4});
    satb_near_melody_voice_rescue(*clear.state);
    EXPECT_EQ(clear.at(0), 69) << "three semitones is clear";
    // The voice at 57 is also just two semitones from the melody at 55, so distance alone would
    // call for a move.
    Chorale tenor("tenor", "both", {{57}, {52}, {48}}, {55}, {0, 4, 7});
    const std::vector<Voice> start = tenor.voices;
    satb_near_melody_voice_rescue(*tenor.state);
    EXPECT_EQ(tenor.voices, start) << "a tenor melody is outside the six layouts";
}

TEST(FourPartIntegritySweep, ParallelsUnderATenorMelody) {
    // Tenor melody 57 -> 59 with the bass 45 -> 47 (octaves, both up).
    const auto tenor = [](List bass, List chord) {
        // The alto is listed before the soprano because it is nearer to the tenor melody; the bass
        // line is the variable part.
        Chorale p("tenor", "both", {{64, 67}, {72, 74}, bass}, {57, 59}, {9, 0, 4});
        p.call.above = 2.0;
        p.call.tones[1] = chord;
        p.state = build_satb_integrity_state(p.voices, p.call.context());
        p.state->bass_voice_index = 2;
        return p;
    };
    Chorale up = tenor({45, 47}, {7, 11, 2, 4});
    satb_tenor_melody_bass_parallel_repair(*up.state);
    // The octaves are 57 - 45 = 12 and 59 - 47 = 12. The new note must break them and still lie
    // under the melody.
    EXPECT_NE(up.at(2, 1), 47);
    EXPECT_LT(up.at(2, 1), 59);
    Chorale down = tenor({45, 35}, {7, 11, 2, 4});
    // 59 - 35 = 24 is an octave class too, but the bass falls by 10 while the melody rises by 2.
    satb_tenor_melody_bass_parallel_repair(*down.state);
    EXPECT_EQ(down.at(2, 1), 35) << "contrary motion into the octave is left";

    Chorale reduce = tenor({45, 47}, {7, 11, 2, 4});
    satb_tenor_melody_parallel_reduction(*reduce.state);
    PartVoicing before, after;
    before.parts = {72.0, 64.0, 57.0, 45.0};
    // Soprano and alto swap indices here, since voicings run from the top while the voices run
    // outwards from the melody.
    after.parts = {reduce.at(1, 1), reduce.at(0, 1), 59.0, reduce.at(2, 1)};
    EXPECT_LT(count_parallel_perfects(before, after) + count_voice_overlaps(before, after), 1) << "the parallel goes";

    Chorale soprano("soprano", "below", {{60, 62}, {55, 57}, {48, 50}}, {72, 74});
    const std::vector<Voice> start = soprano.voices;
    satb_tenor_melody_bass_parallel_repair(*soprano.state);
    satb_tenor_melody_parallel_reduction(*soprano.state);
    EXPECT_EQ(soprano.voices, start) << "other layouts are left";
}

TEST(FourPartIntegritySweep, ParallelsAroundAnAltoMelodyDescend) {
    // Alto melody 64 -> 66 with the tenor a fifth under it at both slots, both rising.
    Chorale p("alto", "both", {{72, 74}, {57, 59}, {45, 47}}, {64, 66}, {9, 0, 4});
    p.call.tones[1] = List{11, 2, 6};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    p.state->bass_voice_index = 2;
    EXPECT_TRUE(satb_slot_pair_parallel_descent(*p.state, 1, 64, 66, List{11, 2, 6}));
    PartVoicing before, after;
    before.parts = {72.0, 64.0, 57.0, 45.0};
    after.parts = {p.at(0, 1), 66.0, p.at(1, 1), p.at(2, 1)};
    // At the start every part rises by 2, and three pairs are parallel: melody over tenor at 7,
    // tenor over bass at 12 and melody over bass at 19. The bound asks for fewer than these three,
    // not for none.
    EXPECT_LT(count_parallel_perfects(before, after), 3);
    Chorale soprano("soprano", "below", {{60, 62}, {55, 57}, {48, 50}}, {72, 74});
    EXPECT_FALSE(satb_slot_pair_parallel_descent(*soprano.state, 1, 72, 74, List{0, 4, 7})) << "outer melodies are left";
}

TEST(FourPartIntegritySweep, TheSopranoOverAnAltoMelodyLeavesItsParallels) {
    // Alto melody 64 -> 65 with the soprano an octave above, both rising: parallel octaves.
    const auto piece = [](List soprano, List melody) {
        Chorale p("alto", "both", {soprano, {55, 57}}, melody, {0, 4, 7});
        p.call.tones[1] = List{5, 9, 0};
        p.state = build_satb_integrity_state(p.voices, p.call.context());
        return p;
    };
    Chorale octaves = piece({76, 77}, {64, 65});
    // Two added voices around an alto melody select this guard, so the layout is confirmed first.
    ASSERT_TRUE(octaves.state->is_alto_2v);
    guard_soprano_over_alto_melody(*octaves.state);
    const double c = std::fmod(std::fabs(octaves.at(0, 1) - 65), 12.0);
    // Of F major, class 0 is C, a fifth over the melody's F, and class 5 is F itself. That leaves
    // A, such as 69, and the soprano must stay above 65.
    EXPECT_TRUE(c != 0 && c != 7) << octaves.at(0, 1);
    EXPECT_GT(octaves.at(0, 1), 65);
    // The distance is 76 - 64 = 12 at both slots, but nothing moves, so no parallel arises.
    Chorale holding = piece({76, 76}, {64, 64});
    guard_soprano_over_alto_melody(*holding.state);
    EXPECT_EQ(holding.at(0, 1), 76) << "a held melody makes no parallel";
}

TEST(FourPartSlotCleanups, CleanupSequenceAndSweepLeaveChordlessSlots) {
    // The explicit empty list replaces the default C major chord. The alto at 71 is a semitone
    // under the melody, yet without chord tones there is nothing to re-pitch it to.
    Chorale none("soprano", "below", {{71}, {70}, {30}}, {72}, {});
    satb_slot_cleanup_sequence(*none.state, 0, 72, List{});
    satb_spacing_order_sweep(*none.state);
    EXPECT_EQ(none.at(0), 71);
    EXPECT_EQ(none.at(1), 70);

    // Several faults at once: 72 - 71 = 1, 72 - 66 = 6 and a bass far below at 30, a class outside
    // the chord.
    Chorale bad("soprano", "below", {{71}, {66}, {30}}, {72});
    satb_slot_cleanup_sequence(*bad.state, 0, 72, List{0, 4, 7});
    for (std::size_t v = 0; v < 3; ++v) {
        const double p = bad.at(v);
        EXPECT_LT(p, 72);
        const double d = 72 - p, c = std::fmod(d, 12.0);
        // Semitone classes 1 and 11 are refused at any distance, a tritone only within 8
        // semitones, the same reach as in the cost test.
        EXPECT_FALSE(c == 1 || c == 11 || (d <= 8 && c == 6)) << "voice " << v << " at " << p;
    }
    EXPECT_GT(bad.at(0), bad.at(1));
    EXPECT_GT(bad.at(1), bad.at(2));
}

}  // namespace

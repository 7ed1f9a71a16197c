/*
 * Tests the building blocks under the four-part stages: fault counts on voicings, the lookup of
 * the notes that sound in a slot, candidate pitches and their costs, single-slot repairs, and the
 * search for the best voicing of a slot. Many expectations are worked out by hand. Where a faster
 * or remembering form exists, the test runs it beside the plain one and demands equal answers over
 * awkward inputs such as NaN, infinities, absent parts and repeated classes. States refer to the
 * voices and the Call they were built from, so tests keep those alive and read repairs from the
 * voices.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_slot_repairs.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

// Takes the parts from soprano down to bass; an empty argument leaves that part out of the
// pairwise counts.
PartVoicing satb(std::optional<double> s, std::optional<double> a, std::optional<double> t, std::optional<double> b) {
    PartVoicing v;
    v.parts = {s, a, t, b};
    return v;
}

TEST(FourPartVoicing, OverlapsAndParallels) {
    struct Case {
        std::string name;
        std::optional<PartVoicing> previous;
        PartVoicing current;
        double overlaps, parallels;
    };
    // For the overlap, the soprano at 62 is under the alto's old 64. The fifth and twelfth are
    // 67/60 and 81/62, distances 7 and 19 with the same remainder by 12, so they count as
    // parallel; 7 followed by 12 does not. In the last case soprano, tenor and bass form three
    // pairs, and all of them move in octaves.
    const std::vector<Case> cases = {
        {"no previous voicing", std::nullopt, satb(60, 70, 50, 40), 0, 0},
        {"soprano falls below the alto's old pitch", satb(67, 64, {}, {}), satb(62, 60, {}, {}), 1, 0},
        {"a missing lower part never counts", satb(67, 64, {}, {}), satb(62, {}, {}, {}), 0, 0},
        {"a unison in either voicing is no overlap", satb(64, 64, {}, {}), satb(62, 60, {}, {}), 0, 0},
        {"outer octaves rising together", satb(72, {}, {}, 48), satb(74, {}, {}, 50), 0, 1},
        {"contrary motion", satb(72, {}, {}, 48), satb(74, {}, {}, 46), 0, 0},
        {"fifth to twelfth in similar motion", satb(67, {}, {}, 60), satb(81, {}, {}, 62), 0, 1},
        {"fifth to octave", satb(67, {}, {}, 60), satb(74, {}, {}, 62), 0, 0},
        {"every pair of common parts", satb(72, {}, 60, 48), satb(74, {}, 62, 50), 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_voice_overlaps(c.previous, c.current), c.overlaps) << c.name;
        EXPECT_EQ(count_parallel_perfects(c.previous, c.current), c.parallels) << c.name;
    }
}

TEST(FourPartVoicing, MotionWorkedOutOnceCountsAlike) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The list mixes ordinary voicings with crossed parts, fractions, NaN, minus zero and absent
    // parts. The two checks after the loops name entries 0, 1, 9 and 10 by index, so new voicings
    // belong at the end.
    const std::vector<PartVoicing> voicings = {
        satb(72, 64, 55, 48),   satb(74, 66, 57, 50),   satb(67, 60, 55, 48),   satb(69, 62, 57, 50),
        satb(79, 60, 55, 36),   satb(62, 60, {}, {}),   satb(67, 64, {}, {}),   satb(64, 64, 57, 45),
        satb(66, 66, 59, 47),   satb(72, {}, 60, 48),   satb(74, {}, 62, 50),   satb(72.5, 60.5, 55, 48),
        satb(74.5, 62.5, 57, 50), satb(nan, 60, 53, 41), satb(nan, 62, 55, 43), satb({}, {}, {}, {}),
        satb(60, 72, 48, 55),   satb(62, 74, 50, 57),   satb(-0.0, -12, 0, -7), satb(2, -10, 2, -5),
    };
    // Every ordered pair of the list: each count through the worked-out view equals the direct one.
    for (std::size_t i = 0; i < voicings.size(); ++i) {
        // Pairs run in both directions and include a voicing with itself, since both counts depend
        // on which voicing comes first. Twenty voicings give 400 pairs.
        for (std::size_t j = 0; j < voicings.size(); ++j) {
            const PartVoicingMotion a = part_voicing_motion(voicings[i]), b = part_voicing_motion(voicings[j]);
            EXPECT_EQ(count_parallel_perfects(a, b), count_parallel_perfects(voicings[i], voicings[j])) << i << " -> " << j;
            EXPECT_EQ(count_voice_overlaps(a, b), count_voice_overlaps(voicings[i], voicings[j])) << i << " -> " << j;
        }
    }
    // The outer parts go from 72/48 to 74/50, two octaves apart both times, and the lower ones
    // from 55/48 to 57/50, a fifth both times. The other four pairs form no perfect interval.
    EXPECT_EQ(count_parallel_perfects(part_voicing_motion(voicings[0]), part_voicing_motion(voicings[1])), 2)
        << "the outer octave and the lower fifth rise together";
    EXPECT_EQ(count_parallel_perfects(part_voicing_motion(voicings[9]), part_voicing_motion(voicings[10])), 3)
        << "three parts in octaves rise together";
}

TEST(FourPartVoicing, ChordToneNeedsCountAsEachVoicingAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Duplicates and octave-equal classes are included because a tone must not be counted twice:
    // 4, 16 and -8 all name class 4. The fractional class and the NaN check that both ways of
    // counting treat odd values alike.
    const std::vector<List> chords = {{0, 4, 7}, {2, 6, 9}, {7, 11, 2, 5}, {0, 4, 7, 0}, {4, 16, -8}, {0.5, 4, 7}, {nan, 4}};
    const std::vector<PartVoicing> voicings = {
        satb(72, 64, 55, 48), satb(67, 62, 50, 43), satb(72, 64, 60, 48), satb(70, {}, 58, 46),
        satb({}, {}, {}, {}), satb(66, 61, 54, 42), satb(72.5, 64, 55, 48), satb(nan, 64, 55, 43),
    };
    const std::vector<double> melodies = {64, 67, 70, 61, 66};
    const std::vector<std::optional<double>> thirds = {std::nullopt, 4.0, 6.0};
    for (const List& chord : chords) {
        for (double m : melodies) {
            for (const std::optional<double>& third : thirds) {
                for (const bool third_rule : {false, true}) {
                    for (const bool semitone_rule : {false, true}) {
                        // One object is built for a chord, melody, third and pair of rules, and
                        // then asked about all voicings. A state carried over from one voicing to
                        // the next would show up as a difference from the direct count.
                        const ChordToneNeeds needs(chord, m, third, third_rule, semitone_rule);
                        for (std::size_t i = 0; i < voicings.size(); ++i) {
                            EXPECT_EQ(needs.missing(voicings[i]),
                                      count_missing_chord_tones(voicings[i], chord, m, third, third_rule, semitone_rule))
                                << "voicing " << i << ", melody " << m << ", rules " << third_rule << semitone_rule;
                        }
                    }
                }
            }
        }
    }
}

TEST(FourPartVoicing, FaultCounts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        PartVoicing v;
        double order, spacing, harsh;  // harsh against an alto melody on 64
    };
    // A gap is wide from more than 12 semitones: 79 over 64 is 15 and 64 over 50 is 14, but 76
    // over 64 is exactly 12 and passes. In the harsh case 65, 58 and 51 lie 1, 6 and 13 from the
    // melody at 64; the alto's own 65 is skipped. NaN breaks nothing because comparisons with it
    // are false.
    const std::vector<Case> cases = {
        {"close and clear", satb(72, 64, 55, 48), 0, 0, 0},
        {"soprano and tenor more than an octave from the alto", satb(79, 64, 50, 48), 0, 2, 0},
        {"an octave exactly is not wide", satb(76, 64, 52, 48), 0, 0, 0},
        {"the tenor-bass gap never counts as wide", satb(72, 64, 55, 30), 0, 0, 0},
        {"a unison and a crossing each break the order", satb(64, 64, 55, 57), 2, 0, 0},
        {"harsh parts counted, the melody's own part left out", satb(65, 65, 58, 51), 1, 0, 3},
        {"an absent alto breaks and spaces nothing", satb(79, std::nullopt, 50, 48), 0, 0, 0},
        {"a pitch that is not a number breaks no order", satb(nan, 64, 55, 48), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_order_breaches(c.v), c.order) << c.name;
        EXPECT_EQ(count_wide_upper_spacings(c.v), c.spacing) << c.name;
        EXPECT_EQ(count_harsh_with_melody(c.v, kAlto, 64), c.harsh) << c.name;
    }
}

TEST(FourPartVoicing, BuildAndMissingChordTones) {
    // The melody 64 takes part 1, the alto. The list {0, 2, 3} maps voices 0, 1 and 2 to soprano,
    // tenor and bass; voice 5 has no entry and drops out. Voice 2 appears twice, and its later
    // pitch 43 replaces 48.
    const PartVoicing v = build_part_voicing(1, 64, {0, 2, 3}, {{0, 72}, {1, 55}, {5, 30}, {2, 48}, {2, 43}});
    EXPECT_EQ(v, satb(72, 64, 55, 43)) << "beyond the role list is left out; the last pair of a part stays";
    EXPECT_EQ(count_missing_chord_tones(v, List{0, 4, 7}, 64, std::nullopt, false, false), 0);
    // The classes are 0, 4, 0 and 0, so the fifth is the one tone missing.
    const PartVoicing gap = satb(72, 64, 60, 48);
    EXPECT_EQ(count_missing_chord_tones(gap, List{0, 4, 7}, 64, std::nullopt, false, false), 1);
    // F# a semitone from a melody G: needed unless a rule forbids the semitone.
    const PartVoicing g = satb(67, 62, 50, 43);
    EXPECT_EQ(count_missing_chord_tones(g, List{2, 6, 9}, 67, std::nullopt, false, false), 2);
    EXPECT_EQ(count_missing_chord_tones(g, List{2, 6, 9}, 67, std::nullopt, false, true), 1) << "semitone rule";
    EXPECT_EQ(count_missing_chord_tones(g, List{2, 6, 9}, 67, std::nullopt, true, false), 1) << "third rule";
    // The third a tritone from a non-chord melody note is exempt under the third rule only.
    EXPECT_EQ(missing_chord_pitch_classes(List{0, 4, 7}, List{0, 7}, 70, 4.0, true, false), List{});
    EXPECT_EQ(missing_chord_pitch_classes(List{0, 4, 7}, List{0, 7}, 70, 4.0, false, false), List{4});
    // The first appearance fixes the place of a value, so the result is in order of meeting and
    // not sorted by contract.
    EXPECT_EQ(distinct_values(List{1, 2, 1, 3}), List({1, 2, 3}));
    const List second{14, 5};
    // The second list is read after the first: 72 repeats class 0, 14 folds to the class 2 already
    // met, and 5 is new.
    EXPECT_EQ(distinct_pitch_classes(List{60, 62, 72}, &second), List({0, 2, 5}));
}

TEST(FourPartSlotMembers, SplitsAndChoosesTheNoteOfTheSlot) {
    Call call;
    // The single slot runs from beat 1 to beat 2. The long note covers 0 to 3 and is therefore cut
    // at both edges into three pieces of one beat.
    call.melody = {{64, 1.0, 1.0, std::nullopt, std::nullopt}};
    Voice long_note;
    long_note.notes = {{60, 0.0, 3.0, 0.5, std::string("x")}};
    Voice early;
    // The first note starts half a millionth of a beat early, which counts as on the onset. The
    // second begins inside the slot, but the note sounding at the onset is the one chosen.
    early.notes = {{55, 0.9999995, 0.5, std::nullopt, std::nullopt}, {57, 1.5, 0.5, std::nullopt, std::nullopt}};
    Voice late;
    late.notes = {{48, 1.2, 0.3, std::nullopt, std::nullopt}, {50, 1.6, 0.3, std::nullopt, std::nullopt}};
    Voice silent;
    silent.notes = {{40, 3.0, 1.0, std::nullopt, std::nullopt}};
    // The voices are copied into this list and the state cuts notes here, so the checks below read
    // from the list and not from the variables above.
    std::vector<Voice> voices = {long_note, early, late, silent};
    // One voice above puts voice 0 over the melody and the rest under it. That is why voice 2 is
    // the second of its side, with group index 1.
    call.above = 1.0;
    auto state = build_satb_integrity_state(voices, call.context());
    const std::vector<SlotMember> members = slot_members(*state, 0);
    ASSERT_EQ(members.size(), 3u) << "a voice with no note in the slot has no member";
    EXPECT_FALSE(slot_complete(*state, members));
    ASSERT_EQ(voices[0].notes.size(), 3u) << "a note across the slot is cut twice";
    EXPECT_EQ(members[0].note, 1u);
    EXPECT_EQ(voices[0].notes[1].start, 1.0);
    EXPECT_EQ(voices[0].notes[1].duration, 1.0);
    EXPECT_EQ(voices[0].notes[2].duration, 1.0);
    EXPECT_EQ(voices[0].notes[2].id, std::optional<std::string>("x"));
    EXPECT_EQ(voices[1].notes.size(), 2u) << "a start within the tolerance is not cut";
    EXPECT_EQ(members[1].note, 0u);
    EXPECT_EQ(members[2].note, 0u) << "none begun by the onset: the earlier note";
    EXPECT_EQ(members[2].group_index, 1u);
    EXPECT_EQ(members[2].part, 3);
    EXPECT_TRUE(members[2].below);

    std::vector<Voice> v = {line({60})};
    // The note runs from 0 to 1. A cut at either end would leave a piece without length, so it is
    // refused.
    EXPECT_FALSE(split_note_at(v, 0, 0, 0.0));
    EXPECT_FALSE(split_note_at(v, 0, 0, 1.0));
    EXPECT_EQ(neighbour_note_pitches(v, 0, 0), std::make_pair(std::optional<double>(), std::optional<double>()));
    // The key lists voices in ascending order whatever the order of the assignment, and writes
    // whole pitches without a decimal point.
    EXPECT_EQ(assignment_key({{1, 55.0}, {0, 64.0}}), "0:64|1:55");
    EXPECT_EQ(assignment_key({{0, 60.5}}), "0:60.5");
    EXPECT_EQ(assignment_key({}), "");
}

TEST(FourPartSlotMembers, SameAssignmentKeyAsComparingTheTexts) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
    // Whole pitches up to this bound fit a signed 64-bit integer and the bound itself does not.
    // The cases therefore sit on it, past it and at the nearest double below, which is 1024 less.
    constexpr double kTop = 9223372036854775808.0;  // 2^63
    struct Case {
        const char* what;
        Assignment a, b;
    };
    // The table gives no expected answers: the text keys decide what equal means, also for NaN,
    // minus zero and a voice that occurs twice. The two distinct fractions differ by about 1e-14,
    // more than one step between doubles near 60.
    const Case cases[] = {
        {"equal", {{0, 64}, {1, 55}}, {{0, 64}, {1, 55}}},
        {"another pitch", {{0, 64}, {1, 55}}, {{0, 64}, {1, 57}}},
        {"another voice", {{0, 64}, {1, 55}}, {{0, 64}, {2, 55}}},
        {"shorter", {{0, 64}, {1, 55}}, {{0, 64}}},
        {"both empty", {}, {}},
        {"zero and minus zero", {{0, -0.0}}, {{0, 0.0}}},
        {"two NaNs", {{0, kNaN}}, {{0, kNaN}}},
        {"NaN and a number", {{0, kNaN}}, {{0, 60}}},
        {"infinities", {{0, kInf}}, {{0, kInf}}},
        {"opposite infinities", {{0, kInf}}, {{0, -kInf}}},
        {"infinity and the 64-bit top", {{0, kInf}}, {{0, kTop}}},
        {"past the 64-bit top", {{0, kTop}}, {{0, 1e300}}},
        {"the 64-bit bottom and past it", {{0, -kTop}}, {{0, -1e300}}},
        {"just under the top", {{0, kTop}}, {{0, 9223372036854774784.0}}},
        {"close fractions", {{0, 60.1}}, {{0, 60.100000000000001}}},
        {"distinct fractions", {{0, 60.1}}, {{0, 60.10000000000001}}},
        {"a fraction and a whole", {{0, 60.5}}, {{0, 60}}},
        {"out of voice order, equal", {{1, 55}, {0, 64}}, {{0, 64}, {1, 55}}},
        {"out of voice order, different", {{1, 55}, {0, 64}}, {{0, 64}, {1, 56}}},
        {"a voice twice", {{0, 64}, {0, 60}}, {{0, 64}, {0, 60}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_assignment_key(c.a, c.b), assignment_key(c.a) == assignment_key(c.b)) << c.what;
        // The comparison has to be symmetric, so the arguments are swapped as well.
        EXPECT_EQ(same_assignment_key(c.b, c.a), assignment_key(c.a) == assignment_key(c.b)) << c.what;
    }
}

TEST(FourPartSlotMembers, RememberedSlotsAnswerAsAFreshLookUp) {
    // Notes in order over two slots, out of start order, and one note inside another (ends fall).
    Call call;
    for (int i = 0; i < 4; ++i) call.melody.push_back({64, double(i), 1.0, std::nullopt, std::nullopt});
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, std::nullopt, std::nullopt};
    };
    Voice ordered, shuffled, nested;
    // The first voice has notes of two beats, so looking up slots 1 and 3 cuts them and shifts the
    // indices behind the cut. The nested voice has a long note from 0 to 4 with another inside it
    // from 1 to 2.
    ordered.notes = {note(60, 0, 2), note(62, 2, 2)};
    shuffled.notes = {note(55, 2, 1), note(53, 0, 1), note(52, 1, 1), note(50, 3, 1)};
    nested.notes = {note(48, 0, 4), note(47, 1, 1)};
    std::vector<Voice> voices = {ordered, shuffled, nested};
    auto state = build_satb_integrity_state(voices, call.context());
    const auto same_as_fresh = [&](std::size_t k, const char* when) {
        // The copy must be taken before the remembering state looks up the slot, since the lookup
        // can cut notes. Both sides then start from the same notes, and the pitches compared at
        // the end show whether they were cut alike.
        std::vector<Voice> copy = voices;
        auto fresh = build_satb_integrity_state(copy, call.context());
        const std::vector<SlotMember> a = slot_members(*state, k), b = slot_members(*fresh, k);
        ASSERT_EQ(a.size(), b.size()) << when << " slot " << k;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].voice, b[i].voice) << when << " slot " << k;
            EXPECT_EQ(a[i].note, b[i].note) << when << " slot " << k;
        }
        for (std::size_t v = 0; v < voices.size(); ++v)
            EXPECT_EQ(pitches(voices[v]), pitches(copy[v])) << when << " slot " << k << " voice " << v;
    };
    // Slots are visited again and out of order, so a position kept from an earlier lookup may lie
    // before or after the one needed.
    for (std::size_t k : {0u, 1u, 2u, 3u, 1u, 0u, 3u}) same_as_fresh(k, "in turn");
    // By start time the notes are at indices 1, 2, 0 and 3, for beats 0 to 3.
    const std::size_t shuffled_note[] = {1, 2, 0, 3};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::vector<SlotMember> m = slot_members(*state, k);
        ASSERT_EQ(m.size(), 3u) << "slot " << k;
        EXPECT_EQ(m[1].note, shuffled_note[k]) << "notes out of start order are found at slot " << k;
    }
    // The insertion bypasses the state and moves every note of the voice up by one index, so
    // positions remembered for it no longer hold. The new note ends at 0.5 and thus also reaches
    // into slot 0.
    voices[0].notes.insert(voices[0].notes.begin(), note(59, -1, 1.5));
    for (std::size_t k : {0u, 1u, 2u, 3u}) same_as_fresh(k, "after a note was added outside the view");
}

TEST(FourPartCandidates, IntervalsCostsAndSides) {
    // The list for two parts does not depend on which one is named first, as the first two checks
    // show.
    EXPECT_EQ(preferred_part_intervals(0, 3), List({12, 14, 17, 19}));
    EXPECT_EQ(preferred_part_intervals(3, 0), List({12, 14, 17, 19}));
    EXPECT_EQ(preferred_part_intervals(2, 3), List({7, 8, 9, 10, 12, 14, 17}));
    EXPECT_EQ(preferred_part_intervals(0, 1), List({3, 4, 5, 7, 9, 12}));

    Call call;
    call.melody = line({64}).notes;
    std::vector<Voice> voices = {line({60})};
    call.role = "soprano";
    call.side = "below";
    auto state = build_satb_integrity_state(voices, call.context());
    CandidateRequest r;
    r.melody = 64;
    r.current = 60;
    r.below = true;
    r.part = 1;
    EXPECT_EQ(candidate_cost(*state, r, 60), 0) << "a major third under the melody fits";
    // The 1.4 is movement, 0.7 for each of the 2 semitones from the current 60. The same rate
    // gives 0.7 * 3 at 63, and the share of 10 is charged once at 2 under the melody and twice at
    // 1 under.
    EXPECT_EQ(candidate_cost(*state, r, 62), 12 + 10 + 1.4);
    EXPECT_DOUBLE_EQ(candidate_cost(*state, r, 63), 12 + 80 + 90 + 10 * 2 + 0.7 * 3) << "a semitone costs 182 extra";
    r.below = false;
    // Taking the difference of two neighbouring pitches leaves out what both costs share. The 0.7
    // is the one further semitone away from 60.
    EXPECT_DOUBLE_EQ(candidate_cost(*state, r, 85) - candidate_cost(*state, r, 84), 6 + 10 * 1 + 0.7);

    r.below = true;
    r.chord_pcs = {0, 4, 7};
    r.low = 40;
    r.high = 84;
    const std::vector<Candidate> below = voice_candidates(*state, r);
    ASSERT_FALSE(below.empty());
    EXPECT_LE(below.size(), 6u);
    // Results lie strictly under the melody, run from cheapest to dearest and hold no pitch twice.
    for (std::size_t i = 0; i < below.size(); ++i) {
        EXPECT_LT(below[i].pitch, 64);
        if (i) {
            EXPECT_LE(below[i - 1].cost, below[i].cost);
        }
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(below[i].pitch, below[j].pitch);
    }
    // A candidate would have to be at least 70 and under the melody's 64 at once.
    r.low = 70;
    EXPECT_TRUE(voice_candidates(*state, r).empty()) << "nothing fits the bounds";
}

TEST(FourPartCandidates, EachOctaveOnceGivesTheCandidatesOfEveryAnchorsOctaves) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
    // The plain enumeration: every chord class two octaves either side of every anchor's octave,
    // none skipped for the range.
    const auto plain = [](const SatbIntegrityState& state, const CandidateRequest& r) {
        const CandidateAnchors anchors = candidate_anchors(r);
        std::vector<Candidate> out;
        for (double p : r.chord_pcs) {
            for (std::size_t a = 0; a < anchors.count; ++a) {
                // The octave number of the anchor: 64 gives 5. With k from -2 to 2 the pitches
                // tried start at octaves 3 to 7, that is at 36, 48, 60, 72 and 84.
                const double w = std::floor(anchors.pitches[a] / 12.0);
                for (int k = -2; k <= 2; ++k) {
                    const double x = (w + k) * 12.0 + pitch_class(p);
                    // The range test rejects on a true comparison, so a NaN bound rejects nothing
                    // and acts as no bound. A pitch equal to the melody is out on either side.
                    if (x < r.low || x > r.high || (r.below ? !(x < r.melody) : !(x > r.melody))) continue;
                    // Anchors in neighbouring octaves reach many of the same pitches, and a chord
                    // may name a class twice, so a pitch already met is not added again.
                    bool met = false;
                    for (const Candidate& c : out) met = met || c.pitch == x;
                    if (!met) out.push_back({x, candidate_cost(state, r, x)});
                }
            }
        }
        // Pitch breaks ties of cost, so the order does not depend on how the pitches were
        // enumerated. The cut to six comes after sorting; earlier it could lose the cheapest.
        stable_sort_by(out, [](const Candidate& a, const Candidate& b) {
            return a.cost != b.cost ? a.cost < b.cost : a.pitch < b.pitch;
        });
        if (out.size() > 6) out.resize(6);
        return out;
    };
    Call call;
    call.melody = line({64}).notes;
    std::vector<Voice> voices = {line({60})};
    call.role = "soprano";
    call.side = "below";
    auto state = build_satb_integrity_state(voices, call.context());
    struct Case {
        const char* what;
        double melody, current;
        std::optional<double> previous, next;
        List chord;
        double low, high;
        bool below;
    };
    const Case cases[] = {
        {"anchors in one octave", 64, 60, 62, 59, {0, 4, 7}, 40, 84, true},
        {"anchors far apart", 64, 40, 83, std::nullopt, {0, 4, 7, 10}, 28, 96, true},
        {"above, no neighbours", 60, 67, std::nullopt, std::nullopt, {2, 5, 9}, 40, 100, false},
        {"repeated and octave-equal classes", 62, 55, 57, 53, {7, 11, 2, 19, 7}, 30, 90, true},
        {"a fractional class", 70, 74, 76, 71, {1.5, 5.5, 8}, 40, 100, false},
        {"a narrow register", 72, 60, 64, 67, {0, 4, 7}, 58, 61, true},
        {"two octaves under the lowest anchor's", 64, 60, 62, 59, {0, 4, 7}, 12, 23, true},
        {"two octaves over the highest anchor's", 60, 67, std::nullopt, std::nullopt, {0, 4, 7}, 96, 107, false},
        // Octaves wholly outside the range are skipped: the bounds on and beside octave edges.
        {"a range from an octave's first pitch to the next's", 64, 60, 62, 59, {0, 4, 7}, 48, 60, true},
        {"a range ending just under an octave", 64, 60, 62, 59, {0, 4, 11}, 35.5, 47.999, true},
        {"a fractional class at an octave's top", 70, 74, 76, 71, {11.75, 0.25}, 59.8, 72.1, false},
        {"no lower bound (NaN)", 64, 60, 62, 59, {0, 4, 7}, kNaN, 55, true},
        {"no upper bound (NaN)", 60, 67, std::nullopt, std::nullopt, {0, 4, 7}, 40, kNaN, false},
        {"infinite bounds", 60, 67, 55, 79, {0, 4, 7}, -kInf, kInf, false},
        {"a range no octave reaches", 64, 60, 62, 59, {0, 4, 7}, 200, 210, true},
        {"anchors over two dozen octaves apart", 64, 60, 400, std::nullopt, {0, 4, 7}, -100, 500, true},
    };
    for (const Case& c : cases) {
        CandidateRequest r;
        r.melody = c.melody;
        r.current = c.current;
        r.previous = c.previous;
        r.next = c.next;
        r.chord_pcs = c.chord;
        // The first chord class is wanted and the second avoided so that these inputs take part in
        // the comparison too. A case therefore needs a chord of at least two classes.
        r.wanted = {c.chord[0]};
        r.avoided = {c.chord[1]};
        r.low = c.low;
        r.high = c.high;
        r.below = c.below;
        r.part = c.below ? 2 : 0;
        const std::vector<Candidate> fast = voice_candidates(*state, r), want = plain(*state, r);
        ASSERT_EQ(fast.size(), want.size()) << c.what;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            EXPECT_EQ(fast[i].pitch, want[i].pitch) << c.what << " #" << i;
            // Costs are compared exactly, so the faster form has to reach the same floating-point
            // value and not merely a close one.
            EXPECT_EQ(fast[i].cost, want[i].cost) << c.what << " #" << i;
        }
    }
}

TEST(FourPartPrimitives, WindowsAndSlotChords) {
    Call call;
    call.side = "below";
    call.role = "soprano";
    call.melody = line({47}).notes;
    call.bounds.bass_floor = 28;
    call.bounds.below_ceiling = 60;
    std::vector<Voice> voices = {line({40}), line({38}), line({30})};
    auto state = build_satb_integrity_state(voices, call.context());
    // The windows depend on which voice is the bass, so the index is set before they are asked
    // for. The members are written out by hand as alto, tenor and bass.
    state->bass_voice_index = 2;
    SlotMember alto{0, 0, 0, 3, 1, true}, tenor{1, 0, 1, 3, 2, true}, bass{2, 0, 2, 3, 3, true};
    EXPECT_EQ(satb_part_pitch_window(*state, bass, 47, satb(47, {}, {}, {}))->first, 31);
    EXPECT_EQ(satb_part_pitch_window(*state, tenor, 47, satb(47, {}, {}, {}))->first, 40) << "inner floor 40 > 37";
    EXPECT_EQ(satb_part_pitch_window(*state, bass, 56, satb(56, {}, {}, {}))->first, 28) << "no band above 55";
    // The tenor at 65 puts the lower end at 66 and the melody at 72 puts the upper end at 71,
    // although the configured ceiling is 60.
    const auto alto_window = satb_part_pitch_window(*state, alto, 72, satb(72, {}, 65, {}));
    EXPECT_EQ(*alto_window, std::make_pair(66.0, 71.0)) << "raised to 71, then the octave cap 77 and clamp 71";
    // The tenor would have to be over the bass at 60 and under the alto at 61, so the lower end
    // would be 61 and the upper 60. An empty window is reported as no value.
    EXPECT_FALSE(satb_part_pitch_window(*state, tenor, 72, satb(72, 61, {}, 60))) << "crossing clamps";

    Call c;
    c.melody = line({60, 60, 60}).notes;
    c.roots = {9, 9};
    c.qualities = {std::string("diminished"), std::string("sus2")};
    // No chord tones are given, so they have to come from root and quality. Over root 9,
    // diminished yields 9, 12 and 15, which fold to 9, 0 and 3. The quality sus2 yields 9, 13 and
    // 16, folded to 9, 1 and 4, the tones of a major triad. The third slot has no root and gets
    // neither tones nor a third.
    c.tones = {std::nullopt, std::nullopt, std::nullopt};
    std::vector<Voice> one = {line({50})};
    auto s2 = build_satb_integrity_state(one, c.context());
    EXPECT_EQ(slot_chord_pitch_classes(*s2, 0), List({9, 0, 3}));
    EXPECT_EQ(slot_chord_pitch_classes(*s2, 1), List({9, 1, 4}));
    EXPECT_EQ(slot_chord_pitch_classes(*s2, 2), List{});
    EXPECT_EQ(slot_third(*s2, 0), 0.0);
    EXPECT_EQ(slot_third(*s2, 1), 1.0);
    EXPECT_FALSE(slot_third(*s2, 2));
}

TEST(FourPartPrimitives, BelowMelodySearchStaysConsonantWithinAnOctave) {
    Call call;
    call.side = "below";
    call.role = "soprano";
    call.melody = line({72}).notes;
    std::vector<Voice> voices = {line({71}), line({55}), line({43})};
    auto state = build_satb_integrity_state(voices, call.context());
    const std::vector<SlotMember> members = slot_members(*state, 0);
    // The other voices and the melody sound classes 7, 7 and 0, so the third is what the chord
    // lacks. Chord tones within an octave under 72 are 67, 64 and 60, and 64 is the one of class
    // 4.
    const auto p = satb_best_pitch_below_melody(*state, members[0], members, 72, {0, 4, 7}, std::nullopt);
    ASSERT_TRUE(p);
    const double o = 72 - *p, c = std::fmod(o, 12.0);
    EXPECT_TRUE(o > 0 && o <= 12 && c != 1 && c != 11 && c != 6) << *p;
    EXPECT_EQ(*p, 64) << "the missing third a sixth below wins";
}

// Alto melody with soprano, tenor and bass voices.
struct Slot {
    Call call;
    std::vector<Voice> voices;
    std::optional<SatbIntegrityState> state;
    // Builds one slot: a single melody note, a single chord and one note per voice. The state
    // refers to members of this object, so a Slot is built in place and kept there while its state
    // is used.
    Slot(std::vector<double> pitches, double melody, std::vector<double> chord, std::string role = "alto",
         std::string side = "both") {
        call.melody = line({melody}).notes;
        call.tones = {chord};
        call.role = role;
        call.side = side;
        for (double p : pitches) voices.push_back(line({p}));
        state = build_satb_integrity_state(voices, call.context());
        state->bass_voice_index = voices.size() - 1;
    }
    // Reads the voices afresh, so a call after a repair shows the repaired pitches.
    std::vector<double> now() const {
        std::vector<double> out;
        for (const Voice& v : voices) out.push_back(v.notes[0].pitch);
        return out;
    }
};

TEST(FourPartSlotRepairs, OrderAndClashes) {
    Slot order({72, 67, 48, 55}, 64, {0, 4, 7}, "alto", "both");
    // The split is set by hand to two voices on each side. The expected order then runs outwards
    // from the melody: 67 before 72 above it, 55 before 48 below it. Pitches change places between
    // voices and none is altered.
    order.state->voices_above = 2;
    order.state->voices_below = 2;
    order_voices_within_sides(*order.state, 0);
    EXPECT_EQ(order.now(), List({67, 72, 55, 48}));

    Slot tritone({72, 58, 46}, 64, {0, 4, 7, 10});
    // 58 is 6 under the melody. 46 is a tritone in class too, but at 18 semitones it is too far
    // away to count.
    repair_melody_clashes(*tritone.state, 0, 64, List{0, 4, 7, 10});
    EXPECT_NE(tritone.now()[1], 58) << "a tritone under the melody moves";
    EXPECT_EQ(tritone.now()[2], 46) << "18 semitones under is no clash";

    Slot unison({64, 48}, 64, {0, 4, 7}, "alto", "below");
    repair_melody_clashes(*unison.state, 0, 64, List{0, 4, 7});
    EXPECT_EQ(unison.now()[0], 64) << "a unison is left without a close-melody flag";
    // The flag alone changes the outcome: the same unison that was left before now has to move
    // more than a whole tone away.
    unison.state->is_alto_3v = true;
    repair_melody_clashes(*unison.state, 0, 64, List{0, 4, 7});
    EXPECT_GT(std::fabs(unison.now()[0] - 64), 2);
}

TEST(FourPartSlotRepairs, MissingChordTonesMoveOnlyMovableVoices) {
    // Root C only in the bass, the tenor doubles the melody's E, G is missing: the tenor moves.
    Slot f({76, 52, 48}, 64, {0, 4, 7});
    // The tenor's 52 doubles the melody's class 4, so it can leave without losing a tone. The bass
    // at 48 is the only voice on class 0 and must stay.
    fill_missing_chord_tones(*f.state, 0, 64, List{0, 4, 7});
    EXPECT_EQ(f.now()[2], 48);
    EXPECT_EQ(int(f.now()[1]) % 12, 7) << f.now()[1];
    EXPECT_EQ(f.now()[0], 76) << "the soprano's E is doubled too, but the tenor is nearer";

    // Two voices: a voice alone on the fifth may move to supply the known third.
    Call call;
    call.melody = line({72}).notes;
    call.tones = {List{0, 4, 7}};
    // Setting the root is what makes the third known as class 4. The voices sound classes 7 and 0
    // under a melody of class 0, so supplying the third costs the fifth.
    call.roots = {0};
    call.role = "soprano";
    call.side = "below";
    std::vector<Voice> two = {line({67}), line({48})};
    auto state = build_satb_integrity_state(two, call.context());
    fill_missing_chord_tones(*state, 0, 72, List{0, 4, 7});
    EXPECT_EQ(int(two[0].notes[0].pitch) % 12, 4) << two[0].notes[0].pitch;
}

TEST(FourPartSlotSearch, EnumerationKeepsSidesInOrder) {
    Slot f({67, 64, 48}, 60, {0, 4, 7}, "tenor", "both");
    f.state->voices_above = 2;
    f.state->voices_below = 1;
    // Voice 0 is the alto and voice 1 the soprano, so pitches above the melody have to rise from
    // voice 0 to voice 1.
    f.state->voice_roles = {1, 0, 3};
    const std::vector<SlotMember> members = slot_members(*f.state, 0);
    // The two upper lists allow four pairs. 64 with 67 is the one that rises; 64/64 and 67/67 are
    // unisons and 67/64 falls, so a single record remains.
    const CandidateLists lists = {{0, {{67, 0}, {64, 0}}}, {1, {{64, 0}, {67, 0}}}, {2, {{48, 0}}}};
    std::vector<AssignmentRecord> results;
    Assignment scratch;
    enumerate_slot_voicings(*f.state, 0, 0, members, lists, scratch, 60, List{0, 4, 7}, std::nullopt, results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].assignment, (Assignment{{0, 64}, {1, 67}, {2, 48}}));
    // The search builds each assignment in this shared buffer and has to take back what it added,
    // so the next call can start from an empty one.
    EXPECT_TRUE(scratch.empty());
    const CandidateLists missing = {{0, {{67, 0}}}, {1, {}}, {2, {{48, 0}}}};
    results.clear();
    enumerate_slot_voicings(*f.state, 0, 0, members, missing, scratch, 60, List{0, 4, 7}, std::nullopt, results);
    EXPECT_TRUE(results.empty()) << "an empty candidate list yields nothing";

    // Voice 1 is the soprano here, so the gap to the alto is 79 - 64 = 15 and counts as wide. At
    // 76 it is exactly 12 and does not.
    const AssignmentRecord wide = score_slot_voicing(*f.state, 60, List{0, 4, 7}, {{1, 79}, {0, 64}}, 0, std::nullopt);
    EXPECT_EQ(wide.spacing, 1);
    EXPECT_EQ(score_slot_voicing(*f.state, 60, List{0, 4, 7}, {{1, 76}, {0, 64}}, 0, std::nullopt).spacing, 0);

    Slot options({76, 55, 48}, 64, {0, 4, 7});
    const std::vector<AssignmentRecord> ranked =
        slot_voicing_options(*options.state, 64, List{0, 4, 7}, slot_members(*options.state, 0), std::nullopt);
    ASSERT_FALSE(ranked.empty());
    // Fewer missing chord tones rank first, whatever the later criteria say.
    for (std::size_t i = 1; i < ranked.size(); ++i) EXPECT_LE(ranked[i - 1].missing, ranked[i].missing);
}

TEST(FourPartSlotSearch, BestOptionIsTheFirstOfAllOptions) {
    // The best-option search skips prefixes that cannot beat a clean kept record; it must still
    // answer the first of the fully ranked list, ties included.
    struct Case {
        const char* what;
        List pitches;
        double melody;
        List chord;
        const char* role;
        const char* side;
        std::optional<double> third;
        std::optional<std::vector<std::uint8_t>> roles;  // in place of the layout's
    };
    // The cases vary what decides whether a prefix can be skipped: the side of the melody, the
    // number of voices, a chord that clashes throughout, and voices to which no part is given.
    const Case cases[] = {
        {"alto melody, both sides", {72, 55, 48}, 64, {0, 4, 7}, "alto", "both", 4, std::nullopt},
        {"soprano melody, all below", {67, 60, 48}, 76, {0, 4, 7}, "soprano", "below", 4, std::nullopt},
        {"bass melody, all above", {55, 64, 72}, 48, {0, 4, 7}, "bass", "above", std::nullopt, std::nullopt},
        {"tenor melody, a seventh chord", {72, 67, 43}, 59, {7, 11, 2, 5}, "tenor", "both", 11, std::nullopt},
        {"five voices, parts shared", {79, 72, 67, 55, 43}, 64, {0, 4, 7}, "alto", "both", 4, std::nullopt},
        {"a clash in every voicing", {70, 57, 46}, 65, {10, 2, 5, 8}, "alto", "both", 2, std::nullopt},
        {"only the first voice sings a part", {60, 64, 69}, 57, {9, 0, 4}, "alto", "above", 0, {{0}}},
        {"no voice sings a part", {60, 64, 69}, 57, {9, 0, 4}, "alto", "above", 0, {{}}},
        {"the last voice sings none", {72, 55, 48}, 64, {0, 4, 7}, "alto", "both", 4, {{0, 2}}},
    };
    for (const Case& c : cases) {
        Slot f(c.pitches, c.melody, c.chord, c.role, c.side);
        // Roles are replaced after the state is built, so they override what the layout assigned,
        // and before the members are looked up.
        if (c.roles) f.state->voice_roles = *c.roles;
        const std::vector<SlotMember> members = slot_members(*f.state, 0);
        const std::vector<AssignmentRecord> all = slot_voicing_options(*f.state, c.melody, c.chord, members, c.third);
        const std::optional<AssignmentRecord> best = best_slot_voicing_option(*f.state, c.melody, c.chord, members, c.third);
        ASSERT_EQ(best.has_value(), !all.empty()) << c.what;
        if (!best) continue;
        // Equal costs would not reveal a tie broken differently, so the assignment itself is
        // compared as well.
        EXPECT_EQ(best->assignment, all.front().assignment) << c.what;
        EXPECT_EQ(best->cost_sum, all.front().cost_sum) << c.what;
        EXPECT_EQ(best->missing, all.front().missing) << c.what;
        EXPECT_EQ(best->harsh, all.front().harsh) << c.what;
    }
}

TEST(FourPartSlotSearch, RememberedSearchAnswersAsAFreshOne) {
    // Each step changes one thing the search reads (or nothing); the memo must answer as the plain
    // search over the same voices.
    Piece p("alto", 1.0, {{72, 74, 76}, {55, 57, 55}, {48, 43, 48}}, {64, 65, 67}, {{0, 4, 7}, {2, 5, 9}, {0, 4, 7}});
    SatbIntegrityState& state = *p.state;
    // Two absent answers are the same, and one absent answer is a difference. For two records the
    // fault counts are compared along with the assignment, so a stale field in a remembered record
    // is noticed.
    const auto same = [](const std::optional<AssignmentRecord>& a, const std::optional<AssignmentRecord>& b) {
        if (!a || !b) return a.has_value() == b.has_value();
        return a->assignment == b->assignment && a->voicing == b->voicing && a->cost_sum == b->cost_sum &&
               a->missing == b->missing && a->harsh == b->harsh && a->spacing == b->spacing &&
               a->soprano_alto_perfect == b->soprano_alto_perfect;
    };
    struct Step {
        const char* what;
        std::size_t voice, note;  // the note set to `pitch` first, when voice < 3
        double pitch;
        double melody;
        List chord;
        std::optional<double> third;
    };
    // Voice 3 does not exist in this piece and stands for no change of pitch. Changes add up over
    // the steps: when the middle voice returns to 57, the neighbours set to 79 and 36 stay as they
    // are.
    const Step steps[] = {
        {"first search", 3, 0, 0, 65, {2, 5, 9}, 9},
        {"nothing changed", 3, 0, 0, 65, {2, 5, 9}, 9},
        {"a member's pitch", 1, 1, 53, 65, {2, 5, 9}, 9},
        {"the note before a member", 0, 0, 79, 65, {2, 5, 9}, 9},
        {"the note after a member", 2, 2, 36, 65, {2, 5, 9}, 9},
        {"the melody pitch", 3, 0, 0, 62, {2, 5, 9}, 9},
        {"the chord", 3, 0, 0, 62, {2, 5, 9, 0}, 9},
        {"the third", 3, 0, 0, 62, {2, 5, 9, 0}, std::nullopt},
        {"back to the first", 1, 1, 57, 65, {2, 5, 9}, 9},
        {"the melody pitch again", 3, 0, 0, 62, {2, 5, 9}, 9},
        {"an older search's input", 3, 0, 0, 65, {2, 5, 9}, 9},
        {"the chord of an evicted search", 3, 0, 0, 62, {2, 5, 9, 0}, 9},
    };
    std::size_t changed = 0;
    std::optional<AssignmentRecord> before;
    for (const Step& step : steps) {
        if (step.voice < 3) p.voices[step.voice].notes[step.note].pitch = step.pitch;
        // Members are looked up again at each step, after the pitch was changed, and both searches
        // get the same list.
        const std::vector<SlotMember> members = slot_members(state, 1);
        const auto plain = best_slot_voicing_option(state, step.melody, step.chord, members, step.third);
        const auto remembered =
            remembered_best_slot_voicing_option(state, 1, step.melody, step.chord, members, step.third);
        EXPECT_TRUE(same(remembered, plain)) << step.what;
        // The first step counts as a change if it finds a record, since nothing came before it.
        // The total guards the test itself: if the answer never changed, a memo that ignored its
        // input would pass.
        if (!same(plain, before)) ++changed;
        before = plain;
    }
    EXPECT_GE(changed, 5u) << "the steps change the answer";
}

TEST(FourPartSlotSearch, RememberedSearchesServeOtherSlotsOnlyForTheSameInput) {
    // The piece repeats every three slots, so slots 1 and 4 read the same pitches, neighbours,
    // melody and chord; slots 2 and 5 differ in one neighbour only (the top voice's next note).
    // Whatever an earlier slot's search left behind, each answer must be the plain search's.
    const List chords[] = {{0, 4, 7}, {2, 5, 9}, {7, 11, 2}};
    Piece p("alto", 1.0, {{72, 74, 76, 72, 74, 76, 79}, {55, 57, 55, 55, 57, 55, 55}, {48, 43, 43, 48, 43, 43, 48}},
            {64, 65, 67, 64, 65, 67, 64},
            {chords[0], chords[1], chords[2], chords[0], chords[1], chords[2], chords[0]});
    SatbIntegrityState& state = *p.state;
    const auto search = [&](std::size_t slot, bool remembered) {
        const std::vector<SlotMember> members = slot_members(state, slot);
        const double m = (*state.melody)[slot].pitch;
        return remembered ? remembered_best_slot_voicing_option(state, slot, m, chords[slot % 3], members, std::nullopt)
                          : best_slot_voicing_option(state, m, chords[slot % 3], members, std::nullopt);
    };
    // Slot 4 follows slot 1, so a remembered search may serve it, and slot 5 follows slot 2, where
    // reuse would be wrong. The second half comes back in another order, when more searches have
    // been kept.
    for (const std::size_t slot : {1, 4, 2, 5, 1, 5, 2, 4}) {
        const auto plain = search(slot, false), remembered = search(slot, true);
        ASSERT_TRUE(plain && remembered) << "slot " << slot;
        EXPECT_EQ(remembered->assignment, plain->assignment) << "slot " << slot;
        EXPECT_EQ(remembered->cost_sum, plain->cost_sum) << "slot " << slot;

        const std::vector<SlotMember> members = slot_members(state, slot);
        const double m = (*state.melody)[slot].pitch;
        const std::vector<AssignmentRecord> all = slot_voicing_options(state, m, chords[slot % 3], members, std::nullopt);
        // The whole ranked list is remembered here and not just its head, so size, order and cost
        // of every option are compared.
        const auto held = remembered_slot_voicing_options(state, m, chords[slot % 3], members, std::nullopt);
        ASSERT_EQ(held->size(), all.size()) << "slot " << slot;
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ((*held)[i].assignment, all[i].assignment) << "slot " << slot << ", option " << i;
            EXPECT_EQ((*held)[i].cost_sum, all[i].cost_sum) << "slot " << slot << ", option " << i;
        }
    }
    // These two checks confirm the setup: slots 1 and 4 do cost the same, and the top voice going
    // on to 72 from slot 2 but to 79 from slot 5 does change the cost.
    EXPECT_EQ(search(1, false)->cost_sum, search(4, false)->cost_sum) << "the same input";
    EXPECT_NE(search(2, false)->cost_sum, search(5, false)->cost_sum) << "a neighbour changes the search";
}

TEST(FourPartSlotSearch, RecentSearchesKeepTheLatest) {
    // Room for three entries. After keys 1, 2 and 3 the list is full, and looking up 1 makes it
    // the latest, so key 4 pushes out 2 and not 1.
    RecentSearches<int, 3> recent;
    const auto key = [](std::uint64_t k) { return std::vector<std::uint64_t>{7, k}; };
    recent.keep(key(1), 10);
    recent.keep(key(2), 20);
    recent.keep(key(3), 30);
    ASSERT_NE(recent.find(key(1)), nullptr);
    EXPECT_EQ(*recent.find(key(1)), 10) << "found again, the oldest becomes the latest";
    recent.keep(key(4), 40);
    EXPECT_EQ(recent.find(key(2)), nullptr) << "the one least recently met makes room";
    for (const auto& [k, v] : std::vector<std::pair<std::uint64_t, int>>{{1, 10}, {3, 30}, {4, 40}}) {
        ASSERT_NE(recent.find(key(k)), nullptr) << k;
        EXPECT_EQ(*recent.find(key(k)), v) << k;
    }
    // Both key lengths start with 7, so a comparison over the shorter length alone would find a
    // match here.
    EXPECT_EQ(recent.find(std::vector<std::uint64_t>{7}), nullptr) << "a key's prefix is another key";
    EXPECT_EQ(recent.keep(key(3), 33), 33) << "kept again under a key it holds";
}

TEST(FourPartSlotSearch, RepickStaysWithinTheSpan) {
    Slot f({67, 55, 48}, 60, {0, 4, 7, 9});
    const std::vector<SlotMember> members = slot_members(*f.state, 0);
    // A span of 12 over the melody at 60 ends at 72, and the smallest listed distance is 3, so the
    // pitch must fall in 63 to 72. 69 lies 9 above the melody, which is one of the listed
    // distances.
    const auto above = repick_voice_pitch(*f.state, members[0], members, 60, List{0, 4, 7, 9}, {3, 4, 8, 9, 10}, 12,
                                          false, std::nullopt, std::nullopt);
    ASSERT_TRUE(above);
    EXPECT_TRUE(*above >= 63 && *above <= 72) << *above;
    EXPECT_EQ(*above, 69) << "the sixth, at gap 0, wins";
    // The floor of 80 is over the upper end at 72, so no pitch is left and the answer is empty.
    EXPECT_FALSE(repick_voice_pitch(*f.state, members[0], members, 60, List{0, 4, 7}, {}, 12, false, 80.0,
                                    std::nullopt))
        << "a floor above the narrowed range";
}

std::vector<double> pitches_of(const std::vector<Candidate>& list) {
    std::vector<double> out;
    for (const Candidate& c : list) out.push_back(c.pitch);
    return out;
}

TEST(FourPartCandidateFilters, DistanceScoringAndPreferredFitOrders) {
    DistanceScoring how;
    how.low = 40, how.high = 80, how.ceiling = 60, how.reference = 60, how.distance_reference = 60, how.anchor = 55;
    how.melody_part = kSoprano, how.part = kAlto;
    // The floor is inclusive, as 40 stays and 39 does not. Against the ceiling of 60, 57 passes
    // with 3 semitones of room and 58 fails with 2. Survivors keep the order in which they were
    // given.
    const std::vector<Candidate> scored = score_candidates_by_distance({39, 40, 55, 57, 58, 59, 54}, how);
    EXPECT_EQ(pitches_of(scored), (List{40, 55, 57})) << "below the floor, 2 under the ceiling and harsh (54, a tritone) are out";
    EXPECT_EQ(scored[1].cost, 0.0) << "a preferred distance at the anchor scores 0";
    how.previous = 50;
    // With a previous pitch of 50 the move to 55 costs 0.4 for each of its 5 semitones, on top of
    // the 0 from before.
    EXPECT_DOUBLE_EQ(score_candidates_by_distance({55}, how)[0].cost, 0.4 * 5);

    // 55 is 5 from 60, a preferred distance between soprano and alto, and 54 is 6, which is not.
    // The higher cost of 9 does not outweigh that.
    std::vector<Candidate> list = {{54, 0.0}, {55, 9.0}};
    stable_sort_by(list, by_preferred_interval_fit(60, kAlto, kSoprano));
    EXPECT_EQ(list[0].pitch, 55) << "fit before cost";
    // Both pitches are 12 from 60 with equal cost, so the first sort has nothing to decide by. For
    // the second, 48 is 2 from the reference at 50 and 72 is 22 away.
    std::vector<Candidate> around = {{72, 1.0}, {48, 1.0}};
    stable_sort_by(around, by_preferred_interval_fit(60, kAlto, kSoprano));
    EXPECT_EQ(around[0].pitch, 72) << "ties keep their order";
    stable_sort_by(around, by_preferred_interval_fit_then_nearness(60, kAlto, kSoprano, 50));
    EXPECT_EQ(around[0].pitch, 48) << "then nearness to the reference";
}

TEST(FourPartCandidateFilters, TwoSlotMovesAndAdmissibleCandidates) {
    // Soprano moves a at the first slot and b at the second over an alto 64 -> 65.
    const PartVoicing v1 = satb(72, 64, 55, 48), v2 = satb(72, 65, 57, 52);
    // The third number labels the move so the survivors can be told apart. 76 to 79 goes from 12
    // to 14 over the alto, and 76 to 74 from 12 to 9, so neither repeats a perfect interval.
    std::vector<TwoSlotMove> moves = {{76, 77, 0}, {76, 79, 1}, {63, 79, 2}, {76, 66, 3}, {76, 74, 4}};
    retain_admissible_two_slot_moves(moves, v1, kSoprano, v2, kSoprano, 65, 64);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0][2], 1) << "parallel octaves 76/64 -> 77/65 are dropped; 63 crosses the alto; 66 clashes";
    EXPECT_EQ(moves[1][2], 4);

    // The alto of a C chord under a soprano melody 72, tenor 55 and bass 48.
    AdmissibleCandidateLimits limits;
    limits.melody = 72;
    limits.voicing = satb(72, 64, 55, 48);
    limits.part = kAlto;
    limits.melody_part = kSoprano;
    limits.chord_pcs = {0, 4, 7};
    limits.spacing = 1;
    const auto kept = [&](List pitches, const AdmissibleCandidateLimits& l) {
        std::vector<Candidate> c;
        for (double p : pitches) c.push_back({p, 0.0});
        keep_admissible_candidates(c, l);
        return pitches_of(c);
    };
    // 71 is harsh, 67 drops the third, 55 breaks the order, 60 an octave under the melody.
    EXPECT_EQ(kept({71, 67, 64, 55, 60}, limits), (List{64}));
    // One more missing tone lets 67 in, which leaves the chord without its third. 60 stays out
    // because it is an octave under the soprano.
    AdmissibleCandidateLimits one_more = limits;
    one_more.allow_one_more_missing = true;
    EXPECT_EQ(kept({71, 67, 64, 55, 60}, one_more), (List{67, 64}));
    AdmissibleCandidateLimits relaxed = limits;
    relaxed.relax_missing = true;
    // Allowing one perfect interval between soprano and alto is what admits 60; relaxing the
    // missing tones alone would not cover it.
    relaxed.soprano_alto_perfect = 1;
    EXPECT_EQ(kept({71, 67, 64, 55, 60}, relaxed), (List{67, 64, 60}));
    AdmissibleCandidateLimits next = relaxed;
    // 64 stays under the coming soprano at 66 and passes, so the next voicing removes just 67.
    next.next = satb(66, 62, 55, 43);
    EXPECT_EQ(kept({67, 64}, next), (List{64})) << "the next soprano falls under 67";
}

TEST(FourPartCandidateFilters, NoWorseMotionCandidates) {
    // An alto under a soprano melody 72, tenor 55, bass 48; the next voicing has its soprano at 66.
    const PartVoicing v = satb(72, 64, 55, 48);
    const std::optional<PartVoicing> next = satb(66, 62, 55, 43);
    const auto kept = [&](List pitches, bool weigh) {
        std::vector<Candidate> c;
        for (double p : pitches) c.push_back({p, 0.0});
        // The empty argument means there is no previous voicing, so the motion that can be weighed
        // is the one into the next voicing.
        keep_no_worse_motion_candidates(c, 72, v, kAlto, weigh, std::nullopt, next);
        return pitches_of(c);
    };
    // 70 is a whole tone from the melody (not harsh, still out), 71 harsh, 55 out of order.
    EXPECT_EQ(kept({70, 71, 67, 64, 55}, false), (List{67, 64}));
    EXPECT_EQ(kept({70, 71, 67, 64, 55}, true), (List{64})) << "67 overlaps the next soprano";
}

}  // namespace

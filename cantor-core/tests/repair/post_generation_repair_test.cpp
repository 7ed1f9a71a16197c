/*
 * Exercises the passes that correct pitches after generation, first one by one and then through
 * the driver post_generation_repair, which chains them. Tests build a melody and voices from bare
 * pitch lists, run a pass and compare the pitches that come back, mostly through tables of named
 * cases. Voice order matters, because several rules treat the first voices as the ones above the
 * melody or as the upper partner of a pair. The driver tests then check when passes run, how the
 * sweeps stop and what input is refused. Later namespace blocks reuse the helpers of the first.
 */
#include "engine/repair/post_generation_repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/base/engine_error.hpp"
#include "engine/search/drop_voicings.hpp"

namespace cantor::engine {
namespace {

// Notes of one beat each, starting at 0, 1, 2, ...
Voice line(std::vector<double> pitches, const char* id = "v") {
    // The index in the pitch list is also the start beat, so notes at equal positions in two lines
    // share an onset. Tests that need other timing change start or duration afterwards.
    Voice v;
    v.id = id;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, 0.5, "n"});
    return v;
}
// An empty list gives an empty melody, which the case tables use to say that no melody note sounds
// and so no side or clash limit comes from it.
std::vector<Note> melody(std::vector<double> pitches) { return line(std::move(pitches)).notes; }

// Reduces a voice to its pitches in stored order. Starts, durations, velocities and ids are
// dropped, so a comparison made through this helper says nothing about them.
std::vector<double> pitches(const Voice& v) {
    std::vector<double> out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}
using Lines = std::vector<std::vector<double>>;
// Applies the one-voice overload to each voice, keeping voice order, so the result can be compared
// directly with a Lines literal.
Lines pitches(const std::vector<Voice>& vs) {
    Lines out;
    for (const Voice& v : vs) out.push_back(pitches(v));
    return out;
}
// All voices built here carry the same id "v", so failures are told apart by voice index and case
// name, not by id.
std::vector<Voice> voices(const Lines& ls) {
    std::vector<Voice> out;
    for (const auto& l : ls) out.push_back(line(l));
    return out;
}

// Builds an enabled context from (position, chord symbol) pairs. The pairs are stored in the order
// given, without sorting or merging, so tests can hand over repeated or unordered positions. The
// symbols are read against tonic: "V" with tonic 7 gives the classes 2, 6, 9.
RepairChordContext chords(std::vector<std::pair<double, std::string>> states, double tonic = 0) {
    RepairChordContext c;
    c.enabled = true;
    c.tonic = tonic;
    // The member is an optional list and must hold a vector before the loop writes through it.
    // With no states it holds an empty list, which is a different state from holding none.
    c.chords = std::vector<ChordState>{};
    for (auto& [pos, chord] : states) {
        ChordState s;
        s.position = pos;
        s.chord = chord;
        c.chords->push_back(s);
    }
    return c;
}

// Classes are counted in semitones from C. Passes that take this list as the allowed classes may
// place a note only on one of these seven, in any octave.
const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

// ---- chord table and slot helpers ----------------------------------------------------------

TEST(RepairHelpers, ChordInForceUsesTheLatestPositionWithinTolerance) {
    // Four states make three entries: the table keys on position, and the later of two states at
    // one position wins.
    const ChordTable table = build_chord_table(chords({{0, "I"}, {1.005, "V"}, {2, "IV"}, {2, "ii"}}));
    ASSERT_EQ(table.size(), 3u);  // the second state at 2 replaces the first in place
    EXPECT_EQ(*chord_pitch_classes_at(table, 1.0), (std::vector<double>{7, 11, 2}));  // 0.005 ahead counts
    EXPECT_EQ(*chord_pitch_classes_at(table, 0.98), (std::vector<double>{0, 4, 7}));   // 0.025 ahead does not
    // The answer is "ii" (2, 5, 9) and not the "IV" (5, 9, 0) given first for the same position.
    // Classes come back in chord order from the root, so the comparison depends on order too.
    EXPECT_EQ(*chord_pitch_classes_at(table, 2.0), (std::vector<double>{2, 5, 9}));
    // Before the first chord position there is no chord in force, and the lookup answers with an
    // empty optional instead of borrowing the coming chord.
    EXPECT_FALSE(chord_pitch_classes_at(build_chord_table(chords({{1, "I"}})), 0.0));
}

// The position-ordered index reads the table as the walk does, in and out of position order, with
// positions a tolerance apart, -0 merged with 0 and positions that can never be in force.
TEST(RepairHelpers, ChordTableIndexAnswersAsTheWalk) {
    // A NaN position compares false with any time, and one at plus infinity lies beyond the finite
    // query times. The last table mixes both with usable entries to check that they do not disturb
    // the search order.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<std::pair<double, std::string>>> tables = {
        {},
        {{0, "I"}, {1.005, "V"}, {2, "IV"}, {2, "ii"}, {4, "vi"}},
        {{4, "V"}, {0, "I"}, {2, "IV"}, {-0.0, "vi"}, {1, "ii"}},
        {{-inf, "V"}, {nan, "IV"}, {1, "I"}, {nan, "vi"}, {inf, "ii"}},
    };
    for (const auto& states : tables) {
        const ChordTable table = build_chord_table(chords(states));
        const ChordTableIndex index(table);
        // The times probe both sides of the tolerance: 0.995 lies 0.01 before the chord at 1.005
        // and -0.01 lies 0.01 before the one at 0. The infinite and NaN queries check that both
        // lookups agree on unordered input as well.
        for (double t : {-1.0, -0.01, 0.0, 0.99, 0.995, 1.0, 2.0, 3.99, 4.0, 50.0, inf, nan}) {
            // The two lookups report differently: the walk returns an optional copy, the index a
            // pointer that is null when no chord is in force.
            const std::optional<std::vector<double>> walk = chord_pitch_classes_at(table, t);
            const std::vector<double>* found = index.at(t);
            // This has to be an ASSERT. If the index found a chord and the walk did not, the
            // comparison below would read an empty optional.
            ASSERT_EQ(found != nullptr, walk.has_value()) << states.size() << " states at " << t;
            if (found) {
                EXPECT_EQ(*found, *walk) << states.size() << " states at " << t;
            }
        }
    }
}

// Checks which side of a reference pitch a voice may take. The comparison is strict: against 64,
// the candidate 64 itself is refused both above and below.
TEST(RepairHelpers, SideRule) {
    struct Case {
        Side side;
        // The count of voices that belong above under Side::Both. Left empty it acts as 1: voice 0
        // must lie above and voice 1 below, while a count of 2 lets voice 1 go above as well.
        std::optional<double> above;
        double voice, candidate;
        bool admitted;
    };
    const Case cases[] = {
        {Side::Above, {}, 0, 65, true},  {Side::Above, {}, 0, 64, false}, {Side::Below, {}, 0, 63, true},
        {Side::Below, {}, 0, 64, false}, {Side::Both, {}, 0, 65, true},   {Side::Both, {}, 1, 65, false},
        {Side::Both, {}, 1, 63, true},   {Side::Both, 2.0, 1, 65, true},  {Side::Other, {}, 0, 10, true},
    };
    // The fixed last argument 64 is the reference pitch. Side::Other sets no limit, so even a
    // candidate of 10 passes.
    for (const Case& c : cases)
        EXPECT_EQ(side_admits_pitch(c.side, c.above, c.voice, c.candidate, 64), c.admitted)
            << side_text(c.side) << " voice " << c.voice << " at " << c.candidate;
}

// ---- unison, semitone, harsh and non-chord-tone repairs --------------------------------------

TEST(VoiceUnisons, MovesTheLaterVoiceToTheFirstChordTone) {
    // The chord has the classes 0, 4, 7, so a note on 64 has the neighbours 67, three semitones
    // up, and 60, four down. The expected pitches below follow from trying the nearer one first.
    const auto ctx = chords({{0, "I"}});
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        Side side;
        std::optional<double> above;
        Lines out;
    };
    // With three voices on 64 the second takes 67. The third cannot take 67 without making a new
    // unison, so it goes to 60. In the leap case the second voice comes from 30, and moving 52 to
    // 55 or 48 would leave leaps of 25 or 18, both over an octave, so the unison stays.
    const std::vector<Case> cases = {
        {"up a minor third before down a major third", {{64}, {64}}, {}, Side::Both, {}, {{64}, {67}}},
        {"three voices on one pitch", {{64}, {64}, {64}}, {}, Side::Other, {}, {{64}, {67}, {60}}},
        {"octave is no unison", {{64}, {52}}, {}, Side::Other, {}, {{64}, {52}}},
        {"below side keeps the moved voice under the melody", {{64}, {64}}, {66}, Side::Below, {}, {{64}, {60}}},
        {"both with above count 2 keeps voice 1 above", {{64}, {64}}, {62}, Side::Both, 2.0, {{64}, {67}}},
        {"both with above count 1 puts voice 1 below", {{64}, {64}}, {66}, Side::Both, {}, {{64}, {60}}},
        {"leap of more than an octave is refused", {{40, 52}, {30, 52}}, {}, Side::Other, {}, {{40, 52}, {30, 52}}},
    };
    // The last argument, 96, is the pitch ceiling. It lies well above the pitches used here, so it
    // does not decide any of these cases.
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_voice_unisons(melody(c.mel), voices(c.in), ctx, c.side, c.above, 96)), c.out)
            << c.name;
    // Unchanged copies: one voice, no chords, disabled context, no chord in force.
    RepairChordContext disabled = ctx;
    // Only the flag differs from ctx. The chord list is still there, so the unchanged result shows
    // that the flag alone stops the pass.
    disabled.enabled = false;
    EXPECT_EQ(pitches(repair_voice_unisons({}, voices({{64}}), ctx, Side::Other, {}, 96)), (Lines{{64}}));
    EXPECT_EQ(pitches(repair_voice_unisons({}, voices({{64}, {64}}), disabled, Side::Other, {}, 96)), (Lines{{64}, {64}}));
    // Here the context is enabled but its optional chord list is empty, which also leaves the
    // voices as they came.
    EXPECT_EQ(pitches(repair_voice_unisons({}, voices({{64}, {64}}), RepairChordContext{true, 0, {}}, Side::Other, {}, 96)),
              (Lines{{64}, {64}}));
    // The chord starts 0.02 after the notes, outside the lookup tolerance, so at beat 0 there is
    // no chord to choose a new tone from.
    EXPECT_EQ(pitches(repair_voice_unisons({}, voices({{64}, {64}}), chords({{0.02, "I"}}), Side::Other, {}, 96)),
              (Lines{{64}, {64}}));
    // Voices of unequal length: only the shared slots are looked at.
    EXPECT_EQ(pitches(repair_voice_unisons({}, voices({{64}, {64, 64}}), ctx, Side::Other, {}, 96)),
              (Lines{{64}, {67, 64}}));
}

// A repair may rewrite the pitch of a note but has to carry its other fields and the voice id
// through, which the pitch comparisons elsewhere cannot see.
TEST(VoiceUnisons, KeepsVelocityAndId) {
    auto out = repair_voice_unisons({}, voices({{64}, {64}}), chords({{0, "I"}}), Side::Other, {}, 96);
    EXPECT_EQ(out[1].notes[0].velocity, 0.5);
    EXPECT_EQ(out[1].notes[0].id, "n");
    EXPECT_EQ(out[1].id, "v");
}

// The clashing distances are 1, 11 and 13 semitones. A note at 63 under a melody at 64 goes to 62,
// a distance of 2, and one at 53 goes from 11 to 12.
TEST(MelodySemitoneClashes, MovesOutOfTheSemitoneFamily) {
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        // No list and an empty list both mean that any pitch class may be used. That differs from
        // the lockstep and parallel repairs, where an empty list rules out new pitches.
        std::optional<std::vector<double>> allowed;
        Lines out;
    };
    // With class 1 as the sole allowed class, 61 has no other pitch near enough and keeps its
    // clash with 60. In the last case 62 is taken although it is 22 semitones from the voice's
    // previous note, so a wide leap weighs against a candidate without excluding it.
    const std::vector<Case> cases = {
        {"a whole tone below the melody", {{63}}, {64}, {}, {{62}}},
        {"major seventh is a clash", {{53}}, {64}, {}, {{52}}},
        {"minor ninth is a clash", {{51}}, {64}, {}, {{50}}},  // 51 -> 50: 14 from the melody
        {"tritone is no clash", {{58}}, {64}, {}, {{58}}},
        {"between voices the first moves, a unison is fine", {{61}, {60}}, {}, {}, {{60}, {60}}},
        {"allowed classes forbid the only way out", {{63}}, {64}, kCMajor, {{62}}},
        {"allowed classes without any exit", {{61}}, {60}, std::vector<double>{1}, {{61}}},
        {"empty allowed list allows all", {{63}}, {64}, std::vector<double>{}, {{62}}},
        {"large leap only penalised", {{40, 63}}, {40, 64}, std::vector<double>{2, 7}, {{40, 62}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_melody_semitone_clashes(melody(c.mel), voices(c.in), c.allowed)), c.out) << c.name;
    // A melody without voices gives an empty result. There is nothing to repair, and the melody is
    // not returned as a voice.
    EXPECT_TRUE(repair_melody_semitone_clashes(melody({60}), {}, {}).empty());
}

TEST(HarshMelodyIntervals, TritonesMoveToConsonantChordTones) {
    // "V" over tonic 7 supplies the tones this pass may move to. The melody at 66 is itself one of
    // them.
    const auto dMajor = chords({{0, "V"}}, 7);  // pitch classes 2, 6, 9
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        RepairChordContext ctx;
        Side side;
        Lines out;
    };
    // 60 lies six semitones under 66. The nearest chord tones are 62, two away, and 57, three
    // away, so it moves to 62, a major third under the melody. The compound case works alike: 48
    // is 18 below, and 50 makes that 16.
    const std::vector<Case> cases = {
        {"tritone below moves up a whole tone", {{60}}, {66}, dMajor, Side::Below, {{62}}},
        {"fourth is not repaired", {{61}}, {66}, dMajor, Side::Below, {{61}}},
        {"compound tritone", {{48}}, {66}, dMajor, Side::Below, {{50}}},
        {"melody rest leaves it", {{60}}, {}, dMajor, Side::Below, {{60}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_harsh_melody_intervals(melody(c.mel), voices(c.in), c.ctx, c.side, {})), c.out)
            << c.name;
    EXPECT_TRUE(repair_harsh_melody_intervals(melody({66}), {}, dMajor, Side::Below, {}).empty());
}

TEST(NonChordTones, MovesOntoAChordToneWithinAWholeTone) {
    // With the classes 0, 4, 7, the note 62 is two semitones from both 60 and 64. The cases expect
    // the lower one to win that tie.
    const auto cMajor = chords({{0, "I"}});
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        RepairChordContext ctx;
        Side side;
        Lines out;
    };
    // "vii°" over tonic 1 has the classes 0, 3, 6, so 69 is three semitones from both 66 and 72
    // and stays. In the last two cases the first note already fits its chord and only limits the
    // leap: 48 to 60 is 12 and passes, 47 to 60 is 13 and does not.
    const std::vector<Case> cases = {
        {"D moves down to C", {{62}}, {}, cMajor, Side::Other, {{60}}},
        {"chord tone stays even in a semitone with the melody", {{64}}, {65}, cMajor, Side::Other, {{64}}},
        {"three semitones away stays", {{69}}, {}, chords({{0, "vii°"}}, 1), Side::Other, {{69}}},
        {"below side refuses a move to or above the melody", {{62}}, {59}, cMajor, Side::Below, {{62}}},
        {"leap of 12 allowed", {{48, 62}}, {}, chords({{0, "I"}, {1, "I"}}), Side::Other, {{48, 60}}},
        {"leap of 13 refused", {{47, 62}}, {}, chords({{0, "V"}, {1, "I"}}), Side::Other, {{47, 62}}},
    };
    // The side is checked on the new pitch, not the old one. Under a melody at 59 the note 62 is
    // already on the wrong side, yet it stays, since 60 and 64 would be too.
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_non_chord_tones(melody(c.mel), voices(c.in), c.ctx, c.side, {}, 96)), c.out)
            << c.name;
    EXPECT_TRUE(repair_non_chord_tones({}, {}, cMajor, Side::Other, {}, 96).empty());
    // A copy is taken so that cMajor stays enabled for the cases above. The flag switches the pass
    // off although a chord is listed.
    RepairChordContext disabled = cMajor;
    disabled.enabled = false;
    EXPECT_EQ(pitches(repair_non_chord_tones({}, voices({{62}}), disabled, Side::Other, {}, 96)), (Lines{{62}}));
}

TEST(NonChordTones, UnderTheMoveRulesTheSnapMakesNoParallel) {
    // D4 under the tonic snaps to C4, which rises with the melody in octaves from A3-A4.
    const auto ctx = chords({{0, "vi"}, {1, "I"}});
    // Without move rules the downward tie-break gives 60. The melody goes 69 to 72 and the voice
    // 57 to 60, so both ends are 12 apart.
    EXPECT_EQ(pitches(repair_non_chord_tones(melody({69, 72}), voices({{57, 62}}), ctx, Side::Below, {}, 96)),
              (Lines{{57, 60}}));
    // With parallels forbidden, 60 is passed over for the other chord tone within a whole tone,
    // 64, which lies 8 under the melody. The null pointer means that the rules carry no chord
    // table.
    EXPECT_EQ(pitches(repair_non_chord_tones(melody({69, 72}), voices({{57, 62}}), ctx, Side::Below, {}, 96, {true, nullptr})),
              (Lines{{57, 64}}));
}

// ---- onset counts -----------------------------------------------------------------------------

TEST(OnsetParallelPerfects, CountsParallelsAcrossSharedOnsets) {
    // The counter compares each pair of parts, the melody included, over successive shared onsets.
    // A step counts when both ends form the same perfect interval, octaves reduced, and both parts
    // move in the same direction.
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        std::uint64_t count;
    };
    // In the contrary case the distances are 7 and 19, both fifths once reduced, but one part
    // rises while the other falls. Three parts in octaves make three pairs, hence a count of 3.
    const std::vector<Case> cases = {
        {"fifths rising", {{53, 55}}, {60, 62}, 1},
        {"compound octaves", {{48, 50}}, {60, 62}, 1},
        {"fourths", {{55, 57}}, {60, 62}, 0},
        {"contrary fifths", {{53, 43}}, {60, 62}, 0},
        {"no motion", {{53, 53}}, {60, 60}, 0},
        {"three parts in octaves", {{48, 50}, {36, 38}}, {60, 62}, 3},
        {"no voices", {}, {60, 62}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(count_onset_parallel_perfects(voices(c.in), melody(c.mel)), c.count) << c.name;

    // Onsets pair exactly; the later of two notes at one start is the one compared.
    std::vector<Voice> vs = voices({{67, 69}, {60, 62}});
    // Moving one start to 0.5 leaves beat 1 as the single shared onset. One onset makes no step,
    // so the fifths at the two list positions no longer count.
    vs[1].notes[0].start = 0.5;
    EXPECT_EQ(count_onset_parallel_perfects(vs, {}), 0u);
    // After the edits the second voice has 50 and 60 at beat 0 and 62 at beat 1. Comparing 60
    // gives fifths on both beats, 67 over 60 and 69 over 62. Comparing 50 would give a distance of
    // 17 and no parallel.
    std::vector<Voice> doubled = voices({{67, 69}, {50, 60, 62}});
    doubled[1].notes[1].start = 0;
    doubled[1].notes[2].start = 1;
    EXPECT_EQ(count_onset_parallel_perfects(doubled, {}), 1u);
    // Shared onsets 0 and 2 with an onset 1 of one part only: the step 0 -> 2 is examined.
    std::vector<Voice> gap = voices({{67, 68, 69}, {60, 62}});
    // The 68 at beat 1 has no partner and is skipped, so 67 over 60 is followed directly by 69
    // over 62.
    gap[1].notes[1].start = 2;
    EXPECT_EQ(count_onset_parallel_perfects(gap, {}), 1u);
}

// The first shared onset fixes which voice of a pair is the upper one, and each later shared onset
// where that order is reversed adds one.
TEST(OnsetCrossings, CountsAgainstTheFirstSharedOnset) {
    // Voice 0 starts above, 67 over 64, stays above at 69 over 66 and falls below at 64 under 67,
    // which makes one crossing.
    EXPECT_EQ(count_onset_crossings(voices({{67, 69, 64}, {64, 66, 67}})), 1u);
    // Remaining crossed is counted at each onset, not once per change of order: three onsets at 50
    // under 60 give 3.
    EXPECT_EQ(count_onset_crossings(voices({{60, 50, 50, 50}, {55, 60, 60, 60}})), 3u);
    // A unison at the start sets no order, so the later 50 under 60 has nothing to contradict.
    EXPECT_EQ(count_onset_crossings(voices({{60, 50}, {60, 60}})), 0u);  // starts in unison
    EXPECT_EQ(count_onset_crossings(voices({{50}, {60}})), 0u);          // single onset
    EXPECT_EQ(count_onset_crossings({}), 0u);
}

// By default a pair may be 2 to 24 semitones apart, both ends included. Notes outside that range
// move by an octave, which keeps their pitch class.
TEST(PairSpacing, SplitsCloseAndJoinsWidePairs) {
    struct Case {
        const char* name;
        Lines in;
        std::optional<PairSpacingLimits> limits;
        Lines out;
    };
    // 30 and 31 are too close, but 30 lowered by an octave would be 18, under the floor of 24, so
    // it goes up to 42. For 40 and 66, 26 apart, raising the lower note to 52 leaves 14. With a
    // minimum of 5 in the limits, 60 and 64 count as too close as well.
    const std::vector<Case> cases = {
        {"unison moves voice b down", {{60}, {60}}, {}, {{60}, {48}}},
        {"semitone moves the lower note", {{60}, {61}}, {}, {{48}, {61}}},
        {"below 24 goes an octave up instead", {{30}, {31}}, {}, {{42}, {31}}},
        {"too wide brings the lower up", {{40}, {66}}, {}, {{52}, {66}}},
        {"exactly 2 and 24 stay", {{60, 60}, {62, 84}}, {}, {{60, 60}, {62, 84}}},
        {"limits record", {{60}, {64}}, PairSpacingLimits{5.0, {}}, {{48}, {64}}},
        {"one voice", {{60}}, {}, {{60}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pitches(repair_pair_spacing(voices(c.in), c.limits)), c.out) << c.name;
    std::vector<Voice> offset = voices({{60}, {60}});
    // The same two pitches half a beat apart are not treated as a pair, so the unison is left
    // alone.
    offset[1].notes[0].start = 0.5;
    EXPECT_EQ(pitches(repair_pair_spacing(offset, {})), (Lines{{60}, {60}}));
}

// ---- lockstep ---------------------------------------------------------------------------------

TEST(LockstepMotion, OneVoiceHoldsOrStepsAgainstTheMelody) {
    // Lockstep means that the melody and all voices move the same way into one onset. The repair
    // changes one voice there, and one voice that holds or a melody that repeats is enough to
    // leave the passage alone.
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        // No list leaves the step open to any class. An empty list admits no new pitch, so holding
        // is then the one remaining cure.
        std::optional<std::vector<double>> allowed;
        Side side;
        Lines out;
    };
    // In the blocked case voice 1 would hold 67, but voice 0 arrives on 67 too, so it steps to 66
    // against the rising melody. Under Side::Below a hold at 61 would meet the melody at 61, so 60
    // is taken. Side::Both sets no such limit, and there 61 is held.
    const std::vector<Case> cases = {
        {"two voices: voice 0 holds", {{55, 57}, {52, 53}}, {60, 62}, {}, Side::Below, {{55, 55}, {52, 53}}},
        {"three voices: voice 1 holds", {{67, 69}, {64, 65}, {55, 57}}, {72, 74}, {}, Side::Below,
         {{67, 69}, {64, 64}, {55, 57}}},
        {"one voice repeats: nothing", {{55, 55}, {52, 53}}, {60, 62}, {}, Side::Below, {{55, 55}, {52, 53}}},
        {"melody repeats: nothing", {{55, 57}, {52, 53}}, {60, 60}, {}, Side::Below, {{55, 57}, {52, 53}}},
        {"hold blocked by the voice above, step down", {{65, 67}, {67, 69}, {50, 52}}, {72, 74}, {}, Side::Below,
         {{65, 67}, {67, 66}, {50, 52}}},
        {"empty allowed list: only holding", {{65, 67}, {67, 69}, {50, 52}}, {72, 74}, std::vector<double>{},
         Side::Below, {{65, 67}, {67, 69}, {50, 52}}},
        {"below rejects holding at the melody", {{61, 63}, {52, 53}}, {60, 61}, {}, Side::Below, {{61, 60}, {52, 53}}},
        {"both imposes nothing", {{61, 63}, {52, 53}}, {60, 61}, {}, Side::Both, {{61, 61}, {52, 53}}},
        {"one voice", {{55, 57}}, {60, 62}, {}, Side::Below, {{55, 57}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_lockstep_motion(melody(c.mel), voices(c.in), c.allowed, c.side, 96)), c.out)
            << c.name;
    // Into the chord of a final tonic the voices move as written: that is the cadence.
    const TonicEndingChord dMajor{1, {2, 6, 9}};
    // With the ending at beat 2, only the move into that beat is exempt. The move into beat 1 is
    // still mended, so voice 0 holds 55 and then goes to 59 as written.
    const TonicEndingChord eMinorAtTwo{2, {4, 7, 11}};
    const struct {
        const char* name;
        std::vector<double> mel;
        std::optional<TonicEndingChord> ending;
        Lines out;
    } endings[] = {
        {"rising into the final chord", {60, 62}, dMajor, {{55, 57}, {52, 53}}},
        {"no ending chord", {60, 62}, std::nullopt, {{55, 55}, {52, 53}}},
        {"the moves before the ending are mended", {60, 62, 64}, eMinorAtTwo, {{55, 55, 59}, {52, 53, 54}}},
    };
    for (const auto& c : endings) {
        // The voices need as many notes as the melody of the case, otherwise the last move would
        // have no onset shared by all parts.
        const Lines in = c.mel.size() == 2 ? Lines{{55, 57}, {52, 53}} : Lines{{55, 57, 59}, {52, 53, 54}};
        EXPECT_EQ(pitches(repair_lockstep_motion(melody(c.mel), voices(in), {}, Side::Below, 96, c.ending)), c.out)
            << c.name;
    }
    // The melody must start exactly at both onsets; voices are matched within 0.01.
    std::vector<Note> off = melody({60, 62});
    // A shift of 0.001 would pass the tolerance used between voices, but the melody is looked up
    // by exact start. No melody motion is found and the voices stay.
    off[1].start = 1.001;
    EXPECT_EQ(pitches(repair_lockstep_motion(off, voices({{55, 57}, {52, 53}}), {}, Side::Below, 96)),
              (Lines{{55, 57}, {52, 53}}));
}

// ---- side, register and order -----------------------------------------------------------------

TEST(SideAndRegister, FoldAndNearestSidePitch) {
    // 19 is under the lowest usable pitch, 24, and comes back an octave higher, which keeps its
    // pitch class.
    EXPECT_EQ(fold_into_register(19, 31, 96), 31);
    // Under a ceiling of 30 no octave of 19 fits: 19 is too low and 31 too high. The answer is
    // then the lower end of the range, so the pitch class is not kept. The next line shows the
    // same at the upper end.
    EXPECT_EQ(fold_into_register(19, 31, 30), 24);
    EXPECT_EQ(fold_into_register(107, 35, 30), 30);  // class 11 above a ceiling of 30
    // Folding works downwards too: 100 is over the ceiling of 96 and an octave lower gives 88.
    EXPECT_EQ(fold_into_register(100, 64, 96), 88);
    // The reference pitch is 30 and the note to place is 31. The result keeps at least a whole
    // tone from the reference, so 29 is passed over for 28, and on the other side 32 is chosen.
    EXPECT_EQ(nearest_side_pitch({}, 30, 31, SideDirection::Below, 96), 28);
    EXPECT_EQ(nearest_side_pitch({}, 30, 31, SideDirection::Above, 96), 32);
    // With the classes 0 and 7 allowed, the first pitch under 60 that fits is 55. The reference 60
    // itself has an allowed class but is not below itself.
    EXPECT_EQ(nearest_side_pitch({0, 7}, 60, 61, SideDirection::Below, 96), 55);
    // A pitch below 24 would leave the register, so there is no candidate and the caller gets an
    // empty optional.
    EXPECT_FALSE(nearest_side_pitch({}, 24, 24, SideDirection::Below, 96));
}

// A note on the wrong side first moves by octaves. Voices sharing a start are then put in order,
// and a wide leap from the voice's previous note is reduced.
TEST(SideAndRegister, PutsNotesBackOnTheirSide) {
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        Side side;
        std::optional<double> above;
        Lines out;
    };
    // With the melody at 30, the note 31 cannot simply drop an octave to 19, so the nearest pitch
    // on its side, 28, is used. With two voices above 60, both on 55, the first goes to 67 and the
    // second on to 79, clear of it. In the tie case 46 and 34 are both 6 from the previous 40, and
    // the lower one wins.
    const std::vector<Case> cases = {
        {"below voice above the melody walks down", {{67}}, {65}, Side::Below, {}, {{55}}},
        {"already below stays", {{64}}, {65}, Side::Below, {}, {{64}}},
        {"at the melody counts as wrong side", {{65}}, {65}, Side::Below, {}, {{53}}},
        {"nearest side pitch after the fold", {{31}}, {30}, Side::Below, {}, {{28}}},
        {"below 24 is not raised", {{20}}, {60}, Side::Below, {}, {{20}}},
        {"above voice walks up", {{55}}, {60}, Side::Above, {}, {{67}}},
        {"both with above count 2", {{55}, {55}, {70}}, {60}, Side::Both, 2.0, {{67}, {79}, {58}}},
        {"crossing below voices are reordered", {{52}, {55}}, {}, Side::Below, {}, {{52}, {43}}},
        {"leap shrinks to the lower octave on a tie", {{40, 70}}, {}, Side::Other, {}, {{40, 34}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_side_and_register(melody(c.mel), voices(c.in), c.side, c.above, {}, 96)), c.out)
            << c.name;
    EXPECT_TRUE(repair_side_and_register(melody({60}), {}, Side::Below, {}, {}, 96).empty());
}

TEST(SideAndRegister, LeapStepKeepsTheSideOfASoundingMelodyNote) {
    // The single melody note starts at beat 1, under the voice's second note. Without it the tie
    // would give 34, but that is below 36, so a voice above the melody has to take 46.
    const std::vector<Note> mel{Note{36, 1, 1, {}, {}}};
    EXPECT_EQ(pitches(repair_side_and_register(mel, voices({{40, 70}}), Side::Above, {}, {}, 96)), (Lines{{40, 46}}));
}

TEST(SideAndRegister, OrderRepairOnlyAtExactlySharedStarts) {
    std::vector<Voice> vs = voices({{52}, {55}});
    // The first voice still sounds at 0.25, but the order repair compares notes that begin
    // together, so the crossed pair remains.
    vs[1].notes[0].start = 0.25;
    EXPECT_EQ(pitches(repair_side_and_register({}, vs, Side::Below, {}, {}, 96)), (Lines{{52}, {55}}));
}

// ---- chord tones and clashes --------------------------------------------------------------------

TEST(ChordTonesAndClashes, SnapPrefersAMoveDown) {
    // 1 could go to 0 or 2, and 8 to 7 or 9, each a semitone away, and both take the lower class.
    // 5 is allowed already and keeps its place in the list.
    EXPECT_EQ(snap_to_allowed_pitch_classes({1, 5, 8}, kCMajor), (std::vector<double>{0, 5, 7}));
    EXPECT_EQ(snap_to_allowed_pitch_classes({6}, {0}), (std::vector<double>{0}));  // tritone moves down
    // An empty allowed list sets no restriction here, so the classes come back unchanged.
    EXPECT_EQ(snap_to_allowed_pitch_classes({1}, {}), (std::vector<double>{1}));
}

TEST(ChordTonesAndClashes, MovesFaultyNotesToTheNearestAdmittedChordTone) {
    const auto cMajor = chords({{0, "I"}});
    // Each options object turns on a single switch, so a case shows the effect of that check
    // alone.
    ClashRepairOptions chordTones;
    chordTones.requireChordTones = true;
    ClashRepairOptions semitone;
    semitone.avoidMelodySemitone = true;
    ClashRepairOptions lowPairs;
    lowPairs.avoidLowWholeTonePairs = true;
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        ClashRepairOptions options;
        Side side;
        Lines out;
    };
    // 59 clashes with the melody at 60. The chord tone 60 is not below the melody, so the note
    // falls to 55. In the low pair, 50 over 48 is a whole tone, and moving 50 to 52 makes it a
    // major third. For 60 and 62 under Side::Both, voice 0 belongs to the upper group and voice 1
    // to the lower, so they are not compared.
    const std::vector<Case> cases = {
        {"D to C", {{62}}, {}, chordTones, Side::Other, {{60}}},
        {"switches off", {{62}}, {}, ClashRepairOptions{}, Side::Other, {{62}}},
        {"melody semitone moves to a chord tone", {{59}}, {60}, semitone, Side::Below, {{55}}},
        {"different groups make no pair", {{60}, {62}}, {61}, lowPairs, Side::Both, {{60}, {62}}},
        {"low pair in one group", {{50}, {48}}, {}, lowPairs, Side::Other, {{52}, {48}}},
        {"96 can be admitted", {{95}}, {}, chordTones, Side::Other, {{96}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_chord_tones_and_clashes(melody(c.mel), voices(c.in), cMajor, c.side, {}, c.options)),
                  c.out)
            << c.name;
    // With allowed classes the chord snaps: i.e. bII (1, 5, 8) in C major reads 0, 5, 7.
    ClashRepairOptions snapped = chordTones;
    // Unsnapped, 61 would be the root of the chord and stay. Against 0, 5, 7 it is foreign, and 60
    // is the nearest tone.
    snapped.allowedPitchClasses = kCMajor;
    auto out = repair_chord_tones_and_clashes({}, voices({{61}}), chords({{0, "bII"}}), Side::Other, {}, snapped);
    EXPECT_EQ(pitches(out), (Lines{{60}}));
}

// ---- parallels ----------------------------------------------------------------------------------

TEST(ParallelPerfects, BreaksParallelsAgainstTheMelodyAndBetweenVoices) {
    // The second note of a parallel is replaced by an allowed pitch that breaks the perfect
    // interval. The search starts away from the melody: upwards for voices above it, downwards for
    // voices below.
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        std::vector<double> allowed;
        Side side;
        std::optional<std::vector<double>> preferred;
        Lines out;
    };
    // 67 to 69 over 60 to 62 keeps a distance of 7. Upwards, 70 is not in the scale, so 71 is
    // taken, 9 over the melody. Below, 55 drops to 53, where the voice simply holds. An empty
    // allowed list offers no replacement, so the parallel stays.
    const std::vector<Case> cases = {
        {"fifth above the melody moves up first", {{67, 69}}, {60, 62}, kCMajor, Side::Above, {}, {{67, 71}}},
        {"held voice is no parallel", {{67, 67}}, {60, 62}, kCMajor, Side::Above, {}, {{67, 67}}},
        {"empty allowed list", {{67, 69}}, {60, 62}, {}, Side::Above, {}, {{67, 69}}},
        {"below voice moves down first", {{53, 55}}, {60, 62}, kCMajor, Side::Below, {}, {{53, 53}}},
        {"preferred class wins", {{67, 69}}, {60, 62}, kCMajor, Side::Above, std::vector<double>{3}, {{67, 65}}},
        {"voice 0 must stay over voice 1", {{67, 71}, {74, 76}}, {60, 64}, kCMajor, Side::Above, {},
         {{67, 77}, {74, 76}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_parallel_perfects(melody(c.mel), voices(c.in), c.allowed, c.side, c.preferred, 96)),
                  c.out)
            << c.name;
    EXPECT_TRUE(repair_parallel_perfects({}, {}, kCMajor, Side::Above, {}, 96).empty());
}

TEST(ParallelPerfects, UnderTheMoveRulesAReplacementMakesNoNewParallelAndAChordToneComesFirst) {
    // Parallels are forbidden but no chord table is given, so candidates keep their usual order
    // and are only filtered.
    const RepairMoveRules forbid{true, nullptr};
    // The rules keep just the address of this table, so it has to outlive the repair calls. At
    // beat 1 it names "ii", with the classes 2, 5, 9.
    const ChordTable iThenIi = build_chord_table(chords({{0, "I"}, {1, "ii"}}));
    const RepairMoveRules forbidWithChords{true, &iThenIi};
    struct Case {
        const char* name;
        Lines in;
        RepairMoveRules rules;
        Lines out;
    };
    // Against a voice going 74 to 78, the move 67 to 71 has a distance of 7 at both ends. Without
    // the rules that new parallel costs a second change, 78 to 77. With them 71 is skipped, 67 is
    // held and the upper voice stays untouched. With the chord table, 65 beats 71 because class 5
    // belongs to "ii" and 11 does not.
    const std::vector<Case> cases = {
        // Lower voice a fifth over the melody: B would make fifths with the voice above it.
        {"without the rules: fifths with the voice above", {{74, 78}, {67, 69}}, {}, {{74, 77}, {67, 71}}},
        {"a replacement that makes fifths with another voice is passed over", {{74, 78}, {67, 69}}, forbid,
         {{74, 78}, {67, 67}}},
        {"without the rules: the first pitch that breaks the fifth", {{67, 69}}, {}, {{67, 71}}},
        {"a tone of the chord in force comes first", {{67, 69}}, forbidWithChords, {{67, 65}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_parallel_perfects(melody({60, 62}), voices(c.in), kCMajor, Side::Above, {}, 96, c.rules)),
                  c.out)
            << c.name;
}

// ---- leaps and chord completion ---------------------------------------------------------------

TEST(LeapRecovery, AnswersLargeLeapsWithAStepBack) {
    // A leap of more than 7 semitones should be answered by a step of 1 to 3 semitones in the
    // opposite direction. If the note after the leap does not do so, that note is the one moved.
    struct Case {
        const char* name;
        Lines in;
        std::optional<std::vector<double>> allowed;
        std::vector<double> mel;
        double ceiling;
        Lines out;
    };
    // After 60 to 69 the answer is 67. A melody at 68 rules that out as a semitone clash, so 66
    // follows. Allowed class 8 leaves 68 as the sole choice. With the ceiling at 66, the answer to
    // 60 to 70 is clamped from 68 to 66, which is four semitones back and no longer a step, so the
    // note stays.
    const std::vector<Case> cases = {
        {"step onwards", {{60, 69, 71}}, {}, {}, 96, {{60, 69, 67}}},
        {"answered", {{60, 69, 67}}, {}, {}, 96, {{60, 69, 67}}},
        {"repeat does not answer", {{60, 69, 69}}, {}, {}, 96, {{60, 69, 67}}},
        {"seven is no leap", {{60, 67, 69}}, {}, {}, 96, {{60, 67, 69}}},
        {"eight is a leap", {{60, 68, 70}}, {}, {}, 96, {{60, 68, 66}}},
        {"allowed classes", {{60, 69, 71}}, kCMajor, {}, 96, {{60, 69, 67}}},
        {"allowed with the semitone", {{60, 69, 71}}, std::vector<double>{8}, {}, 96, {{60, 69, 68}}},
        {"semitone from the melody", {{60, 69, 71}}, {}, {0, 0, 68}, 96, {{60, 69, 66}}},
        {"clamp pushes too far", {{60, 70, 72}}, {}, {}, 66, {{60, 70, 72}}},
        {"two notes", {{60, 72}}, {}, {}, 96, {{60, 72}}},
    };
    for (const Case& c : cases) {
        std::optional<std::vector<Note>> mel;
        // An empty list in the table stands for no melody at all, passed as an empty optional
        // rather than as a melody without notes.
        if (!c.mel.empty()) mel = melody(c.mel);
        EXPECT_EQ(pitches(repair_leap_recovery(voices(c.in), c.allowed, mel, {}, c.ceiling)), c.out) << c.name;
    }
    // The starts become 2, 1, 0, so the stored order runs backwards in time. The pass sorts by
    // start and returns 64, 60, 62. Those intervals are too small to count as leaps, so the order
    // is the only change.
    std::vector<Voice> unsorted = voices({{62, 60, 64}});
    unsorted[0].notes[0].start = 2;
    unsorted[0].notes[2].start = 0;
    auto sorted = repair_leap_recovery(unsorted, {}, {}, {}, 96);
    EXPECT_EQ(pitches(sorted), (Lines{{64, 60, 62}}));
}

TEST(LeapRecovery, OverAFinalTonicTheStepBackKeepsToItsChord) {
    // G major, the melody ending on G: the final chord is planned at beat 2.
    const ChordTable plan = build_chord_table(chords({{0, "I"}, {1, "V"}, {2, "I"}}, 7));
    // An ending chord exists when the melody's last note is on the tonic and the planned chord at
    // its start is the tonic chord. Here 67 has class 7, and "I" is in force at beat 2.
    const std::optional<TonicEndingChord> ending = tonic_ending_chord(melody({71, 69, 67}), plan, 7);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->onset, 2);
    EXPECT_EQ(ending->tones, (std::vector<double>{7, 11, 2}));
    EXPECT_FALSE(tonic_ending_chord(melody({71, 69, 69}), plan, 7));  // ends on the second degree
    // The melody ends on the tonic, but the plan has "IV" at that beat, so the chord condition
    // fails by itself.
    EXPECT_FALSE(tonic_ending_chord(melody({71, 69, 67}), build_chord_table(chords({{0, "I"}, {2, "IV"}}, 7)), 7));
    EXPECT_FALSE(tonic_ending_chord({}, plan, 7));

    // This is the allowed scale, and the ending chord narrows it at the final onset. In the second
    // case 84 is in the scale and a whole tone back from 86, but class 0 is not in the chord, so
    // 83, class 11, is taken.
    const std::vector<double> gMajor{7, 9, 11, 0, 2, 4, 6};
    const struct {
        const char* name;
        Lines in;
        std::optional<TonicEndingChord> ending;
        Lines out;
    } cases[] = {
        // D5 leaps to F#6 and D6 does not step back: E6 would be a step back, but over the final G it is
        // the sixth, heard as E minor; F#6 is the seventh the plan does not name, so D6 stays.
        {"no tone of the chord a step back: the note stays", {{74, 90, 86}}, ending, {{74, 90, 86}}},
        {"a tone of the chord a step back is taken", {{74, 86, 88}}, ending, {{74, 86, 83}}},
        {"without the ending the scale's step back", {{74, 90, 86}}, std::nullopt, {{74, 90, 88}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pitches(repair_leap_recovery(voices(c.in), gMajor, melody({71, 69, 67}), {}, 108, {}, c.ending)), c.out)
            << c.name;
    }
}

TEST(LeapRecovery, UnderTheMoveRulesTheStepBackMakesNoParallelAndTakesAChordTone) {
    // Listing all twelve classes is not the same as passing no list. With the list the nearest
    // step back comes first, 68 after 69, while without one the whole tone, 67, is tried first.
    const std::vector<double> chromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The same chord is listed at each beat, so whether a candidate counts as a chord tone depends
    // on its class alone.
    const ChordTable cMajor = build_chord_table(chords({{0, "I"}, {1, "I"}, {2, "I"}}));
    struct Case {
        const char* name;
        Lines in;
        std::optional<std::vector<double>> allowed;
        RepairMoveRules rules;
        Lines out;
    };
    // In the fifths cases the voice below goes 62 to 60. A step back from 69 to 67 keeps 7
    // semitones at both ends, so 66 is used. The C major list offers no other step, so there the
    // note stays at 71. After the drop 55 to 43, the steps back are 44, 45 and 46, and none is in
    // the chord that 48 belongs to.
    const std::vector<Case> cases = {
        // The leap C4-A4 answered by G4 makes fifths with the voice below (D4-C4).
        {"without the rules: fifths with the voice below", {{60, 69, 71}, {60, 62, 60}}, {}, {},
         {{60, 69, 67}, {60, 62, 60}}},
        {"the step back that makes fifths is passed over", {{60, 69, 71}, {60, 62, 60}}, {}, {true, nullptr},
         {{60, 69, 66}, {60, 62, 60}}},
        {"no admitted step back leaves the note", {{60, 69, 71}, {60, 62, 60}}, kCMajor, {true, nullptr},
         {{60, 69, 71}, {60, 62, 60}}},
        {"without the rules: the nearest step back", {{60, 69, 71}, {60, 62, 64}}, chromatic, {},
         {{60, 69, 68}, {60, 62, 64}}},
        {"a chord tone before a passing tone", {{60, 69, 71}, {60, 62, 64}}, chromatic, {true, &cMajor},
         {{60, 69, 67}, {60, 62, 64}}},
        // The octave drop G3-G2 then up to C3, the final root: only passing tones lie a step back.
        {"without the rules: the root goes for a passing tone", {{55, 43, 48}}, chromatic, {}, {{55, 43, 44}}},
        {"a chord tone is kept rather than traded for a passing tone", {{55, 43, 48}}, chromatic, {true, &cMajor},
         {{55, 43, 48}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pitches(repair_leap_recovery(voices(c.in), c.allowed, melody({76, 76, 76}), {}, 96, c.rules)), c.out)
            << c.name;
    }
}

TEST(RepairParts, AMovedNoteIsTestedIntoItAndOutOfIt) {
    // The voice and note index name the note that would move and pitch is its trial value. The
    // test asks about the move without carrying it out.
    struct Case {
        const char* name;
        std::vector<double> mel;
        Lines in;
        std::size_t voice, note;
        double pitch;
        bool parallel;
    };
    // The third case looks forward: 65 against 58 and then 67 against 60 are both fifths, although
    // the move into the note is harmless. The octave case has 12 semitones at both ends, yet a
    // part that keeps its pitch class counts as not moving.
    const std::vector<Case> cases = {
        {"octaves with the melody into the note", {72, 74}, {{60, 60}}, 0, 1, 62, true},
        {"a step against the melody", {72, 74}, {{60, 60}}, 0, 1, 59, false},
        {"fifths with another voice out of the note", {76, 76, 76}, {{64, 64, 67}, {48, 58, 60}}, 0, 1, 65, true},
        {"a held note moves in no parallel", {76, 76, 76}, {{64, 64, 67}, {48, 58, 60}}, 0, 1, 64, false},
        {"an octave leap keeps the pitch class", {72, 84}, {{60, 60}}, 0, 1, 72, false},
        {"the first note has nothing before it", {72, 74}, {{60, 62}}, 0, 0, 60, true},
    };
    for (const Case& c : cases) {
        const std::vector<Note> tune = melody(c.mel);
        const std::vector<Voice> lines = voices(c.in);
        EXPECT_EQ(RepairParts(tune, lines).makes_parallel(c.voice, c.note, c.pitch), c.parallel) << c.name;
    }
    // A voice at rest before the note: nothing sounds to move from.
    std::vector<Voice> rest = voices({{60, 62}});
    // The first note now ends at 0.5, half a beat before the tested one. Trial pitch 62 would
    // otherwise make the same octaves with the melody as the first case of the table.
    rest[0].notes[0].duration = 0.5;
    EXPECT_FALSE(RepairParts(melody({72, 74}), rest).makes_parallel(0, 1, 62));
}

// When a chord tone is missing and another is doubled, one of the doubling voices moves to the
// missing class, provided it crosses neither another voice nor the melody.
TEST(CompleteChordTones, MovesADoubledToneToTheMissingClass) {
    // The classes are 7, 11, 2 and 5, one more than the three parts of the cases can cover, so
    // some tone has to stay missing.
    const auto v7 = chords({{0, "V7"}});
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        Lines out;
    };
    // In the first case the melody 67 and the voice on 55 double class 7, so 55 can rise to 59 for
    // the third. In the second case 59 would pass the voice on 58, so the same note goes down to
    // 53 for the seventh.
    const std::vector<Case> cases = {
        {"third filled, seventh stays missing", {{55}, {62}}, {67}, {{59}, {62}}},
        {"third would cross another voice, seventh goes down", {{58}, {55}}, {67}, {{58}, {53}}},
        {"no melody note: any side", {{67}, {55}}, {}, {{67}, {59}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(complete_chord_tones(melody(c.mel), voices(c.in), v7, 96)), c.out) << c.name;
    // A voice note 0.005 after the position takes part, one 0.01 away does not.
    std::vector<Voice> late = voices({{55}, {62}});
    // The time window around a chord position is open at its end: 0.005 is inside, while exactly
    // 0.01 is outside and leaves the chord incomplete.
    late[0].notes[0].start = 0.005;
    EXPECT_EQ(pitches(complete_chord_tones(melody({67}), late, v7, 96)), (Lines{{59}, {62}}));
    late[0].notes[0].start = 0.01;
    EXPECT_EQ(pitches(complete_chord_tones(melody({67}), late, v7, 96)), (Lines{{55}, {62}}));
}

// Over a melody at 60 the doubled 67 may fall to 64, still above it. With the melody at 65 that
// same move would change sides and is refused.
TEST(CompleteChordTones, EachVoiceKeepsItsSideOfTheMelody) {
    // Voices above the melody may be completed upwards or downwards as long as they stay above it.
    EXPECT_EQ(pitches(complete_chord_tones(melody({60}), voices({{79}, {67}}), chords({{0, "I"}}), 96)),
              (Lines{{79}, {64}}));
    // The nearest E for the upper G would lie under the melody F: it is not taken.
    EXPECT_EQ(pitches(complete_chord_tones(melody({65}), voices({{79}, {67}}), chords({{0, "iii"}}), 96)),
              (Lines{{79}, {67}}));
    // A voice below the melody still stays below it.
    EXPECT_EQ(pitches(complete_chord_tones(melody({62}), voices({{79}, {55}}), chords({{0, "I"}}), 96)),
              (Lines{{79}, {60}}));
}

// ---- driver stages ------------------------------------------------------------------------------

TEST(MelodyStack, OrderDependsOnTheSide) {
    // The second value is the index of voice 0 in the stack. It is 0 when the voices come first
    // and the melody last, and 1 when the melody leads. Code that maps stack positions back to
    // voices needs this offset.
    auto [above, firstAbove] = stack_melody_with_voices(melody({60}), voices({{70}, {65}}), Side::Above);
    EXPECT_EQ(firstAbove, 0u);
    EXPECT_EQ(above.back().id, "melody");
    auto [both, firstBoth] = stack_melody_with_voices(melody({60}), voices({{70}}), Side::Both);
    EXPECT_EQ(firstBoth, 1u);
    EXPECT_EQ(both.front().id, "melody");
}

// An overlap is a note that passes the pitch its neighbour had just before, even if the two do not
// cross at the same moment.
TEST(VoiceOverlaps, MovesNeighboursByOctavesAndNeverTheMelody) {
    struct Case {
        const char* name;
        Lines in;
        std::vector<double> mel;
        Side side;
        Lines out;
    };
    // 64 lies over the melody's previous 60, so it drops to 52. Side::Both gives the same result,
    // since the melody leads the stack there and voice 0 sits under it, unlike in the side rule.
    // In the last case 25 is over 20, but an octave lower would be 13, under the register, so the
    // note stays.
    const std::vector<Case> cases = {
        {"below: voice above the melody's previous pitch", {{55, 64}}, {60, 62}, Side::Below, {{55, 52}}},
        {"above: voice below the melody's previous pitch", {{67, 58}}, {60, 62}, Side::Above, {{67, 70}}},
        {"both: melody is the top member", {{55, 64}}, {60, 62}, Side::Both, {{55, 52}}},
        {"no admissible candidate", {{30, 25}}, {20, 20}, Side::Below, {{30, 25}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitches(repair_voice_overlaps(melody(c.mel), voices(c.in), c.side, 96)), c.out) << c.name;
}

// Unlike the octave moves of the other overlap repair, this one places the note on the pitch the
// neighbour had before, so 64 becomes the melody's earlier 60.
TEST(GridOverlaps, TakesTheNeighboursEarlierPitch) {
    EXPECT_EQ(pitches(repair_grid_overlaps(melody({60, 62}), voices({{55, 64}}), Side::Below)), (Lines{{55, 60}}));
    // A leap of more than 12 from the voice's own previous note is refused.
    EXPECT_EQ(pitches(repair_grid_overlaps(melody({80, 62}), voices({{55, 84}}), Side::Below)), (Lines{{55, 84}}));
    // Starts snap to the half-beat grid: 0.74 is looked up at 0.5, where the melody has moved on.
    std::vector<Note> mel{Note{60, 0, 0.5, {}, {}}, Note{62, 0.5, 1, {}, {}}};
    // Built by hand because line() places notes on whole beats and this case needs a start at
    // 0.74.
    Voice v;
    v.notes = {Note{55, 0, 0.74, {}, {}}, Note{64, 0.74, 1, {}, {}}};
    EXPECT_EQ(pitches(repair_grid_overlaps(mel, {v}, Side::Below)), (Lines{{55, 64}}));
}

// Leaps over an octave are shortened by moving the second note an octave closer: 60 to 73 becomes
// 60 to 61. In the last call 61 would fall under the melody at 65 for a voice that belongs above,
// so the leap of 13 is kept.
TEST(SmoothWideLeaps, ThirteenIsSmoothedTwelveIsNot) {
    EXPECT_EQ(pitches(smooth_wide_leaps({}, voices({{60, 72}}), Side::Other, 96)), (Lines{{60, 72}}));
    EXPECT_EQ(pitches(smooth_wide_leaps({}, voices({{60, 73}}), Side::Other, 96)), (Lines{{60, 61}}));
    EXPECT_EQ(pitches(smooth_wide_leaps(melody({70, 65}), voices({{60, 73}}), Side::Below, 96)), (Lines{{60, 61}}));
    EXPECT_EQ(pitches(smooth_wide_leaps(melody({50, 65}), voices({{60, 73}}), Side::Above, 96)), (Lines{{60, 73}}));
}

// The lower note of a semitone pair drops by one. Unisons are not touched, and 24 stays because 23
// would leave the register.
TEST(WidenSemitonePairs, LowerNoteMovesToAWholeTone) {
    EXPECT_EQ(pitches(widen_semitone_pairs(voices({{61}, {60}}))), (Lines{{61}, {59}}));
    EXPECT_EQ(pitches(widen_semitone_pairs(voices({{60}, {60}}))), (Lines{{60}, {60}}));
    EXPECT_EQ(pitches(widen_semitone_pairs(voices({{25}, {24}}))), (Lines{{25}, {24}}));
    // At 59 the lower voice has a leap of 11 from 48, which is allowed. In the next call the same
    // move from 46 would be 13, so the semitone remains, even though the leap already written is
    // 14.
    EXPECT_EQ(pitches(widen_semitone_pairs(voices({{60, 61}, {48, 60}}))), (Lines{{60, 61}, {48, 59}}));
    EXPECT_EQ(pitches(widen_semitone_pairs(voices({{60, 61}, {46, 60}}))), (Lines{{60, 61}, {46, 60}}));
}

}  // namespace
}  // namespace cantor::engine

namespace cantor::engine {
namespace {

// Only the switch for parallel perfects is set, and the rest of the profile keeps its defaults.
StyleProfile profile_with(bool allowParallels) {
    StyleProfile p;
    p.voiceLeading.allowParallelPerfects = allowParallels;
    return p;
}

// Checks the driver when there are no voice pairs to compare. One voice has no crossings, but the
// closing stage can still shorten its leap of 15 from 60 to 75 down to 3.
TEST(RepairDriver, EmptyAndSingleVoices) {
    RepairSettings settings;
    settings.closingChordContext = chords({{0, "I"}});
    EXPECT_TRUE(post_generation_repair(melody({60}), {}, Side::Below, settings, kCMajor).empty());
    // The closing leap smoothing runs for one voice; without the closing context nothing runs.
    EXPECT_EQ(pitches(post_generation_repair({}, voices({{60, 75}}), Side::Other, settings, {})), (Lines{{60, 63}}));
    EXPECT_EQ(pitches(post_generation_repair({}, voices({{60, 75}}), Side::Other, RepairSettings{}, {})), (Lines{{60, 75}}));
}

// The voices cross at beat 1, where 55 lies under 60. The lower voice goes an octave down to 48,
// and the notes at the outer beats stay as written.
TEST(RepairDriver, IterationsUndoCrossings) {
    auto out = post_generation_repair(melody({72, 72, 72}), voices({{60, 55, 60}, {55, 60, 55}}), Side::Below,
                                      RepairSettings{}, {});
    EXPECT_EQ(count_onset_crossings(out), 0u);
    EXPECT_EQ(out[0].id, "v");
    EXPECT_EQ(pitches(out), (Lines{{60, 55, 60}, {55, 48, 55}}));
}

TEST(RepairDriver, ParallelRepairNeedsScaleAndAForbiddingProfile) {
    const auto mel = melody({60, 62, 64});
    const auto in = voices({{53, 55, 57}});
    RepairSettings forbid;
    // Together with the allowed scale passed in the call, a profile that forbids parallels is what
    // switches the parallel repair on.
    forbid.styleProfile = profile_with(false);
    RepairSettings allow;
    allow.styleProfile = profile_with(true);
    // Makes sure the input really has parallels, 7 semitones under the melody throughout.
    // Otherwise the zero count expected next would prove nothing.
    EXPECT_GT(count_onset_parallel_perfects(in, mel), 0u);
    EXPECT_EQ(count_onset_parallel_perfects(post_generation_repair(mel, in, Side::Below, forbid, kCMajor), mel), 0u);
    EXPECT_EQ(pitches(post_generation_repair(mel, in, Side::Below, allow, kCMajor)), pitches(in));
    // Without allowed pitch classes the parallel repair does not run.
    EXPECT_EQ(count_onset_parallel_perfects(post_generation_repair(mel, in, Side::Below, forbid, {}), mel),
              count_onset_parallel_perfects(in, mel));
}

// The driver keeps the side repair's onset index between its sweeps; the same loop written with
// the plain passes, each side fix indexing afresh, must answer the same. Out-of-order notes are
// sorted by the leap recovery inside the loop, which must not leave a stale index behind.
TEST(RepairDriver, KeptSideIndexAnswersAsAFreshOne) {
    // Reverses the stored order but leaves the start times alone, so the music is the same while
    // the vector runs backwards in time.
    auto shuffled = [](std::vector<Voice> vs) {
        for (Voice& v : vs) std::reverse(v.notes.begin(), v.notes.end());
        return vs;
    };
    // Puts the first two stored notes of each voice on one onset, so an index by start time has to
    // deal with two entries under one key.
    auto sharedStarts = [](std::vector<Voice> vs) {
        for (Voice& v : vs)
            if (v.notes.size() > 1) v.notes[1].start = v.notes[0].start;
        return vs;
    };
    const auto mel = melody({72, 74, 76, 72, 67, 69, 71, 72});
    // The lines contain crossings, wide leaps and notes on the wrong side on purpose, so that the
    // sweeps have work to do and change pitches the index was built from.
    const auto base = voices({{60, 62, 76, 60, 55, 70, 59, 48}, {55, 57, 60, 79, 52, 53, 55, 43},
                              {48, 50, 52, 48, 62, 45, 47, 60}});
    struct Case {
        std::vector<Voice> in;
        Side side;
        std::optional<double> above;
    };
    const std::vector<Case> cases{
        {base, Side::Below, {}},          {base, Side::Above, {}},          {base, Side::Both, 1.0},
        {shuffled(base), Side::Below, {}}, {shuffled(base), Side::Both, 2.0}, {sharedStarts(base), Side::Below, {}},
        {sharedStarts(shuffled(base)), Side::Above, {}},
    };
    RepairSettings settings;
    settings.styleProfile = profile_with(false);
    RepairMoveRules rules;
    // Matches the profile above, which forbids parallels. The chord table is left unset, as the
    // settings name no chord context.
    rules.forbidParallels = true;
    for (const Case& c : cases) {
        settings.aboveVoiceCount = c.above;
        // Each call starts from the voices alone, so nothing is carried over from an earlier call.
        // That makes this loop the reference for the driver's kept index.
        auto sideFix = [&](const std::vector<Voice>& v) {
            return repair_side_and_register(mel, v, c.side, c.above, kCMajor, 96.0);
        };
        std::vector<Voice> v = apply_drop_voicing(c.in, "close");
        // The counts before the first sweep are the baseline. If both are zero the loop is not
        // entered at all.
        std::uint64_t c0 = count_onset_crossings(v), p0 = count_onset_parallel_perfects(v, mel);
        // At most five sweeps run, because a fix for one fault can bring back another and the loop
        // need not reach zero.
        for (int iteration = 0; iteration < 5 && (c0 != 0 || p0 != 0); ++iteration) {
            v = repair_pair_spacing(sideFix(v), {});
            // The side repair runs before and after the parallel repair, since a replacement pitch
            // can upset the side or order of a voice. The order of the passes is part of the
            // comparison: swapping two of them can change the pitches.
            v = sideFix(repair_parallel_perfects(mel, sideFix(v), kCMajor, c.side, {}, 96.0, rules));
            v = sideFix(repair_leap_recovery(v, kCMajor, mel, {}, 96.0, rules));
            v = sideFix(repair_pair_spacing(repair_parallel_perfects(mel, v, kCMajor, c.side, {}, 96.0, rules), {}));
            const std::uint64_t c1 = count_onset_crossings(v), p1 = count_onset_parallel_perfects(v, mel);
            // Stops when both counts are zero or when neither has fallen. If crossings go from 3
            // to 2 while parallels rise from 1 to 4, one count improved and another sweep follows.
            if ((c1 == 0 && p1 == 0) || (!(c1 < c0) && !(p1 < p0))) break;
            c0 = c1;
            p0 = p1;
        }
        EXPECT_EQ(pitches(post_generation_repair(mel, c.in, c.side, settings, kCMajor)), pitches(v));
    }
}

// The foreign tone 62 moves to 60 when the context is enabled.
TEST(RepairDriver, ChordPassesRunOnlyWithAnEnabledContext) {
    RepairSettings settings;
    settings.chordContext = chords({{0, "I"}});
    EXPECT_EQ(pitches(post_generation_repair({}, voices({{62}}), Side::Other, settings, {})), (Lines{{60}}));
    // Disabling the context gives the same result as having none, although the chord list is still
    // filled.
    settings.chordContext->enabled = false;
    EXPECT_EQ(pitches(post_generation_repair({}, voices({{62}}), Side::Other, settings, {})), (Lines{{62}}));
}

}  // namespace
}  // namespace cantor::engine

namespace cantor::engine {
namespace {

// A ceiling that is infinite or NaN raises an EngineInvariantError rather than being clamped or
// ignored. It holds for the driver and for a pass called directly.
TEST(RepairDriver, NonFiniteCeilingEndsTheRequest) {
    RepairSettings settings;
    // No closing context is set, so this lone voice has no smoothing stage to reach, and the
    // driver still rejects the value.
    settings.pitchCeiling = std::numeric_limits<double>::infinity();
    EXPECT_THROW(post_generation_repair({}, voices({{60, 75}}), Side::Below, settings, {}), EngineInvariantError);
    EXPECT_THROW(smooth_wide_leaps({}, voices({{60, 75}}), Side::Below, std::nan("")), EngineInvariantError);
}

}  // namespace
}  // namespace cantor::engine

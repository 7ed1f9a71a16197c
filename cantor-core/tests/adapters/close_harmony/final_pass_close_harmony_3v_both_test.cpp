/*
 * Checks the re-voicing of three-voice stacks, one voice over the melody and two under it, from
 * the single cost terms up to the whole pass. The first tests pin worked sums for voicing, motion
 * and slot costs and the candidate lists built from them. Later ones run the full pass through an
 * adapter context, or build a CloseBothPass and call one phase at a time on small voices, so that
 * a change can be traced to its phase. The last tests draw many slots and compare the split and
 * bounded forms of the cost with the plain ones. Stacks are written top, middle, lowest
 * throughout.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_both_final_pass_parts.hpp"
#include "engine/adapters/close_harmony/final_pass_close_harmony_3v_both.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/stack_slot_cases.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;
const List kC{0, 4, 7};
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both floors at 0 keep low pitches free of floor costs in the worked sums, except where the
// melody is low enough for the table floors to take over.
CloseBothScoring open_scoring() {
    CloseBothScoring s;
    s.other_voice_floor = 0.0;
    s.last_voice_floor = 0.0;
    return s;
}

// Lays the pitches end to end: note i starts at step * i and lasts one step. Each position gets
// its own id, so a test can tell whether a pass kept the note or replaced it.
Voice voice_of(const List& pitches, double step = 1.0) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        v.notes.push_back(Note{pitches[i], step * static_cast<double>(i), step, 0.8, "n" + std::to_string(i)});
    return v;
}

std::vector<Note> melody_of(const List& pitches, double step = 1.0) { return voice_of(pitches, step).notes; }

// A single numeral from time 0 with no pitch classes of its own. With the tonic 0 used in these
// tests it reads as C, E, G, and as no later record follows, it holds for all slots.
std::vector<SlotRecord> c_major_everywhere() { return {SlotRecord{0.0, "I", {}}}; }

// Pins whole sums, so a change to any term that enters them shows up here. The same stack fills
// both voicing arguments, so no difference between the two enters the sums. The last three rows
// each break the strict order top > melody > middle > lowest by one equality, and that makes the
// cost infinite, not just high.
TEST(CloseBothVoicingCost, WorkedSumsAndOrderGate) {
    const CloseBothScoring s = open_scoring();
    struct Case {
        const char* name;
        CloseVoicing v;
        std::optional<double> root;
        double start;
        double expected;
    };
    const std::vector<Case> cases = {
        {"spread stack, no root", {64, 56, 51}, std::nullopt, 0.0, -72.0},
        {"crowded low pair", {64, 55, 52}, std::nullopt, 0.0, 1452.0},
        {"melody doubled below, root on the beat, third missing", {67, 55, 48}, 0.0, 0.0, 2028.0},
        {"top at the melody", {60, 55, 48}, std::nullopt, 0.0, kInf},
        {"middle at the melody", {64, 60, 48}, std::nullopt, 0.0, kInf},
        {"middle on the lowest", {64, 55, 55}, std::nullopt, 0.0, kInf},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(close_both_voicing_cost(s, c.v, c.v, 60, kC, c.root, c.start), c.expected) << c.name;
    // The tightest stack around 60 still has a finite cost: crowding is punished but not barred.
    EXPECT_TRUE(std::isfinite(close_both_voicing_cost(s, {61, 59, 58}, {61, 59, 58}, 60, kC, std::nullopt, 0)));
}

TEST(CloseBothVoicingCost, ChordScaleFloorsAndBeat) {
    const CloseBothScoring s = open_scoring();
    const CloseVoicing v{64, 56, 51};
    const double with_chord = close_both_voicing_cost(s, v, v, 60, kC, std::nullopt, 0);
    const double no_chord = close_both_voicing_cost(s, v, v, 60, {}, std::nullopt, 0);
    EXPECT_DOUBLE_EQ(no_chord - with_chord, 42.0);  // only the top voice was a chord tone

    CloseBothScoring scaled = s;
    scaled.scale_known = true;
    scaled.scale_pitch_classes = {0, 2, 4, 5, 7, 9, 11};
    // 56 and 51 have classes 8 and 3, both off the C major scale, while 64 is on it; the two
    // strays make up the 3200.
    EXPECT_DOUBLE_EQ(close_both_voicing_cost(scaled, v, v, 60, kC, std::nullopt, 0) - with_chord, 3200.0);

    // A melody at 57 takes the table floors (37, 28); at 58 the context's (0 here).
    const CloseVoicing low{61, 36, 27};
    // The second stack, its melody and its chord set are the first ones moved up a semitone, so
    // intervals and chord membership are equal and the floors alone differ. At 57 the middle voice
    // (36 under 37) and the lowest (27 under 28) each fall one short, which gives the 2000.
    const double at57 = close_both_voicing_cost(s, low, low, 57, {1, 4, 9}, std::nullopt, 0);
    const CloseVoicing low58{62, 37, 28};
    const double at58 = close_both_voicing_cost(s, low58, low58, 58, {2, 5, 10}, std::nullopt, 0);
    EXPECT_NEAR(at57 - at58, 2000.0, 1e-9);

    // The root in the lowest voice earns more on beats 0 and 2 of the bar.
    const CloseVoicing rooted{64, 55, 48};
    const double on2 = close_both_voicing_cost(s, rooted, rooted, 60, {0, 4, 7, 10}, 0.0, 2.0);
    // 2.5 lies inside the strong beat but not on it, and loses the same 16 as beat 1.
    for (double start : {1.0, 2.5})
        EXPECT_DOUBLE_EQ(close_both_voicing_cost(s, rooted, rooted, 60, {0, 4, 7, 10}, 0.0, start) - on2, 16.0);
}

TEST(CloseBothMotion, LeapCostsAndTransitions) {
    const MotionLimits limits = close_both_motion_limits();
    // The cost does not rise steadily. It is nothing up to 9.5, grows by 22 from 10 to 11, jumps
    // to 940 at the octave and drops to 916 at 13; from there to 24 it gains 56 a semitone on
    // average (916 + 11 * 56 = 1532). An infinite distance costs 0, so it cannot turn a sum
    // infinite.
    const std::vector<std::pair<double, double>> leaps = {{0, 0},     {9.5, 0},     {10, 142}, {11, 164},
                                                          {12, 940},  {13, 916},    {24, 1532}, {kInf, 0}};
    for (const auto& [d, cost] : leaps) EXPECT_DOUBLE_EQ(leap_cost(d, limits), cost) << d;

    const CloseVoicing a{64, 55, 48}, up{76, 67, 60}, moved{67, 53, 45};
    // Standing still earns 18, so a transition cost can be negative and must not be taken as a
    // distance.
    EXPECT_DOUBLE_EQ(close_both_transition_cost(a, a, limits), -18.0);
    // Here all three voices move up by exactly 12, the dearest small leap in the table above.
    EXPECT_NEAR(close_both_transition_cost(a, up, limits), 4278.48, 1e-9);
    EXPECT_DOUBLE_EQ(close_both_transition_cost(a, moved, limits), close_both_transition_cost(moved, a, limits));
}

TEST(CloseBothSlotCost, ReachPenaltiesAddToTheVoicingCost) {
    const CloseBothScoring s = open_scoring();
    const CloseVoicing v{84, 36, 31};  // 24 above, 24 and 29 below
    const double base = close_both_voicing_cost(s, v, v, 60, kC, std::nullopt, 0);
    // The three parts are 44, 36 and 36, so 116 on top of the voicing cost.
    EXPECT_DOUBLE_EQ(close_both_slot_cost(v, v, 60, kC, std::nullopt, 0, s) - base, 2 * 22.0 + 2 * 18.0 + 3 * 12.0);
    // A top voice on the melody stays infinite: the added penalties must not hide the order rule.
    EXPECT_EQ(close_both_slot_cost({60, 50, 40}, {60, 50, 40}, 60, kC, std::nullopt, 0, s), kInf);
}

// Compares the short and the wide candidate list of each voice. Both must keep to the voice's side
// of the melody and under the ceiling, and the wide one must offer more, though its cap is 18 for
// the lowest voice and 20 for the other two.
TEST(CloseBothCandidates, SideWindowOrderAndLength) {
    CloseBothScoring s = open_scoring();
    s.above_pitch_limit = 84;
    s.general_pitch_limit = 84;
    s.other_voice_floor = 40;
    s.last_voice_floor = 28;
    for (std::size_t k = 0; k < 3; ++k) {
        const double p = k == 0 ? 64 : (k == 1 ? 55 : 48);
        const List close = close_voice_candidates(k, p, 60, kC, 0.0, s);
        const List wide = wide_voice_candidates(k, p, 60, kC, 0.0, s);
        ASSERT_FALSE(close.empty());
        EXPECT_LE(close.size(), 16u);
        EXPECT_LE(wide.size(), k == 2 ? 18u : 20u);
        EXPECT_GT(wide.size(), close.size());
        // The pitch the voice already has must lead the close list, so that an equal choice later
        // on favours no change.
        EXPECT_EQ(close.front(), p) << "the current chord tone at its interval ranks first";
        for (const List* list : {&close, &wide}) {
            for (double x : *list) {
                EXPECT_TRUE(k == 0 ? x > 60 : x < 60) << k << " " << x;
                EXPECT_LE(x, 84);
            }
        }
    }
    // A window that admits nothing on the voice's side gives nothing.
    s.above_pitch_limit = 60;
    EXPECT_TRUE(close_voice_candidates(0, 64, 60, kC, std::nullopt, s).empty());
    EXPECT_TRUE(wide_voice_candidates(0, 64, 60, kC, std::nullopt, s).empty());
    // With a scale, off-scale pitches are gone.
    CloseBothScoring scaled = open_scoring();
    scaled.above_pitch_limit = scaled.general_pitch_limit = 96;
    scaled.scale_known = true;
    scaled.scale_pitch_classes = {0, 2, 4, 5, 7, 9, 11};
    // The voice itself stands on 54, class 6, which is off the scale, so even the current pitch
    // may not come back.
    for (double x : wide_voice_candidates(1, 54, 60, kC, 0.0, scaled)) {
        const double q = std::fmod(x, 12.0);
        EXPECT_TRUE(q != 1 && q != 3 && q != 6 && q != 8 && q != 10) << x;
    }
}

// The pass reads the context the chain's F11 row gives it.
AdapterContext pass_context(const std::vector<Note>& melody, const std::vector<SlotRecord>& records,
                            const AdapterBounds& bounds, const std::vector<double>* scale) {
    // The context holds the addresses of the melody, the scale and the bounds, so the caller's
    // objects must outlive it. A null scale means that none is given.
    AdapterContext c;
    c.melody = &melody;
    c.records = records;
    c.tonic = 0.0;
    c.scale = scale;
    c.bounds = &bounds;
    c.lower = 28.0;
    c.params = CloseHarmony3vBothFinalParams{.other_voice_floor = 40.0, .upper_ceiling = 96.0};
    return c;
}

AdapterBounds wide_bounds() {
    AdapterBounds b;
    b.above_ceiling = 88.0;
    b.below_ceiling = 84.0;
    return b;
}

// Runs the whole pass over four slots of which one breaks the rules, and checks both halves of its
// duty: the bad slot is mended and the first clean one keeps its upper two pitches.
TEST(CloseBothFinalPass, ClashingSlotsAreRevoicedCleanOnesKept) {
    const std::vector<Note> melody = melody_of({60, 64, 67, 64});
    const std::vector<SlotRecord> records = c_major_everywhere();
    const AdapterBounds bounds = wide_bounds();
    const AdapterContext c = pass_context(melody, records, bounds, nullptr);
    // Slot 0 clean (E, G, C under C); slot 1 has the top voice on the melody and the middle a
    // semitone under it; slots 2 and 3 are clean.
    std::vector<Voice> voices = {voice_of({64, 64, 72, 67}), voice_of({55, 63, 64, 60}), voice_of({48, 48, 55, 55})};
    const std::vector<Voice> before = voices;
    final_pass_close_harmony_3v_both(voices, 3, c);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);
    EXPECT_EQ(voices[1].notes[0].pitch, 55);
    const double m = 64, top = voices[0].notes[1].pitch, mid = voices[1].notes[1].pitch, low = voices[2].notes[1].pitch;
    EXPECT_TRUE(top > m && m > mid && mid > low) << top << " " << mid << " " << low;
    // The mended stack may use any chord tones that fit, so the test states rules instead of fixed
    // pitches: each voice on C, E or G, and none a semitone from the melody in any octave.
    for (double p : {top, mid, low}) {
        const double q = std::fmod(p, 12.0);
        EXPECT_TRUE(q == 0 || q == 4 || q == 7) << p;
        EXPECT_NE(std::fmod(std::fabs(p - m), 12.0), 1.0) << p;
        EXPECT_NE(std::fmod(std::fabs(p - m), 12.0), 11.0) << p;
    }
    // A re-voicing may change pitches alone; timing, loudness and ids must come through for all
    // notes, moved or not.
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Note& a = voices[v].notes[i];
            const Note& b = before[v].notes[i];
            EXPECT_TRUE(a.start == b.start && a.duration == b.duration && a.velocity == b.velocity && a.id == b.id);
        }
    }
}

// The lowest voice has one note, so slot 0 is the one complete stack. The others hold the same
// clash, with the top on the melody, and must stay as they are because there is no third voice to
// place.
TEST(CloseBothFinalPass, ShortVoiceLimitsTheSlotsAndNoChordIsLeftAlone) {
    const std::vector<Note> melody = melody_of({60});  // later slots take the nearest melody note
    const AdapterBounds bounds = wide_bounds();
    std::vector<Voice> voices = {voice_of({60, 60, 60}), voice_of({59, 59, 59}), voice_of({58})};
    const std::vector<SlotRecord> records = c_major_everywhere();
    final_pass_close_harmony_3v_both(voices, 3, pass_context(melody, records, bounds, nullptr));
    EXPECT_NE(voices[0].notes[0].pitch, 60);
    EXPECT_EQ(voices[0].notes[1].pitch, 60);
    EXPECT_EQ(voices[1].notes[2].pitch, 59);

    // No chord at the slot: no phase touches it.
    const std::vector<SlotRecord> unreadable;
    // This stack clashes just as the first did, so it shows that the absent chord, not a clean
    // slot, is what keeps the pass away.
    std::vector<Voice> kept = {voice_of({60}), voice_of({59}), voice_of({58})};
    final_pass_close_harmony_3v_both(kept, 3, pass_context(melody, unreadable, bounds, nullptr));
    EXPECT_EQ(kept[0].notes[0].pitch, 60);
    EXPECT_EQ(kept[2].notes[0].pitch, 58);
}

// A null scale and a pointer to an empty one must give the same answer. If the empty list were
// taken as a real scale, all pitches would count as off it and the costs would change.
TEST(CloseBothFinalPass, AnEmptyScaleIsNoScale) {
    const std::vector<Note> melody = melody_of({61, 66, 68, 61});
    const std::vector<SlotRecord> records = {SlotRecord{0.0, "I", {}}, SlotRecord{2.0, "IV", {}}};
    const AdapterBounds bounds = wide_bounds();
    const std::vector<double> empty;
    std::vector<Voice> a = {voice_of({61, 61, 61, 61}), voice_of({60, 60, 60, 60}), voice_of({59, 59, 59, 59})};
    std::vector<Voice> b = a;
    final_pass_close_harmony_3v_both(a, 3, pass_context(melody, records, bounds, nullptr));
    final_pass_close_harmony_3v_both(b, 3, pass_context(melody, records, bounds, &empty));
    EXPECT_EQ(a, b);
    // Shows that the pass did move notes, so the equality above does not compare two untouched
    // inputs.
    EXPECT_NE(a[0].notes[0].pitch, 61);
}

TEST(CloseBothFinalPass, SequencePhaseSmoothsOctaveLeapsOnlyWhenThereAreSome) {
    const std::vector<Note> melody = melody_of({67, 67, 67, 67});
    const std::vector<SlotRecord> records = c_major_everywhere();
    CloseBothScoring s = open_scoring();
    s.above_pitch_limit = s.general_pitch_limit = 96;
    s.other_voice_floor = 40;
    s.last_voice_floor = 28;
    // Building the pass directly lets the test run this one phase without the others changing the
    // voices first.
    const CloseBothPass pass(melody, records, 0.0, s);

    // Clean stacks with no leap: nothing to optimise.
    std::vector<Voice> still = {voice_of({72, 72, 72, 72}), voice_of({64, 64, 64, 64}), voice_of({55, 55, 55, 55})};
    const std::vector<Voice> still_before = still;
    pass.sequence_optimisation(still);
    EXPECT_EQ(still, still_before);

    // The lower pair drops an octave for one slot and comes back: the line is evened out.
    std::vector<Voice> leaping = {voice_of({72, 72, 72, 72}), voice_of({64, 52, 64, 64}), voice_of({55, 43, 55, 55})};
    pass.sequence_optimisation(leaping);
    for (std::size_t i = 1; i < 4; ++i) {
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_LT(std::fabs(leaping[k].notes[i].pitch - leaping[k].notes[i - 1].pitch), 12.0) << i << " " << k;
    }
}

// Each slot gets the positions of its voicings, counted from 0 and held as doubles: one voicing
// gives {0}, three give {0, 1, 2}. No slots give no lists.
TEST(CloseBothSequence, CandidateIndexLists) {
    std::vector<CloseSequenceSlot> slots(2);
    slots[0].voicings = {{64, 55, 48}};
    slots[1].voicings = {{64, 55, 48}, {67, 55, 48}, {72, 64, 55}};
    EXPECT_EQ(candidate_index_lists(slots), (std::vector<List>{{0}, {0, 1, 2}}));
    EXPECT_TRUE(candidate_index_lists({}).empty());
}

// Pins order as well as content, and that a pitch already in the list is not added again.
TEST(CloseBothLeapRepairs, AppendedCandidateLists) {
    List anchors{60};
    // Each of the two pitches brings itself, its octaves and its fifths down and up. From 60 come
    // 48, 72, 53 and 67; from 55 come 55, 43 and 62, as 67 and 48 are already there.
    add_anchor_candidates(anchors, 60, 55);
    EXPECT_EQ(anchors, (List{60, 48, 72, 53, 67, 55, 43, 62}));
    List steps;
    // 60 brings all pitches within five semitones, then the fifths and octaves, in rising order
    // after itself. 62 adds just what is new: 50, 66, 69 and 74.
    add_step_candidates(steps, 60, 62);
    EXPECT_EQ(steps, (List{60, 48, 53, 55, 56, 57, 58, 59, 61, 62, 63, 64, 65, 67, 72, 50, 66, 69, 74}));
    List previous{48};
    // 48 is the lower octave of 60 and already present, so 60 and 72 are what is added.
    previous_pitch_candidates(previous, 60);
    EXPECT_EQ(previous, (List{48, 60, 72}));
}

// Shared set-up for the single phases. Each test fills in the melody before it builds a pass, and
// builds a new pass after changing it; the older pass is not used again.
struct LeapFixture {
    std::vector<Note> melody;
    std::vector<SlotRecord> records = c_major_everywhere();
    CloseBothScoring scoring = [] {
        CloseBothScoring s;
        s.above_pitch_limit = s.general_pitch_limit = 96;
        s.other_voice_floor = 40;
        s.last_voice_floor = 28;
        return s;
    }();
};

// Counts the voices that move 12 or more from slot i - 1 to slot i, so i must be at least 1 and
// three voices must be there. A from_voice of 1 leaves out the top voice.
int leaps_into(const std::vector<Voice>& v, std::size_t i, std::size_t from_voice = 0) {
    int n = 0;
    for (std::size_t k = from_voice; k < 3; ++k) n += std::fabs(v[k].notes[i].pitch - v[k].notes[i - 1].pitch) >= 12;
    return n;
}

TEST(CloseBothLeapRepairs, OctaveLeapRepairNeedsAJumpingMelodyOrAFarLeap) {
    LeapFixture f;
    f.melody = melody_of({60, 62});
    const CloseBothPass stepwise(f.melody, f.records, 0.0, f.scoring);
    // Two voices leap an octave while the melody steps: left alone.
    std::vector<Voice> two = {voice_of({64, 76}), voice_of({55, 55}), voice_of({48, 36})};
    const std::vector<Voice> two_before = two;
    stepwise.octave_leap_repair(two);
    EXPECT_EQ(two, two_before);

    f.melody = melody_of({60, 72});
    const CloseBothPass jumping(f.melody, f.records, 0.0, f.scoring);
    // A top-voice octave alone needs 13 or more.
    std::vector<Voice> octave = {voice_of({64, 76}), voice_of({55, 67}), voice_of({48, 60})};
    // With these two pitches the lower voices move by 9 and 7, so the top voice's 12 is the only
    // leap left.
    octave[1].notes[1].pitch = 64;
    octave[2].notes[1].pitch = 55;
    const std::vector<Voice> octave_before = octave;
    jumping.octave_leap_repair(octave);
    EXPECT_EQ(octave, octave_before);
    // All three voices leap with the melody: the slot comes back with fewer leaps; slot 0 stays.
    std::vector<Voice> all = {voice_of({64, 79}), voice_of({55, 67}), voice_of({48, 60})};
    jumping.octave_leap_repair(all);
    EXPECT_EQ(all[0].notes[0].pitch, 64);
    EXPECT_LT(leaps_into(all, 1), 3);
    EXPECT_TRUE(all[0].notes[1].pitch > 72 && 72 > all[1].notes[1].pitch &&
                all[1].notes[1].pitch > all[2].notes[1].pitch);
}

TEST(CloseBothLeapRepairs, LowerVoiceLeapRepairRevoicesTheSlotBefore) {
    LeapFixture f;
    f.melody = melody_of({67, 67, 67});
    const CloseBothPass pass(f.melody, f.records, 0.0, f.scoring);
    // The lowest voice moves by 3 each time, far from an octave, so there is nothing to mend.
    std::vector<Voice> still = {voice_of({72, 72, 72}), voice_of({64, 64, 64}), voice_of({55, 52, 55})};
    const std::vector<Voice> still_before = still;
    pass.lower_voice_leap_repair(still);
    EXPECT_EQ(still, still_before);

    // Only the lowest voice leaps into slot 1: slot 0's lowest voice moves toward it, its middle
    // voice and every top voice stay.
    std::vector<Voice> one = {voice_of({72, 72}), voice_of({64, 64}), voice_of({43, 55})};
    pass.lower_voice_leap_repair(one);
    EXPECT_EQ(one[1].notes[0].pitch, 64);
    EXPECT_EQ(one[0].notes[0].pitch, 72);
    // Slot 1 keeps its 55, so the lowest voice of slot 0 must have come to less than an octave
    // from it, strictly between 43 and 67.
    EXPECT_EQ(leaps_into(one, 1, 1), 0);
    EXPECT_EQ(one[2].notes[1].pitch, 55);
}

TEST(CloseBothLeapRepairs, WideLowerPairJumpsBrokenOnlyPastTheirThresholds) {
    LeapFixture f;
    f.melody = melody_of({79, 63});  // a jump of 16
    const CloseBothPass pass(f.melody, f.records, 0.0, f.scoring);
    std::vector<Voice> wide = {voice_of({84, 67}), voice_of({76, 55}), voice_of({67, 43})};  // 21 and 24
    pass.lower_pair_wide_leap_repair(wide);
    // The repair has to break up the joint jump, not remove both leaps: one of the two lower
    // voices may still leap.
    EXPECT_LE(leaps_into(wide, 1, 1), 1);
    EXPECT_EQ(wide[0].notes[1].pitch, 67);
    EXPECT_TRUE(wide[1].notes[1].pitch < 63 && wide[2].notes[1].pitch < wide[1].notes[1].pitch);

    std::vector<Voice> short_of = {voice_of({84, 67}), voice_of({76, 57}), voice_of({67, 43})};  // 19 and 24
    const std::vector<Voice> short_before = short_of;
    pass.lower_pair_wide_leap_repair(short_of);
    EXPECT_EQ(short_of, short_before);

    f.melody = melody_of({79, 64});  // a jump of 15
    const CloseBothPass small_jump(f.melody, f.records, 0.0, f.scoring);
    // The lower voices fall by 20 and 24, but the melody's jump is one short of the 16 that let
    // the repair act above.
    std::vector<Voice> calm = {voice_of({84, 67}), voice_of({76, 56}), voice_of({67, 43})};
    const std::vector<Voice> calm_before = calm;
    small_jump.lower_pair_wide_leap_repair(calm);
    EXPECT_EQ(calm, calm_before);
}

// Pins single values of the later phases' costs. In the lift helper c is the candidate for a top
// voice now at 64, over a melody at 60 and a middle voice at 55.
TEST(CloseBothLateCosts, TopLiftAndLowerPairWorkedValues) {
    CloseBothScoring s = open_scoring();
    s.above_pitch_limit = 84;
    const MotionLimits limits = close_both_motion_limits();
    const auto lift = [&](double c, double t, std::optional<double> prev = std::nullopt) {
        return top_voice_lift_cost(c, 64, 60, 55, kC, t, prev, std::nullopt, s, limits);
    };
    EXPECT_DOUBLE_EQ(lift(64, 1), 0.0);
    // Three semitones from the current pitch, which fits 1.1 for each.
    EXPECT_DOUBLE_EQ(lift(67, 1), 3.3);
    // 66 is no chord tone and a tritone over the melody, which outweighs the shorter move.
    EXPECT_DOUBLE_EQ(lift(66, 1), 1854.2);
    // The chord tone earns 12 on beat 2, but nothing at 1 or 1.5.
    EXPECT_DOUBLE_EQ(lift(64, 2), -12.0);
    EXPECT_DOUBLE_EQ(lift(64, 1.5), 0.0);
    EXPECT_EQ(lift(60, 1), kInf);
    // From 52 to 64 is 12 semitones: 12 * 1.1 = 13.2 for the distance and 940 for the octave leap,
    // both weighted by 0.62.
    EXPECT_NEAR(lift(64, 1, 52.0) - lift(64, 1), 0.62 * (13.2 + 940.0), 1e-9);
    s.above_pitch_limit = 79;
    // 81 is two semitones over the limit of 79; the same call without that limit is the base for
    // the 400.
    EXPECT_NEAR(top_voice_lift_cost(81, 81, 72, 64, {0, 4, 9}, 1, std::nullopt, std::nullopt, s, limits) -
                    top_voice_lift_cost(81, 81, 72, 64, {0, 4, 9}, 1, std::nullopt, std::nullopt, open_scoring(), limits),
                400.0, 1e-9);

    const CloseBothScoring o = open_scoring();
    LowerPairSlot slot{64, 60, 67, 72, &kC, 0.0, 0.0, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(lower_pair_spacing_cost(64, 60, slot, o, limits), -24.0);
    EXPECT_DOUBLE_EQ(lower_pair_clash_cost(64, 60, slot, o, limits), -9.0);
    // The lowest voice at 67 would cross the middle one at 64, which is barred.
    EXPECT_EQ(lower_pair_spacing_cost(64, 67, slot, o, limits), kInf);
    slot.start = 1.0;
    EXPECT_DOUBLE_EQ(lower_pair_spacing_cost(64, 60, slot, o, limits), -12.0);
    // A semitone between the lower voices: the harsh and the close term, not the low crowding one.
    slot.middle = 61;
    const double semitone = lower_pair_spacing_cost(61, 60, slot, o, limits);
    slot.middle = 64;
    EXPECT_GT(semitone, 2780.0);
}

// Tests three phases on single-slot voices, where no neighbour can affect the choice.
TEST(CloseBothLatePhases, NudgeLiftAndTriadLift) {
    LeapFixture f;
    f.melody = melody_of({60});
    const CloseBothPass pass(f.melody, f.records, 0.0, f.scoring);
    struct Case {
        const char* name;
        CloseVoicing before;
        CloseVoicing after;
    };
    // In the second row 62 would stand 13 over the lowest voice at 49, so the nudge goes on to 63,
    // which is 14 over it.
    const std::vector<Case> nudges = {
        {"a top voice a semitone over the melody moves up a tone", {61, 55, 48}, {62, 55, 48}},
        {"and a step further when the tone would rub a ninth against the lowest", {61, 55, 49}, {63, 55, 49}},
        {"two octaves and a semitone is no clash", {64, 55, 31}, {64, 55, 31}},
    };
    for (const Case& c : nudges) {
        std::vector<Voice> v = {voice_of({c.before[0]}), voice_of({c.before[1]}), voice_of({c.before[2]})};
        pass.semitone_clash_nudge(v);
        EXPECT_EQ((CloseVoicing{v[0].notes[0].pitch, v[1].notes[0].pitch, v[2].notes[0].pitch}), c.after) << c.name;
    }

    // The top voice on the melody is lifted to a clean chord tone above it.
    std::vector<Voice> under = {voice_of({60}), voice_of({55}), voice_of({48})};
    pass.top_voice_lift(under);
    const double top = under[0].notes[0].pitch;
    EXPECT_GT(top, 62.0);
    // Class 0 is a chord tone too, but it would double the melody's C, so E and G are the answers
    // accepted.
    EXPECT_TRUE(std::fmod(top, 12.0) == 4 || std::fmod(top, 12.0) == 7) << top;

    // Under a low melody the crowded pair rises onto the triad.
    std::vector<Voice> low = {voice_of({64}), voice_of({45}), voice_of({40})};
    pass.low_melody_triad_lift(low);
    EXPECT_EQ(low[1].notes[0].pitch, 55);
    EXPECT_EQ(low[2].notes[0].pitch, 48);
    // One semitone higher the melody no longer counts as low, and the same crowded pair stays.
    f.melody = melody_of({61});
    const CloseBothPass high(f.melody, f.records, 0.0, f.scoring);
    std::vector<Voice> kept = {voice_of({64}), voice_of({45}), voice_of({40})};
    high.low_melody_triad_lift(kept);
    EXPECT_EQ(kept[1].notes[0].pitch, 45);
    // A label the engine does not know names no triad.
    const std::vector<SlotRecord> unknown = {SlotRecord{0.0, "X9", {0, 4, 7}}};
    // The melody is back at 60, where the lift acted, so the label is the one thing that can stop
    // it. The record's pitch classes do form a triad, yet they are not enough.
    f.melody = melody_of({60});
    const CloseBothPass unread(f.melody, unknown, 0.0, f.scoring);
    std::vector<Voice> same = {voice_of({64}), voice_of({45}), voice_of({40})};
    unread.low_melody_triad_lift(same);
    EXPECT_EQ(same[1].notes[0].pitch, 45);
}

TEST(CloseBothLatePhases, LowerPairRepairsRemoveHarshIntervals) {
    LeapFixture f;
    f.melody = melody_of({67});
    const CloseBothPass pass(f.melody, f.records, 0.0, f.scoring);
    // Middle and lowest a semitone apart.
    std::vector<Voice> rub = {voice_of({72}), voice_of({61}), voice_of({60})};
    pass.lower_pair_spacing_repair(rub);
    const double g = rub[1].notes[0].pitch - rub[2].notes[0].pitch;
    EXPECT_GT(g, 0.0);
    // The gap is folded by octaves, so a ninth or a tritone plus an octave fails as well.
    EXPECT_FALSE(std::fmod(g, 12.0) == 1 || std::fmod(g, 12.0) == 6 || std::fmod(g, 12.0) == 11) << g;
    EXPECT_EQ(rub[0].notes[0].pitch, 72);

    // The middle voice a tritone under the melody.
    std::vector<Voice> tritone = {voice_of({72}), voice_of({61}), voice_of({55})};
    pass.lower_pair_melody_clash_repair(tritone);
    // Both lower voices are checked, since moving the middle one must not leave the lowest in a
    // harsh interval with the melody.
    for (std::size_t k = 1; k < 3; ++k) {
        const double d = std::fmod(67 - tritone[k].notes[0].pitch, 12.0);
        EXPECT_FALSE(d == 1 || d == 6 || d == 11) << tritone[k].notes[0].pitch;
    }
}

}  // namespace

namespace {

using cantor::engine::testing::Draw;
using cantor::engine::testing::stack_slot_cases;
using cantor::engine::testing::StackSlotCase;

// Builds the limits for a drawn slot. The scale counts as known just when the case brings one, so
// both branches of the scale cost can come up.
CloseBothScoring drawn_scoring(const StackSlotCase& c) {
    CloseBothScoring s;
    s.other_voice_floor = 40.0;
    s.last_voice_floor = 36.0;
    s.above_pitch_limit = 96.0;
    s.general_pitch_limit = 84.0;
    if (c.scale) {
        s.scale_known = true;
        s.scale_pitch_classes = *c.scale;
    }
    return s;
}

// The cost split into one part per voice, one per neighbouring pair and a rest must add up to the
// full slot cost. The fixed seed picks the same stacks in each run.
TEST(CloseBothRankedVoicings, PartsSumToTheSlotCost) {
    Draw d{5};
    for (const StackSlotCase& c : stack_slot_cases(200)) {
        const CloseBothScoring s = drawn_scoring(c);
        const CloseBothParts parts(s, c.current, c.melody, c.tones, c.root, c.time);
        for (int i = 0; i < 20; ++i) {
            const CloseVoicing v{c.lists[0][d.below(int(c.lists[0].size()))], c.lists[1][d.below(int(c.lists[1].size()))],
                                 c.lists[2][d.below(int(c.lists[2].size()))]};
            const double cost = close_both_slot_cost(v, c.current, c.melody, c.tones, c.root, c.time, s);
            // Barred stacks have an infinite cost, which cannot be compared within a tolerance.
            if (!std::isfinite(cost)) continue;
            const double sum = parts.voice(0, v[0]) + parts.voice(1, v[1]) + parts.voice(2, v[2]) +
                               parts.upper(v[0], v[1]) + parts.lower(v[1], v[2]) + parts.rest(v);
            // The parts are added in another order than in the full cost, so rounding may differ
            // slightly.
            EXPECT_NEAR(sum, cost, 1e-9) << c.melody << " " << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

// The last argument turns the bounding on or off. Both calls must give equal results, so a bound
// may save work but not change what is returned.
TEST(CloseBothRankedVoicings, BoundedRankingKeepsThePlainOne) {
    for (const StackSlotCase& c : stack_slot_cases(400)) {
        const CloseBothScoring s = drawn_scoring(c);
        EXPECT_EQ(close_both_ranked_voicings(c.lists, c.current, c.melody, c.tones, c.root, c.time, s, true),
                  close_both_ranked_voicings(c.lists, c.current, c.melody, c.tones, c.root, c.time, s, false))
            << c.melody;
    }
}

}  // namespace

/*
 * Checks an adapter that re-voices three voices under a melody, both through its two entry points
 * and helper by helper. Slot i is the i-th note of each voice; a Stack holds that slot's three
 * pitches, index 0 being the top and 2 the bottom. Entry tests take their input from EntryFixture,
 * helper tests from hand-built parameters and frames. Cost tests subtract two nearly equal calls
 * so that one term is left, and table tests compare a precomputed table with the plain function.
 * Slot searches are remembered between runs, so tests comparing them start by forgetting them.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// Stands for a floor or ceiling that is not a number, and in the interval key test for such a
// pitch. NaN compares unequal even to itself, so results that may be NaN are checked with
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lays the notes end to end: note i starts at step * i and lasts step. With the default step the
// index of a note equals its start beat, which the tests use to line slots up with chord starts.
Voice voice_of(const List& pitches, double step = 1.0) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], step * i, step, 0.8, std::nullopt});
    return v;
}

// Uses the same grid as voice_of, so melody note i starts together with slot i when both have the
// same step.
std::vector<Note> melody_of(const List& pitches, double step = 1.0) { return voice_of(pitches, step).notes; }

// Sets just the three register limits. The other fields keep their own defaults; a test that needs
// a scale fills allowed_set afterwards.
BelowSearchParams params(double voice_floor = 40.0, double bass_floor = 36.0, double ceiling = 84.0) {
    BelowSearchParams p;
    p.voice_floor = voice_floor;
    p.bass_floor = bass_floor;
    p.ceiling = ceiling;
    return p;
}

const List kCMajor = {0, 4, 7};

// A chain-like context for the entry: C major chord slots, the given side, style and melody.
struct EntryFixture {
    // These defaults get past the entry gates except for the melody, which starts empty. A test
    // has to fill it, or the adapter returns without touching the voices.
    std::string style = "smooth-pop-chords";
    std::string side = "below";
    std::vector<Note> melody;
    std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {0, 4, 7}}};
    AdapterBounds bounds;

    // The context points at this fixture's melody and bounds, so the fixture must outlive it and
    // stay where it is.
    AdapterContext context() {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.records = slots;
        c.bounds = &bounds;
        // The 36 here and the 40 below match the default bass and voice floors of params(), so
        // entry tests and helper tests work with the same numbers.
        c.lower = 36.0;
        c.params = SmoothPop3vBelowParams{.voice_floor = 40.0};
        return c;
    }
};

TEST(SmoothPopBelowFinalization, GatesLeaveVoicesUnchanged) {
    // The middle voice at 60 lies above the top voice at 55. A run that got past the gate would
    // have to reorder this stack, as the next test shows for the same pitches, so unchanged voices
    // prove that the gate held.
    const std::vector<Voice> input{voice_of({55, 55}), voice_of({60, 60}), voice_of({52, 52})};
    struct Case {
        const char* name;
        std::string style, side;
        // Each row spoils one condition and leaves the rest valid. The two-voice and four-voice
        // rows still hand over three voices, so it is the count argument that closes the gate.
        std::size_t count;
        bool melody, slots;
    } cases[] = {
        {"another style", "basic-triads", "below", 3, true, true},
        {"side above", "smooth-pop-chords", "above", 3, true, true},
        {"two voices", "smooth-pop-chords", "below", 2, true, true},
        {"four voices", "smooth-pop-chords", "below", 4, true, true},
        {"empty melody", "smooth-pop-chords", "below", 3, false, true},
        {"no chord slots", "smooth-pop-chords", "below", 3, true, false},
    };
    for (const Case& k : cases) {
        EntryFixture f;
        f.style = k.style;
        f.side = k.side;
        if (k.melody) f.melody = melody_of({72, 72});
        if (!k.slots) f.slots.clear();
        std::vector<Voice> voices = input;
        output_adapter_smooth_pop_3v_below_finalization(voices, k.count, f.context());
        EXPECT_EQ(voices, input) << k.name;
    }
}

TEST(SmoothPopBelowFinalization, RunsOnlyOverTheShortestVoiceAndKeepsTiming) {
    EntryFixture f;
    f.melody = melody_of({72, 74, 76});
    // The voices hold 5, 6 and 7 notes, so five slots are complete. The trailing 61, 53 and 54
    // differ from the repeated pitches, which makes a write past slot 4 visible.
    std::vector<Voice> voices{voice_of({55, 55, 55, 55, 55}), voice_of({60, 60, 60, 60, 60, 61}),
                              voice_of({52, 52, 52, 52, 52, 53, 54})};
    const std::vector<Voice> before = voices;
    output_adapter_smooth_pop_3v_below_finalization(voices, 3, f.context());
    EXPECT_EQ(voices[1].notes[5].pitch, 61.0);
    EXPECT_EQ(voices[2].notes[5].pitch, 53.0);
    EXPECT_EQ(voices[2].notes[6].pitch, 54.0);
    // Pitches may change, but start, duration and velocity must come through exactly, also in the
    // slots that were re-voiced.
    for (std::size_t v = 0; v < 3; ++v) {
        ASSERT_EQ(voices[v].notes.size(), before[v].notes.size());
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i) {
            EXPECT_EQ(voices[v].notes[i].start, before[v].notes[i].start);
            EXPECT_EQ(voices[v].notes[i].duration, before[v].notes[i].duration);
            EXPECT_EQ(voices[v].notes[i].velocity, before[v].notes[i].velocity);
        }
    }
    // Every slot ends strictly descending and below its melody note (slots 3 and 4 use the
    // melody note nearest in start).
    for (std::size_t i = 0; i < 5; ++i) {
        const Stack s = stack_at_slot(voices, i);
        const double m = i < 3 ? f.melody[i].pitch : 76.0;
        EXPECT_TRUE(m > s[0] && s[0] > s[1] && s[1] > s[2]) << "slot " << i;
    }
}

TEST(SmoothPopBelowFinalization, SlotPitchSortOrdersHighToLow) {
    std::vector<Voice> voices{voice_of({55, 40}), voice_of({60, 40}), voice_of({52, 41, 9})};
    // The slot count of 2 keeps the sort away from the bottom voice's third note, the 9. Slot 1
    // holds 40, 40 and 41, so it also shows that equal pitches are kept as duplicates rather than
    // merged.
    slot_pitch_sort(voices, 2);
    EXPECT_EQ(stack_at_slot(voices, 0), (Stack{60, 55, 52}));
    EXPECT_EQ(stack_at_slot(voices, 1), (Stack{41, 40, 40}));
    EXPECT_EQ(voices[2].notes[2].pitch, 9.0);
}

TEST(SmoothPopBelowFinalization, RegisterFloorsAndCeilingsFollowTheMelody) {
    // Floors and upper limits are listed from top to bottom voice. At 61 the floors are the
    // configured 40, 40 and 36 and the limit is melody - 1 = 60; at 47 and 50 some floors sink to
    // leave room below the melody. At 99 the limits are the melody less 7, 10 and 12, because 92,
    // 89 and 87 exceed the ceiling of 84.
    struct Case {
        double melody;
        List floors, uppers;
    } cases[] = {
        {47, {36, 31, 28}, {46, 46, 46}},
        {50, {40, 38, 33}, {49, 49, 49}},
        {61, {40, 40, 36}, {60, 60, 60}},
        {90, {40, 40, 36}, {84, 84, 84}},
        {99, {40, 40, 36}, {92, 89, 87}},
    };
    const BelowSearchParams p = params();
    for (const Case& c : cases) {
        for (std::size_t v = 0; v < 3; ++v) {
            const RegisterWindow w = voice_register_window(p, v, c.melody);
            EXPECT_EQ(w.floor, c.floors[v]) << c.melody << " voice " << v;
            EXPECT_EQ(w.upper, c.uppers[v]) << c.melody << " voice " << v;
        }
    }
    // A lower context ceiling rises to the voice limits for a high melody.
    EXPECT_EQ(voice_ceiling_for_melody(params(40, 36, 70), 0, 90), 83.0);
    // The middle and bottom voices use the offsets 10 and 12: 90 - 10 = 80 and 90 - 12 = 78, both
    // above the given ceiling of 70.
    EXPECT_EQ(voice_ceiling_for_melody(params(40, 36, 70), 1, 90), 80.0);
    EXPECT_EQ(voice_ceiling_for_melody(params(40, 36, 70), 2, 90), 78.0);
    // A melody of 50 would otherwise meet a numeric floor, yet a NaN floor comes through as NaN
    // instead of being replaced by one.
    EXPECT_TRUE(std::isnan(voice_floor_for_melody(params(kNaN), 0, 50)));
    // A NaN ceiling leaves m - 1 as the upper limit.
    EXPECT_EQ(voice_register_window(params(40, 36, kNaN), 0, 70).upper, 69.0);
}

TEST(SmoothPopBelowFinalization, SlotChordSources) {
    // Reduced to pitch classes, 62, 65, 69 and 74 give 2, 5, 9 and again 2, so the repeat drops
    // out. With no root source the first class, 2, serves as the root. Slot 1 has no pitches,
    // which makes it fall back on other sources below.
    const OptionalPitchClassLists pitches{List{62, 65, 69, 74}, List{}};
    const List roots_a{53, 55};
    const OptionalTexts qualities{std::nullopt, std::string("diminished")};
    SlotChordSources s;
    s.slot_chord_pitches = &pitches;
    auto c = slot_chord_with_root(0, 0, s);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->root, 2.0);
    EXPECT_EQ(c->pitch_classes, (List{2, 5, 9}));
    // An explicit root pitch takes precedence over the first chord pitch: 53 is class 5.
    s.slot_root_pitches = &roots_a;
    EXPECT_EQ(slot_chord_with_root(0, 0, s)->root, 5.0);
    // Slot 1 has an empty pitch list, so its chord is built from root and quality: 55 is class 7,
    // and a diminished triad on it is 7, 10 and 13, which wraps to 1.
    s.slot_qualities = &qualities;
    c = slot_chord_with_root(1, 0, s);
    EXPECT_EQ(c->root, 7.0);
    EXPECT_EQ(c->pitch_classes, (List{7, 10, 1}));

    // The lookup time of 4.005 lies after the three slots starting at 4.0 and before the one at
    // 4.02. Among the equal starts "V" comes after "IV" and wins, while the still later unreadable
    // label is passed over. Its root is 7 above the tonic 2, which gives 9.
    const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}, SlotRecord{4.0, "IV", {}},
                                        SlotRecord{4.0, "V", {}}, SlotRecord{4.02, "vi", {}},
                                        SlotRecord{4.0, "not-a-numeral", {}}};
    SlotChordSources numerals;
    numerals.chord_slots = &slots;
    numerals.tonic = 2.0;
    c = slot_chord_with_root(0, 4.005, numerals);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->root, 9.0) << "the later of equal starts, tonic D";
    // A time before the first slot yields no chord at all, not the first slot's chord.
    EXPECT_FALSE(slot_chord_with_root(0, -1.0, numerals));
}

TEST(SmoothPopBelowFinalization, StackTests) {
    // The second and fourth arguments are the bass before and after, the last two the melody. A
    // bass drop of 20 does not count here because the melody moves by 4 as well.
    EXPECT_FALSE(bass_leap_under_steady_melody(67, 60, 67, 40, 72, 76)) << "melody step of 4";
    EXPECT_TRUE(bass_leap_under_steady_melody(67, 60, 67, 53, 72, 71));
    // The bass falls by 7 just as in the call above, and the melody is steady too, but from 48 to
    // 41 this is not reported while from 60 to 53 it is. The size of the drop alone therefore does
    // not decide.
    EXPECT_FALSE(bass_leap_under_steady_melody(67, 48, 67, 41, 72, 72));
    EXPECT_TRUE(bass_leap_under_steady_melody(67, 55, 66, 43, 70, 70));
    // 59 lies 13 below the melody and clashes, as does 66 at 6 below. In the last of the three
    // calls 54 lies 18 below, a tritone plus an octave, and passes, so intervals are not simply
    // folded into one octave.
    EXPECT_TRUE(stack_clashes_with_melody({59, 40, 30}, 72));
    EXPECT_TRUE(stack_clashes_with_melody({66, 40, 30}, 72));
    EXPECT_FALSE(stack_clashes_with_melody({54, 52, 48}, 72));
    // Larger counts go first. The tie at 5 leaves 43 ahead of 41, which is also their order in the
    // input.
    std::vector<PitchCount> counts{{48, 3}, {43, 5}, {41, 5}};
    sort_pitch_counts_by_count(counts);
    EXPECT_EQ(counts[0].pitch, 43.0);
    EXPECT_EQ(counts[1].pitch, 41.0);
    EXPECT_EQ(counts[2].pitch, 48.0);
}

TEST(SmoothPopBelowFinalization, StackScoreTerms) {
    const BelowSearchParams p = params();
    const Stack s{67, 60, 52};
    // Passing the stack as its own reference removes the movement terms, which leaves a base value
    // for the differences below.
    const double standing = smooth_pop_stack_candidate_score(p, s, s, 72, kCMajor, 0.0, 1.0);
    // The reference lies one semitone lower in each voice, so the difference is one semitone of
    // movement per voice: 1.1 for the top, 1.1 for the middle and 0.9 for the bottom. The weights
    // have no exact binary form, hence the tolerance.
    const double moved = smooth_pop_stack_candidate_score(p, s, Stack{66, 59, 51}, 72, kCMajor, 0.0, 1.0);
    EXPECT_NEAR(moved - standing, 1.1 + 1.1 + 0.9, 1e-9);
    // A strong beat gives the chord-tone bottom -10.
    EXPECT_EQ(smooth_pop_stack_candidate_score(p, s, s, 72, kCMajor, 0.0, 6.0) - standing, -10.0);
    // Without a root the bass-root term is skipped: a bottom on the root loses its -45.
    EXPECT_EQ(smooth_pop_stack_candidate_score(p, Stack{67, 64, 48}, Stack{67, 64, 48}, 72, kCMajor, std::nullopt, 1.0) -
                  smooth_pop_stack_candidate_score(p, Stack{67, 64, 48}, Stack{67, 64, 48}, 72, kCMajor, 0.0, 1.0),
              45.0);
    // Empty chord: every voice pays its non-chord term, no coverage term.
    const Stack e{64, 55, 48};
    // All three pitches belong to C major and together cover it, so the second call carries
    // neither a non-chord nor a coverage penalty. Leaving the root out of both calls keeps the
    // bass-root term from blurring the difference.
    EXPECT_EQ(smooth_pop_stack_candidate_score(p, e, e, 74, {}, std::nullopt, 1.0) -
                  smooth_pop_stack_candidate_score(p, e, e, 74, {0, 4, 7}, std::nullopt, 1.0),
              220.0 + 220.0 + 120.0);
    // NaN floors switch the floor term off.
    const Stack low{31, 26, 20};
    // The melody of 45 already lowers the floors, but 31, 26 and 20 lie under even those, so each
    // voice pays 1100 until the NaN floors remove the term.
    EXPECT_EQ(smooth_pop_stack_candidate_score(params(kNaN, kNaN), low, low, 45, kCMajor, 0.0, 1.0) -
                  smooth_pop_stack_candidate_score(p, low, low, 45, kCMajor, 0.0, 1.0),
              -3 * 1100.0);
    // The stack key adds the close-spacing surcharges to the score.
    const Stack close{60, 59, 50};
    EXPECT_EQ(stack_candidate_key(p, close, close, 72, kCMajor, 0.0, 1.0) -
                  smooth_pop_stack_candidate_score(p, close, close, 72, kCMajor, 0.0, 1.0),
              520.0 + 160.0);
    // The top pair is one semitone apart in both stacks, which costs 520. The extra 160 appears
    // for 60/59/50, whose middle is 9 above the bottom and whose span is 10; here these are 10 and
    // 11.
    const Stack wide{61, 60, 50};
    EXPECT_EQ(stack_candidate_key(p, wide, wide, 72, kCMajor, 0.0, 1.0) -
                  smooth_pop_stack_candidate_score(p, wide, wide, 72, kCMajor, 0.0, 1.0),
              520.0);
}

// The table is built from three pitch lists and answers by index into them. Equality is exact,
// since a different order of floating-point additions could shift the last bit and change which of
// two nearly equal stacks wins.
TEST(SmoothPopBelowFinalization, ScoreTableGivesThePlainScoreOfEveryDescendingStack) {
    BelowSearchParams scaled = params(40, 36);
    scaled.allowed_set = List{0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        BelowSearchParams params;
        Stack reference;
        double melody;
        List chord;
        std::optional<double> root;
        double start;
    };
    const std::vector<Case> cases = {
        {"strong beat", params(), {67, 60, 48}, 72, kCMajor, 0.0, 0},
        {"weak beat, low melody, no floors", params(kNaN, kNaN), {52, 45, 33}, 55, {9, 0, 4}, 9.0, 1},
        {"a seventh chord in a scale, no root", scaled, {64, 57, 43}, 69, {7, 11, 2, 5}, std::nullopt, 2},
        {"off the grid", params(), {66.5, 59, 47}, 70.5, kCMajor, 0.0, 3.5},
    };
    for (const Case& c : cases) {
        // Every pitch from well under the floors to above the melody, so every term comes up.
        std::array<List, 3> lists;
        for (double p = c.melody - 40; p <= c.melody + 3; p += 1.0) {
            // The lists are shifted against each other, so the same index means a different pitch
            // in each voice and a mixed-up list would show.
            lists[0].push_back(p + 4);
            lists[1].push_back(p);
            lists[2].push_back(p - 9);
        }
        // The scoring holds pointers to the case's parameters and chord, so both must stay alive
        // while the table is built and read.
        const SlotScoring scoring{&c.params, c.reference, c.melody, &c.chord, c.root, c.start};
        const StackScoreTable table(scoring, lists);
        std::size_t compared = 0;
        for (std::size_t a = 0; a < lists[0].size(); ++a)
            for (std::size_t b = 0; b < lists[1].size(); ++b)
                for (std::size_t k = 0; k < lists[2].size(); ++k) {
                    const Stack s{lists[0][a], lists[1][b], lists[2][k]};
                    // Crossed and doubled stacks are left out because the table's promise covers
                    // strictly descending ones.
                    if (!(s[2] < s[1] && s[1] < s[0])) continue;
                    const double plain =
                        smooth_pop_stack_candidate_score(c.params, s, c.reference, c.melody, c.chord, c.root, c.start);
                    ASSERT_EQ(table.score(a, b, k), plain) << c.name << ": " << s[0] << " " << s[1] << " " << s[2];
                    ++compared;
                }
        // Guards against a filter that skips nearly everything. Each list has 44 pitches, which
        // gives 85,184 triples, and 26,840 of them descend.
        EXPECT_GT(compared, 10000u) << c.name;
    }
}

TEST(SmoothPopBelowFinalization, MiddleVoiceDoubling) {
    // The middle 60 is the melody's C one octave down, while the top G and the bottom E hold the
    // other two chord tones. The calls below each take away one condition of this pattern.
    EXPECT_TRUE(is_middle_voice_melody_doubling({67, 60, 52}, 72, kCMajor, std::nullopt));
    EXPECT_FALSE(is_middle_voice_melody_doubling({67, 60, 48}, 72, kCMajor, 0.0)) << "bottom on the root";
    EXPECT_FALSE(is_middle_voice_melody_doubling({67, 60, 52}, 71, kCMajor, std::nullopt)) << "less than 12 below";
    EXPECT_FALSE(is_middle_voice_melody_doubling({64, 60, 52}, 72, kCMajor, std::nullopt)) << "top and bottom share E";
    EXPECT_FALSE(is_middle_voice_melody_doubling({67, 60, 52}, 72, {}, std::nullopt));
}

TEST(SmoothPopBelowFinalization, LabelsAndMotion) {
    // Each part is the distance of a voice above the root in pitch classes, top voice first: 67,
    // 64 and 60 over root 0 give 7, 4 and 0.
    EXPECT_EQ(stack_interval_label({67, 64, 60}, kCMajor, 0.0), "7/4/0");
    // A label needs a root and a chord of three tones, each held by one voice. Two voices on E, a
    // two-tone chord or a missing root all yield none.
    EXPECT_FALSE(stack_interval_label({64, 64, 60}, kCMajor, 0.0));
    EXPECT_FALSE(stack_interval_label({67, 64, 60}, {0, 7}, 0.0));
    EXPECT_FALSE(stack_interval_label({67, 64, 60}, kCMajor, std::nullopt));
    // One octave leap in the top costs 0.86 * 12 + 720 + 48 = 778.32; the two voices that stand
    // still add nothing.
    EXPECT_DOUBLE_EQ(stack_motion_cost({60, 55, 48}, {72, 55, 48}), 0.86 * 12 + 720 + 48);
    // Two voices leaping together pay their own costs and 440 on top.
    EXPECT_DOUBLE_EQ(stack_motion_cost({60, 55, 48}, {72, 67, 48}), 2 * (0.86 * 12 + 720 + 48) + 440);
    // The bottom voice has its own weight of 0.78, and at 10 semitones the added charges are 110
    // and 16 instead of the octave's 720 and 48.
    EXPECT_DOUBLE_EQ(stack_motion_cost({60, 55, 48}, {60, 55, 58}), 0.78 * 10 + 110 + 16);
    EXPECT_EQ(stack_motion_cost({60, 55, 48}, {60, 55, 48}), 0.0);
    // Never below 0, which the sequence passes' transition floors rest on.
    for (double d : {-30.5, -24.0, -12.0, -11.5, -10.0, -9.75, -1.0, -0.25, 0.0, 0.5, 3.0, 10.0, 11.99, 12.0, 25.0})
        for (std::size_t j = 0; j < 3; ++j) {
            Stack b{60, 55, 48};
            b[j] += d;
            EXPECT_GE(stack_motion_cost({60, 55, 48}, b), 0.0) << d << " in voice " << j;
            // Moves the voices in opposite directions as well. Large values of d cross the voices,
            // so the cost must hold its lower bound for stacks out of order too.
            EXPECT_GE(stack_motion_cost({60, 55, 48}, {60 + d, 55 - d, 48 + d}), 0.0) << d;
        }
    // The key gives the melody's distance to the top and to the middle: 67 - 64 = 3 and 67 - 60 =
    // 7. The bottom voice does not enter it, and fractions are kept as in 6.5 below.
    EXPECT_EQ(interval_key({64, 60, 48}, 67), "3/7");
    EXPECT_EQ(interval_key({64, 60.5, 48}, 67), "3/6.5");
}

// Comparing interval keys by their numbers answers as comparing their texts: NaNs print alike,
// the two zeros do not, and values a rounding apart stay apart.
TEST(SmoothPopBelowFinalization, IntervalKeysDifferAsTheirTexts) {
    struct Case {
        Stack a;
        double ma;
        Stack b;
        double mb;
    };
    // Neighbouring doubles near 67 are about 1.4e-14 apart, so adding 1e-13 gives a distinct value
    // and not 67 again.
    const double tiny = 67.0 + 1e-13;
    const Case cases[] = {
        {{64, 60, 48}, 67, {64, 60, 48}, 67},         // the same stack
        {{64, 60, 40}, 67, {66, 62, 50}, 69},         // the same shape a tone higher
        {{64, 60, 48}, 67, {64, 61, 48}, 67},         // the middle differs
        {{64, 60, 48}, 67, {64, 60, 48}, tiny},       // a rounding apart
        {{kNaN, 60, 48}, 67, {kNaN, 60, 48}, 67},     // NaN in both
        {{kNaN, 60, 48}, 67, {64, 60, 48}, 67},       // NaN in one
        {{0.0, 0.0, 0}, 0.0, {0.0, 0.0, 0}, -0.0},    // -0 - 0 is -0: "-0" against "0"
        {{-0.0, 0.0, 0}, 0.0, {0.0, 0.0, 0}, 0.0},    // 0 - (-0) is 0: both "0"
    };
    for (const Case& c : cases) {
        // The comparison of the two texts is the reference, so the numeric shortcut has to follow
        // its treatment of NaN and signed zero rather than the plain != of doubles.
        EXPECT_EQ(interval_keys_differ(c.a, c.ma, c.b, c.mb), interval_key(c.a, c.ma) != interval_key(c.b, c.mb))
            << interval_key(c.a, c.ma) << " against " << interval_key(c.b, c.mb);
    }
}

TEST(SmoothPopBelowFinalization, CandidateGenerators) {
    const BelowSearchParams p = params();
    // A NaN floor: nothing passes; the current pitch alone, and no placements.
    EXPECT_EQ(voice_candidate_pitches(params(kNaN), 0, 64, 72, kCMajor, 0.0), (List{64}));
    EXPECT_TRUE(pitch_class_placements_for_voice(params(kNaN), 0, 67, 67, 72).empty());
    // Places class 7 by octaves from high to low. 79 would be above the melody and 31 is under the
    // floor of 40, which leaves 67, 55 and 43.
    EXPECT_EQ(pitch_class_placements_for_voice(p, 0, 7, 67, 72), (List{67, 55, 43}));
    // Both calls rate a chord tone that does not move. The top voice at 8 below its melody costs
    // nothing, while the bottom voice at 7 below still pays 40.
    EXPECT_EQ(voice_candidate_cost(40, 2, 40, 47, kCMajor, 4.0), 40.0);
    EXPECT_EQ(voice_candidate_cost(52, 0, 52, 60, kCMajor, std::nullopt), 0.0);
    EXPECT_EQ(octave_voice_candidates(p, 0, 70, 72), (List{70, 58, 46}));
    // The current pitch stays on offer when no octave shift is possible: 42 would already be above
    // the melody of 41.
    EXPECT_EQ(octave_voice_candidates(p, 0, 30, 41), (List{30}));
    const List top = voice_candidate_pitches(p, 0, 67, 72, kCMajor, 0.0);
    ASSERT_FALSE(top.empty());
    // The cap bounds the work of the search over all combinations: three lists of 16 make at most
    // 4096 triples.
    EXPECT_LE(top.size(), 16u);
    EXPECT_EQ(top.front(), 67.0) << "the current chord tone in range costs nothing";
    for (double x : top) EXPECT_TRUE(x < 72 && x >= 40);

    // The search forms only strictly descending stacks.
    const std::array<List, 3> lists{List{65}, List{65, 62}, List{62, 57}};
    Stack best{0, 0, 0};
    // The best stack and its score are updated in place, so starting at infinity lets the first
    // finite score win.
    double best_score = std::numeric_limits<double>::infinity();
    const SlotScoring scoring{&p, Stack{65, 62, 57}, 72, &kCMajor, 0.0, 0.0};
    // The lists form four triples. 65/65/62 and 65/65/57 repeat the top, 65/62/62 repeats the
    // middle, and 65/62/57 is the one left.
    stack_combination_search(lists, scoring, best, best_score);
    EXPECT_EQ(best, (Stack{65, 62, 57}));
}

// Ten one-beat slots over a C-major chord with the same parallel voicing everywhere: the first
// sequence pass runs and may change stacks; with fewer than 8 records nothing runs.
TEST(SmoothPopBelowFinalization, SequencePassesNeedEnoughRecords) {
    FinalizationFrame frame;
    frame.params = params();
    const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}};
    // The frame points at the slots and the melody, so both have to outlive it.
    frame.chord.chord_slots = &slots;
    const std::vector<Note> melody = melody_of(List(7, 72.0));
    frame.melody = &melody;
    // Seven slots are one short of the eight records the sequence passes ask for, so both passes
    // must leave the voices as they are.
    frame.slot_count = 7;
    std::vector<Voice> voices{voice_of(List(7, 67.0)), voice_of(List(7, 64.0)), voice_of(List(7, 48.0))};
    // The records describe the voices at this moment and are handed to both passes together with
    // them.
    std::vector<SlotStackRecord> records = candidate_record_build(voices, frame);
    ASSERT_EQ(records.size(), 7u);
    const std::vector<Voice> before = voices;
    repeated_label_sequence_pass(voices, records, frame);
    dominant_bass_sequence_pass(voices, records, frame);
    EXPECT_EQ(voices, before);
    for (const SlotStackRecord& r : records) {
        EXPECT_LE(r.candidates.size(), 24u);
        // 67, 64 and 48 over the root C read as 7, 4 and 0, so the records are complete even
        // though the passes do not act on them.
        EXPECT_EQ(r.label, "7/4/0");
    }
}

// The sequence passes read the candidates' kept scores for the plain score against the record's
// stack: the same to the bit, over slots on and off whole pitches, with and without a scale.
TEST(SmoothPopBelowFinalization, CandidateRecordsKeepThePlainScores) {
    const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}, SlotRecord{1.0, "V", {}}, SlotRecord{2.0, "vi", {}},
                                        SlotRecord{3.0, "IV", {}}};
    const List scale{0, 2, 4, 5, 7, 9, 11};
    // The last melody note of 65.5 and the middle voice's 60.5 put slot 3 off whole pitches, where
    // rounding differences are more likely to come up.
    const std::vector<Note> melody = melody_of({72, 74, 76, 65.5});
    const std::vector<Voice> voices{voice_of({67, 71, 72, 64}), voice_of({64, 62, 64, 60.5}),
                                    voice_of({48, 43, 45, 41})};
    // The null pointer stands for no scale. The cast gives both list elements one type, which the
    // loop over a braced list needs.
    for (const List* allowed : {static_cast<const List*>(nullptr), &scale}) {
        FinalizationFrame frame;
        frame.params = params();
        frame.params.allowed_set = optional_unique_pitch_classes(allowed);
        frame.chord.chord_slots = &slots;
        frame.melody = &melody;
        frame.slot_count = 4;
        // The voices stay the same from one round to the next while the scale changes, so the
        // remembered searches are dropped to make this round compute its own scores.
        forget_smooth_pop_3v_below_slot_searches();
        const std::vector<SlotStackRecord> records = candidate_record_build(voices, frame);
        ASSERT_EQ(records.size(), 4u);
        for (const SlotStackRecord& r : records) {
            ASSERT_EQ(r.candidate_scores.size(), r.candidates.size());
            for (std::size_t j = 0; j < r.candidates.size(); ++j) {
                const double plain = smooth_pop_stack_candidate_score(frame.params, r.candidates[j], r.stack,
                                                                      r.melody_pitch, r.chord_pitch_classes, r.root,
                                                                      r.start);
                // Comparing the bits is stricter than comparing doubles: it tells 0 from -0 and
                // lets identical NaNs match.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(r.candidate_scores[j]), std::bit_cast<std::uint64_t>(plain))
                    << "slot " << r.slot << " candidate " << j;
            }
        }
    }
    // Leaves no remembered searches behind for tests that run later in the same process.
    forget_smooth_pop_3v_below_slot_searches();
}

TEST(SmoothPopBelowFinalization, StackRepairFixesAClashingTop) {
    FinalizationFrame frame;
    frame.params = params();
    const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}};
    frame.chord.chord_slots = &slots;
    const std::vector<Note> melody = melody_of({76});
    frame.melody = &melody;
    frame.slot_count = 1;
    // The top a semitone under the melody: re-voiced, and the result no longer clashes.
    std::vector<Voice> voices{voice_of({75}), voice_of({64}), voice_of({48})};
    stack_repair_pass(voices, frame);
    const Stack s = stack_at_slot(voices, 0);
    EXPECT_FALSE(stack_clashes_with_melody(s, 76));
    EXPECT_TRUE(76 > s[0] && s[0] > s[1] && s[1] > s[2]);
    // A clean triad stays.
    std::vector<Voice> clean{voice_of({67}), voice_of({64}), voice_of({48})};
    const std::vector<Voice> kept = clean;
    // Under the melody of 76 the middle 64 doubles the melody's E an octave down, but the stack is
    // a full triad with its bottom on the root, and the pass must not touch it.
    stack_repair_pass(clean, frame);
    EXPECT_EQ(stack_at_slot(clean, 0), stack_at_slot(kept, 0));
}

}  // namespace

namespace {

TEST(SmoothPopBelowFinalizationRepairs, ClashAndCoverageTests) {
    // The upper pitch comes first. A tritone clashes and an octave does not.
    EXPECT_TRUE(close_interval_clash(60, 54));
    EXPECT_FALSE(close_interval_clash(60, 48));
    // A whole tone clashes at 57/55 but not at 61/59, so for this interval the register matters.
    EXPECT_TRUE(close_interval_clash(57, 55));
    EXPECT_FALSE(close_interval_clash(61, 59));
    // Between two voices 13 semitones are accepted, unlike 59 under a melody of 72, which
    // StackTests expects to clash.
    EXPECT_FALSE(close_interval_clash(60, 47)) << "a minor ninth";
    EXPECT_TRUE(stack_covers_chord({60, 55, 48}, {}, 72));
    // E left out under a melody F: excused as a semitone clash.
    EXPECT_TRUE(stack_covers_chord({60, 55, 48}, kCMajor, 77));
    // The voices hold C, G and C. A melody on G is no semitone from the missing E, so nothing
    // excuses the gap here.
    EXPECT_FALSE(stack_covers_chord({60, 55, 48}, kCMajor, 79));
}

TEST(SmoothPopBelowFinalizationRepairs, RepairCosts) {
    // Neither this stack nor the next one moves, so the difference of 1988 - 118 = 1870 comes from
    // putting the middle on 60, where it doubles the melody's C and drops the E.
    EXPECT_EQ(doubling_repair_stack_cost({67, 64, 48}, {67, 64, 48}, 72, kCMajor, 0.0), 118.0);
    EXPECT_EQ(doubling_repair_stack_cost({67, 60, 48}, {67, 60, 48}, 72, kCMajor, 0.0), 1988.0);
    // Infinite cost marks stacks that may not be chosen: two voices on one pitch here, and a top
    // voice level with the melody in the next check.
    EXPECT_TRUE(std::isinf(doubling_repair_stack_cost({67, 67, 48}, {67, 67, 48}, 72, kCMajor, 0.0)));
    EXPECT_TRUE(std::isinf(doubling_repair_stack_cost({72, 64, 48}, {72, 64, 48}, 72, kCMajor, 0.0)));
    // 18 below the melody, 5 below the middle, unmoved, on a chord tone no other voice holds.
    const Stack s{67, 57, 52};
    EXPECT_EQ(bass_candidate_cost(52, s, 70, {4, 7, 9}, std::nullopt), 0.0);
    // Naming class 4 as the root makes 52 the root in the bass, which earns a bonus of 10.
    EXPECT_EQ(bass_candidate_cost(52, s, 70, {4, 7, 9}, 4.0), -10.0);
    // Raising the melody from 70 to 76 puts the bass 24 below it and on the same pitch class, E.
    // The six semitones beyond 18 cost 8 each, 48 in all, and 900 comes on top.
    EXPECT_EQ(bass_candidate_cost(52, s, 76, {4, 7, 9}, std::nullopt) - 8 * 6, 900.0);
}

TEST(SmoothPopBelowFinalizationRepairs, LeapRepairAcceptance) {
    // Costs are steered through the baseline: with B = cost(S) - x, a candidate accepted within 140.
    const BelowSearchParams p = params();
    // The state points at the chord and the parameters, while its stacks are values that can be
    // set step by step.
    LeapRepairState st;
    st.chord = &kCMajor;
    st.params = &p;
    st.previous = {60, 55, 52};
    st.previous_melody = 72;
    st.melody = 72;
    st.current = {67, 64, 60};
    st.root = 0.0;
    // Rebuilds the cost by which candidates are judged: the plain score against the current stack
    // plus the motion from the previous slot's stack.
    const auto cost = [&](const Stack& q) {
        return smooth_pop_stack_candidate_score(p, q, st.current, 72, kCMajor, 0.0, 0.0) + stack_motion_cost(st.previous, q);
    };
    const Stack first{67, 60, 52}, second{64, 60, 55};
    // Puts the first candidate exactly 140 above the baseline, the largest excess still accepted
    // while the current stack is the best.
    st.baseline_cost = cost(first) - 140.0;
    Stack best = st.current;
    double best_cost = st.baseline_cost;
    consider_leap_repair_candidate(st, first, best, best_cost);
    EXPECT_EQ(best, first) << "within 140 of the baseline while the current stack is best";
    consider_leap_repair_candidate(st, second, best, best_cost);
    // Once a repair has been taken, the next one must be cheaper by more than 48 to replace it, so
    // a small gain does not change the choice.
    EXPECT_EQ(best, cost(second) + 48.0 < cost(first) ? second : first);
    // An incomplete triad is never taken.
    Stack keep = st.current;
    // With a best cost this high, losing to the best so far cannot be the reason for the refusal.
    // The stack below holds G, E and E and lacks the C.
    double keep_cost = 1e9;
    consider_leap_repair_candidate(st, Stack{67, 64, 52}, keep, keep_cost);
    EXPECT_EQ(keep, st.current);
}

TEST(SmoothPopBelowFinalizationRepairs, RepairCandidateLists) {
    const BelowSearchParams p = params();
    // The middle voice never places the melody's pitch class; the current pitch stays first.
    const List middle = doubling_repair_voice_candidates(p, 1, 60, 79, kCMajor, 0.0);
    ASSERT_FALSE(middle.empty());
    EXPECT_EQ(middle.front(), 60.0);
    // The melody 79 is class 7. The loop starts at 1 because the current pitch keeps its place at
    // the front whatever its class.
    for (std::size_t i = 1; i < middle.size(); ++i) EXPECT_NE(std::fmod(middle[i], 12.0), 7.0);
    // Without chord tones to place, the clash repair has nothing to offer, not even the current
    // pitch.
    EXPECT_TRUE(clash_repair_voice_candidates(p, 0, 64, 72, {}).empty());
    EXPECT_LE(leap_repair_voice_candidates(p, 2, 48, 43, 72, kCMajor).size(), 16u);
    // With every list holding only the current pitch the slot offers just its own stack.
    EXPECT_EQ(candidate_stacks_for_slot(params(kNaN, kNaN), Stack{67, 64, 48}, 72, kCMajor, 0.0, 0.0),
              (std::vector<Stack>{Stack{67, 64, 48}}));
    // A label exists just for three different chord tones over a known root, so its presence shows
    // that each offered stack is a full triad.
    for (const Stack& s : candidate_stacks_for_slot(p, Stack{67, 64, 48}, 72, kCMajor, 0.0, 0.0)) {
        EXPECT_EQ(stack_interval_label(s, kCMajor, 0.0).has_value(), true) << "a full triad at least as complete";
    }
    EXPECT_EQ(chord_coverage_signature({67, 64, 48}, kCMajor, true, 0.0), "7/4/0");
    // The same full triad yields no signature when the flag is false, and a stack with two Cs
    // yields none even when it is true.
    EXPECT_FALSE(chord_coverage_signature({67, 64, 48}, kCMajor, false, 0.0));
    EXPECT_FALSE(chord_coverage_signature({67, 60, 48}, kCMajor, true, 0.0));
}

// A melody-clashing, incomplete slot on C major: after the whole adapter every slot holds three
// chord tones, clean against the melody, strictly descending below it.
TEST(SmoothPopBelowFinalizationRepairs, WholeAdapterLeavesCleanTriads) {
    EntryFixture f;
    f.melody = melody_of({72, 71, 76, 79, 72, 74});
    f.slots = {SlotRecord{0.0, "I", {}}, SlotRecord{1.0, "V", {}}, SlotRecord{2.0, "I", {}},
               SlotRecord{3.0, "I", {}}, SlotRecord{4.0, "IV", {}}, SlotRecord{5.0, "V", {}}};
    // Five of the six top notes lie a semitone under the melody. The other one, 66 in slot 1, is
    // not a tone of the V chord.
    std::vector<Voice> voices{voice_of({71, 66, 75, 78, 71, 73}), voice_of({64, 62, 64, 64, 64, 62}),
                              voice_of({48, 55, 48, 48, 48, 43})};
    output_adapter_smooth_pop_3v_below_finalization(voices, 3, f.context());
    for (std::size_t i = 0; i < 6; ++i) {
        const Stack s = stack_at_slot(voices, i);
        const double m = f.melody[i].pitch;
        EXPECT_TRUE(m > s[0] && s[0] > s[1] && s[1] > s[2]) << "slot " << i;
        EXPECT_FALSE(stack_clashes_with_melody(s, m)) << "slot " << i;
    }
}

// A run after another takes a slot's remembered searches only for the very same slot input: every
// second run of the finalization or of its second pass here gives what it gives after a fresh start.
TEST(SmoothPopBelowFinalizationRepairs, RememberedSlotSearchesGiveWhatAFreshRunGives) {
    const List melody{72, 71, 76, 79, 72, 74, 76, 77, 79, 72};
    const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}, SlotRecord{1.0, "V", {}}, SlotRecord{2.0, "I", {}},
                                        SlotRecord{3.0, "I", {}}, SlotRecord{4.0, "IV", {}}, SlotRecord{5.0, "V", {}},
                                        SlotRecord{6.0, "I", {}}, SlotRecord{7.0, "IV", {}}, SlotRecord{8.0, "I", {}},
                                        SlotRecord{9.0, "I", {}}};
    // Voices the finalization repairs, and crossed, leaping ones the second pass re-voices.
    const std::vector<List> repaired{{71, 66, 75, 78, 71, 73, 67, 65, 76, 64},
                                     {64, 62, 64, 64, 64, 62, 60, 60, 67, 60},
                                     {48, 55, 48, 48, 48, 43, 48, 41, 48, 48}};
    const std::vector<List> crossed{{71, 70, 73, 75, 66, 71, 70, 73, 75, 66},
                                    {71, 62, 62, 64, 60, 64, 71, 62, 62, 64},
                                    {48, 43, 43, 48, 53, 48, 48, 43, 43, 48}};
    const auto voices_at = [](const std::vector<List>& lines) {
        return std::vector<Voice>{voice_of(lines[0]), voice_of(lines[1]), voice_of(lines[2])};
    };
    using Entry = void (*)(std::vector<Voice>&, std::size_t, const AdapterContext&);
    // Each entry refers to one of the two voice sets above, which stay alive for the whole test.
    // The set is chosen so that the entry has work to do on it.
    const struct {
        const char* name;
        Entry run;
        const std::vector<List>& first;
    } entries[] = {{"finalization", output_adapter_smooth_pop_3v_below_finalization, repaired},
                   {"second pass", smooth_pop_3v_below_second_pass, crossed}};
    for (const auto& entry : entries) {
        const std::vector<List>& first = entry.first;
        EntryFixture once;
        once.melody = melody_of(melody);
        once.slots = slots;
        std::vector<Voice> finished = voices_at(first);
        // The first result must come from an empty memory, because most cases below are derived
        // from it.
        forget_smooth_pop_3v_below_slot_searches();
        entry.run(finished, 3, once.context());
        // A later run mostly meets the slots as the run before left them: most cases change
        // one input of the first run's result.
        std::vector<Voice> moved = finished;
        // Lowers a single bass note, so slot 5 has a different stack while its melody and chord
        // stay the same.
        moved[2].notes[5].pitch -= 5.0;
        std::vector<SlotRecord> other_chord = slots;
        other_chord[3].label = "vi";
        const List other_melody{72, 71, 76, 77, 72, 74, 76, 77, 79, 72};
        const List lower_melody{72, 71, 76, 67, 72, 74, 76, 77, 79, 72};
        struct Case {
            const char* name;
            std::vector<Voice> second;
            List melody;
            std::vector<SlotRecord> slots;
            double voice_floor;
        } cases[] = {
            {"the same voices", voices_at(first), melody, slots, 40.0},
            {"the first run's result", finished, melody, slots, 40.0},
            {"another bass note", moved, melody, slots, 40.0},
            {"another melody note", finished, other_melody, slots, 40.0},
            {"a lower melody note", finished, lower_melody, slots, 40.0},
            {"another chord", finished, melody, other_chord, 40.0},
            {"another voice floor", finished, melody, slots, 47.0},
            {"the same voices, another melody", voices_at(first), lower_melody, slots, 40.0},
        };
        for (const Case& k : cases) {
            // Starts each case from an empty memory, so that what is remembered comes from the
            // priming run below and not from the case before.
            forget_smooth_pop_3v_below_slot_searches();
            std::vector<Voice> warm = voices_at(first);
            entry.run(warm, 3, once.context());
            EntryFixture second;
            second.melody = melody_of(k.melody);
            second.slots = k.slots;
            AdapterContext context = second.context();
            // Replaces the fixture's floor of 40 with the case's value. In the row with 47 voices,
            // melody and chords are all as before, so this is the one input that can tell the
            // slots apart.
            context.params = SmoothPop3vBelowParams{.voice_floor = k.voice_floor};
            // The voices are swapped but the memory is kept on purpose: this second run is the one
            // that may reuse searches.
            warm = k.second;
            entry.run(warm, 3, context);
            // Clearing the memory here makes the next run the reference, computed without anything
            // from the two runs before it.
            forget_smooth_pop_3v_below_slot_searches();
            std::vector<Voice> fresh = k.second;
            entry.run(fresh, 3, context);
            EXPECT_EQ(warm, fresh) << entry.name << ": " << k.name;
        }
    }
    forget_smooth_pop_3v_below_slot_searches();
}

}  // namespace

namespace {

// Leaving the allowed set empty means that no scale limits the pitches.
SecondPassParams second_params(std::optional<List> allowed = std::nullopt, double ceiling = 84.0) {
    SecondPassParams p;
    p.allowed_set = std::move(allowed);
    p.ceiling = ceiling;
    return p;
}

TEST(SmoothPopBelowSecondPass, GatesLeaveVoicesUnchanged) {
    // The top voice at 50 lies below both others, an order the pass does not leave in place, so
    // any run past the gate would show.
    const std::vector<Voice> input{voice_of({50, 50}), voice_of({55, 55}), voice_of({52, 52})};
    struct Case {
        const char* name;
        std::string style, side;
        std::size_t count;
        bool equal_lengths, melody;
    } cases[] = {
        {"a prefix of the style", "smooth-pop", "below", 3, true, true},
        {"side both", "smooth-pop-chords", "both", 3, true, true},
        {"four voices", "smooth-pop-chords", "below", 4, true, true},
        {"unequal note counts", "smooth-pop-chords", "below", 3, false, true},
        {"empty melody", "smooth-pop-chords", "below", 3, true, false},
    };
    for (const Case& k : cases) {
        EntryFixture f;
        f.style = k.style;
        f.side = k.side;
        if (k.melody) f.melody = melody_of({72, 72});
        std::vector<Voice> voices = input;
        // The extra bottom note makes the counts 2, 2 and 3. The finalization works over the
        // shortest voice in that situation, but the second pass leaves the voices alone.
        if (!k.equal_lengths) voices[2].notes.push_back(Note{40, 2, 1, 0.8, std::nullopt});
        const std::vector<Voice> before = voices;
        smooth_pop_3v_below_second_pass(voices, k.count, f.context());
        EXPECT_EQ(voices, before) << k.name;
    }
}

TEST(SmoothPopBelowSecondPass, StackCostTerms) {
    const SecondPassParams p = second_params();
    // Doubled voices and a top level with the melody are infinitely expensive, as in the doubling
    // repair cost.
    EXPECT_TRUE(std::isinf(second_pass_stack_cost(p, {67, 67, 48}, {67, 67, 48}, 72, kCMajor, {}, {})));
    EXPECT_TRUE(std::isinf(second_pass_stack_cost(p, {72, 64, 48}, {72, 64, 48}, 72, kCMajor, {}, {})));
    // Floors: 33/29/24 at 45, 35/31/28 just above, the context's above 50.
    EXPECT_EQ(second_pass_register_floor(p, 2, 45), 24.0);
    EXPECT_EQ(second_pass_register_floor(p, 2, 45.5), 28.0);
    EXPECT_EQ(second_pass_register_floor(p, 2, 51), 36.0);
    // The low cluster: 55/53 over 41 pays 3000 + 620 + 240 for the top pair, and its top lies 5
    // from the nearest preferred interval (17 below) against 2 for 58 (14 below).
    const double cluster = second_pass_stack_cost(p, {55, 53, 41}, {55, 53, 41}, 72, std::nullopt, {}, {});
    const double open = second_pass_stack_cost(p, {58, 53, 41}, {58, 53, 41}, 72, std::nullopt, {}, {});
    // The chord is left out of both calls so that spacing and register terms remain. The
    // preferred-interval part is 22 * 3 = 66, which makes 3926 in total.
    EXPECT_EQ(cluster - open, 3000 + 620 + 240 + 22 * (5 - 2.0));
    EXPECT_EQ(leap_cost(9, 1.0), 9.0);
    // Up to 9 semitones the distance itself is the cost, but a leap of 13 comes to 13 + 1220 + 156
    // = 1389 and one of 24 to 1888.
    EXPECT_EQ(leap_cost(13, 1.0), 13 + 1220 + 78 * 2.0);
    EXPECT_EQ(leap_cost(24, 1.0), 24 + 1780 + 84.0);
    // An octave leap from the previous slot in the top voice: leap cost, +280 and +180.
    const Stack s{64, 55, 48};
    const double still = second_pass_stack_cost(p, s, s, 72, kCMajor, Stack{64, 55, 48}, {});
    // The two calls differ in the previous stack's top alone, 76 instead of 64. There is no next
    // stack, so the whole difference belongs to the step from the previous slot.
    const double leapt = second_pass_stack_cost(p, s, s, 72, kCMajor, Stack{76, 55, 48}, {});
    EXPECT_DOUBLE_EQ(leapt - still, leap_cost(12, 0.94) + 280 + 180);
}

TEST(SmoothPopBelowSecondPass, CostTableGivesThePlainCostOfEveryStack) {
    SecondPassParams scaled = second_params();
    scaled.allowed_set = List{0, 2, 4, 5, 7, 9, 11};
    using OptionalStack = std::optional<Stack>;
    struct Case {
        const char* name;
        SecondPassParams params;
        Stack current;
        double melody;
        std::optional<List> chord;
        OptionalStack previous, next;
    };
    const std::vector<Case> cases = {
        {"a triad between two stacks", second_params(), {64, 55, 48}, 72, kCMajor, Stack{67, 60, 36}, Stack{52, 43, 40}},
        {"no chord, first slot", second_params(), {60, 52, 40}, 67, std::nullopt, std::nullopt, Stack{62, 50, 41}},
        {"a scale, last slot", scaled, {57, 50, 38}, 62, List{2, 5, 9, 0}, Stack{59, 47, 43}, std::nullopt},
        {"a low melody off the grid", second_params(), {44, 39, 31.5}, 49.5, List{9, 1, 4}, Stack{45, 37, 33}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::array<List, 3> lists;
        // Each list gets 39 pitches, from 36 below the melody to 2 above it before the shifts, so
        // a case compares 59,319 stacks.
        for (double p = c.melody - 36; p <= c.melody + 2; p += 1.0) {
            lists[0].push_back(p + 3);
            lists[1].push_back(p);
            lists[2].push_back(p - 7);
        }
        const SecondPassCostTable table(c.params, c.current, c.melody, c.chord, c.previous, c.next, lists);
        for (std::size_t a = 0; a < lists[0].size(); ++a)
            for (std::size_t b = 0; b < lists[1].size(); ++b)
                for (std::size_t k = 0; k < lists[2].size(); ++k) {
                    // Nothing is filtered here, unlike in the score table test: crossed stacks and
                    // those at or above the melody must match as well, including infinite costs.
                    const Stack s{lists[0][a], lists[1][b], lists[2][k]};
                    const double plain =
                        second_pass_stack_cost(c.params, s, c.current, c.melody, c.chord, c.previous, c.next);
                    ASSERT_EQ(table.cost(a, b, k), plain) << c.name << ": " << s[0] << " " << s[1] << " " << s[2];
                }
    }
}

TEST(SmoothPopBelowSecondPass, CandidateOrderAndLists) {
    // The intervals below the melody that the top voice prefers. 65 lies 7 below 72, hits one of
    // them exactly and does not move, so the next line expects zero.
    const List top = {4, 5, 7, 8, 9, 12};
    EXPECT_EQ(second_pass_voice_candidate_cost(72, top, 0, 65, std::nullopt, std::nullopt, 65), 0.0);
    // A previous pitch of 52 is 13 semitones away. Its leap costs 0.94 * 13 + 1220 + 156 =
    // 1388.22, of which the ordering takes 0.55; the weight of 0.94 scales the distance and not
    // the added charges.
    EXPECT_DOUBLE_EQ(second_pass_voice_candidate_cost(72, top, 0, 65, 52.0, std::nullopt, 65) -
                         second_pass_voice_candidate_cost(72, top, 0, 65, std::nullopt, std::nullopt, 65),
                     0.55 * (0.94 * 13 + 1220 + 78 * 2));
    // A minor second below the melody pays both clash terms; a tritone only the first.
    EXPECT_EQ(second_pass_voice_candidate_cost(72, top, 0, 71, std::nullopt, std::nullopt, 71), 3 * 15 + 1700 + 380.0);
    // 66 lies 6 below the melody, one away from the preferred 5 or 7, which costs 15. In the check
    // above, 71 lies 1 below and so 3 away from the preferred 4, which gives 3 * 15.
    EXPECT_EQ(second_pass_voice_candidate_cost(72, top, 0, 66, std::nullopt, std::nullopt, 66), 15 + 1700.0);
    const SecondPassParams p = second_params();
    const List at_100 = second_pass_voice_candidates(p, 0, 90, 100, kCMajor, std::nullopt, std::nullopt);
    ASSERT_EQ(at_100.size(), 10u);
    // For a melody of 100 the top voice may go above the ceiling of 84 but stays at least 7 below
    // the melody; the middle voice below keeps 12.
    for (double x : at_100) EXPECT_LE(x, 93.0);
    for (double x : second_pass_voice_candidates(p, 1, 80, 100, kCMajor, std::nullopt, std::nullopt)) EXPECT_LE(x, 88.0);
    // A null list stays absent, meaning no restriction, and does not turn into an empty set of
    // classes.
    EXPECT_EQ(optional_unique_pitch_classes(nullptr), std::nullopt);
    const List pitches{60, 72, 64, 48};
    // 60, 72 and 48 are all class 0, so four pitches shrink to two classes.
    EXPECT_EQ(optional_unique_pitch_classes(&pitches), (List{0, 4}));
}

TEST(SmoothPopBelowSecondPass, RegisterClamp) {
    // Sorted first, then kept: a clean stack comes back unchanged.
    EXPECT_EQ(register_clamp_and_repair(second_params(), {55, 64, 48}, 72, kCMajor), (Stack{64, 55, 48}));
    // m = 48: a top at 50 clamps to 47 and walks down to an allowed class.
    const auto walked = register_clamp_and_repair(second_params(List{0, 2, 4, 5, 7, 9, 11}), {50, 40, 30}, 48, std::nullopt);
    ASSERT_TRUE(walked);
    // Lowering the top must end below the melody even when it has to go further down to reach a
    // class of the scale.
    EXPECT_LT((*walked)[0], 48.0);
    // m = 60: a top at 38 rises to its floor 40, the middle cannot fit under it and is repaired.
    const auto repaired = register_clamp_and_repair(second_params(), {38, 30, 20}, 60, std::nullopt);
    ASSERT_TRUE(repaired);
    EXPECT_TRUE(60 > (*repaired)[0] && (*repaired)[0] > (*repaired)[1] && (*repaired)[1] > (*repaired)[2]);
    // A finite cost for the returned stack, measured against itself, shows that the repair cost
    // does not rule out what the repair produces.
    EXPECT_TRUE(std::isfinite(register_repair_cost(*repaired, *repaired, 60, std::nullopt)));
}

// A melody so low that the top floor lies above it: no stack fits below the melody, and the slot
// keeps its pitches instead of taking a clamped stack at or above the melody.
TEST(SmoothPopBelowSecondPass, NoStackBelowAVeryLowMelodyKeepsTheSlot) {
    EXPECT_FALSE(register_clamp_and_repair(second_params(), {30, 28, 20}, 32, std::nullopt));
    EntryFixture f;
    f.melody = melody_of({32, 32});
    // This stack already descends below the melody, so a change could only come from clamping the
    // pitches up to their floors.
    std::vector<Voice> voices{voice_of({30, 30}), voice_of({28, 28}), voice_of({20, 20})};
    const std::vector<Voice> before = voices;
    smooth_pop_3v_below_second_pass(voices, 3, f.context());
    EXPECT_EQ(voices, before);
}

TEST(SmoothPopBelowSecondPass, LeavesStacksStrictlyBelowTheMelody) {
    EntryFixture f;
    f.melody = melody_of({72, 71, 74, 76, 67, 72});
    f.slots = {SlotRecord{0.0, "I", {}}, SlotRecord{1.0, "V", {}}, SlotRecord{2.0, "V", {}},
               SlotRecord{3.0, "I", {}}, SlotRecord{4.0, "IV", {}}, SlotRecord{5.0, "I", {}}};
    // The top voice starts a semitone under the melody in all six slots, and in slot 0 the middle
    // sits on the same 71, so the order has to be restored there too.
    std::vector<Voice> voices{voice_of({71, 70, 73, 75, 66, 71}), voice_of({71, 62, 62, 64, 60, 64}),
                              voice_of({48, 43, 43, 48, 53, 48})};
    smooth_pop_3v_below_second_pass(voices, 3, f.context());
    for (std::size_t i = 0; i < 6; ++i) {
        const Stack s = stack_at_slot(voices, i);
        EXPECT_TRUE(f.melody[i].pitch > s[0] && s[0] > s[1] && s[1] > s[2]) << "slot " << i;
    }
}

}  // namespace

namespace {

// One slot: the sequence pass writes its cheapest stack exactly when that saves at least 18.
TEST(SmoothPopBelowFinalizationSequence, SingleSlotNeedsAGainOf18) {
    struct Case {
        const char* name;
        Stack stack;
        double melody;
    } cases[] = {
        {"a crowded stack", {60, 59, 57}, 72},
        {"a clean triad", {67, 64, 48}, 76},
        {"an octave too low", {55, 52, 36}, 76},
    };
    for (const Case& k : cases) {
        FinalizationFrame frame;
        frame.params = params();
        const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}};
        frame.chord.chord_slots = &slots;
        const std::vector<Note> melody = melody_of({k.melody});
        frame.melody = &melody;
        frame.slot_count = 1;
        std::vector<Voice> voices{voice_of({k.stack[0]}), voice_of({k.stack[1]}), voice_of({k.stack[2]})};
        // The original stack is the reference for each candidate, so the key includes what it
        // costs to move away from it.
        const auto key = [&](const Stack& s) { return stack_candidate_key(frame.params, s, k.stack, k.melody, kCMajor, 0.0, 0.0); };
        // Starting with the stack's own key makes keeping it one of the options, and the gain
        // below cannot become negative.
        double cheapest = key(k.stack);
        // Repeats the choice of the pass by brute force: each voice may shift by octaves within
        // its range, and triples that do not descend are dropped.
        for (double a : octave_voice_candidates(frame.params, 0, k.stack[0], k.melody))
            for (double b : octave_voice_candidates(frame.params, 1, k.stack[1], k.melody))
                for (double c : octave_voice_candidates(frame.params, 2, k.stack[2], k.melody))
                    if (a > b && b > c) cheapest = std::min(cheapest, key(Stack{a, b, c}));
        slot_sequence_optimization_pass(voices, frame);
        const bool written = stack_at_slot(voices, 0) != k.stack;
        // A gain of exactly 18 is enough to write; anything less keeps the slot as it was.
        EXPECT_EQ(written, key(k.stack) - cheapest >= 18.0) << k.name;
        if (written) {
            // Compares costs and not pitches, because two different stacks could share the lowest
            // key.
            EXPECT_EQ(key(stack_at_slot(voices, 0)), cheapest) << k.name;
        }
    }
}

}  // namespace

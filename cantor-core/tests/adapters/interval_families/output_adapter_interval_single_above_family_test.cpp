/*
 * Checks the family that sets a single voice over the melody, in thirds or in sixths. Some tests
 * go through the chain's entry by way of run_entry, which builds a fresh context and hands back a
 * changed copy; others call revoice_thirds_above or revoice_sixths_above, which edit the voice in
 * place, or try the chord, window and leap-cost helpers on their own. Pitches are semitone
 * numbers, and a voice note is judged against the melody note at the same index. Some tests pin
 * exact pitches, others only a range or a set of distances.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/output_adapter_interval_single_above_family.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::interval_above;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// Returned by value, so the notes are copied out before the temporary voices are destroyed.
std::vector<Note> line_of(const List& pitches) { return voices_at({pitches})[0].notes; }

List pitches(const Voice& v) {
    List out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

const List kCMajor{0, 2, 4, 5, 7, 9, 11};

// Runs the family entry as the chain calls it: style, side, melody, bounds, crossing floor 40.
std::vector<Voice> run_entry(std::vector<Voice> voices, std::size_t count, const std::string& style,
                             const std::string& side, const std::vector<Note>& melody, const List* scale = nullptr,
                             double upper_limit = 84) {
    // The context holds plain pointers to these locals and to the caller's melody and scale, so it
    // is good only for the call below. The voices came in by value, which lets a test compare the
    // result with its untouched input.
    AdapterBounds bounds;
    bounds.above_ceiling = upper_limit;
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.melody = &melody;
    ctx.scale = scale;
    ctx.bounds = &bounds;
    ctx.params = IntervalSingleAboveParams{.crossing_floor = 40.0};
    output_adapter_interval_single_above_family(voices, count, ctx);
    return voices;
}

TEST(IntervalSingleAboveFamily, GuardsLeaveTheVoicesAlone) {
    struct Case {
        const char* name;
        const char* style;
        const char* side;
        std::size_t count;
        bool empty_melody;
    };
    // Each row departs in one respect from a request the family accepts. In the third row the
    // vector still holds one voice and only the count says two, so the count argument alone has to
    // stop the run.
    const Case cases[] = {
        {"octaves and fifths", "simple-harmony-octaves-fifths", "above", 1, false},
        {"below", "simple-harmony-3rds", "below", 1, false},
        {"two voices", "simple-harmony-3rds", "above", 2, false},
        {"no melody", "simple-harmony-3rds", "above", 1, true},
    };
    // All three notes lie 5 under the melody, so a run that got past a guard would have to move
    // them.
    const std::vector<Voice> under = voices_at({{55, 57, 59}});
    for (const Case& c : cases) {
        const std::vector<Note> melody = c.empty_melody ? std::vector<Note>{} : line_of({60, 62, 64});
        EXPECT_EQ(run_entry(under, c.count, c.style, c.side, melody), under) << c.name;
    }
}

TEST(IntervalSingleAboveFamily, TheEntryMovesAVoiceUnderTheMelodyIntoThirdsOverIt) {
    const std::vector<Note> melody = line_of({60, 62, 64, 65, 67});
    const std::vector<Voice> under = voices_at({{55, 57, 59, 60, 62}});
    // With C major as the scale, one third fits over each note: 60+4, 62+3, 64+3, 65+4 and 67+4.
    // The other size would give 63, 66, 68, 68 and 70, all outside the scale.
    const std::vector<Voice> voices = run_entry(under, 1, "simple-harmony-3rds", "above", melody, &kCMajor, 100);
    // Every note was under the melody, so the line as it stood cost +inf and the thirds are taken.
    EXPECT_EQ(pitches(voices[0]), (List{64, 65, 67, 69, 71}));
    // The same input must give the same voice again, so no state may carry over from one run to
    // the next.
    EXPECT_EQ(run_entry(under, 1, "simple-harmony-3rds", "above", melody, &kCMajor, 100), voices);
}

TEST(IntervalSingleAboveFamily, ChordLookUp) {
    const std::vector<SlotRecord> tonic_dominant{{0.0, "I", {}}, {2.0, "V", {}}};
    const OptionalPitchClassLists per_slot{List{0, 4, 7, 4}, std::nullopt};
    EXPECT_EQ(slot_chord_pitch_classes(tonic_dominant, &per_slot, 0.0, true, 0, 0.0), (List{0, 4, 7, 4}))
        << "a per-slot entry as it stands";
    // V on tonic 0 is 7, 11 and 14, and 14 folds to 2; the list keeps chord order and is not
    // sorted.
    EXPECT_EQ(slot_chord_pitch_classes(tonic_dominant, &per_slot, 0.0, false, 0, 2.5), (List{7, 11, 2}))
        << "flag off: the slots decide";
    EXPECT_EQ(slot_chord_pitch_classes(tonic_dominant, &per_slot, 0.0, true, 1, 1.98), (List{0, 4, 7}))
        << "an absent entry falls back to the slots";
    EXPECT_EQ(slot_chord_pitch_classes(tonic_dominant, nullptr, 0.0, false, 0, 1.995), (List{7, 11, 2}))
        << "a slot starting within 0.01 beat counts";
    EXPECT_EQ(slot_chord_pitch_classes(tonic_dominant, nullptr, 2.0, false, 0, 0.0), (List{2, 6, 9}))
        << "the numeral sits on the tonic";
    // Folded into one octave, 62, 65, 69 and 74 become 2, 5, 9 and 2; the expected list names each
    // class once, unlike the per-slot entry above, which keeps its repeated 4.
    const std::vector<SlotRecord> unknown{{0.0, "ii", {}}, {1.0, "X", {62, 65, 69, 74}}, {2.0, "Y", {}}};
    EXPECT_EQ(slot_chord_pitch_classes(unknown, nullptr, 0.0, false, 0, 1.0), (List{2, 5, 9}))
        << "an unknown label reads its pitches";
    EXPECT_EQ(slot_chord_pitch_classes(unknown, nullptr, 0.0, false, 0, 3.0), (List{2, 5, 9}))
        << "an unreadable slot never counts";
    // No slots and no per-slot lists give an absent result, not an empty chord.
    EXPECT_EQ(slot_chord_pitch_classes({}, nullptr, 0.0, false, 0, 3.0), std::nullopt);
    // A slot without a start time still counts, and a missing tonic gives the same classes as
    // tonic 0: 11, 14 and 17 fold to 11, 2 and 5.
    const std::vector<SlotRecord> diminished{{std::nullopt, "vii°", {}}};
    EXPECT_EQ(slot_chord_pitch_classes(diminished, nullptr, std::nullopt, false, 0, 0.0), (List{11, 2, 5}));
}

TEST(IntervalSingleAboveFamily, WindowAndOffsetCandidates) {
    RegisterWindow window{40, 78, std::nullopt};
    // 70+8 lands exactly on the top of 78 and is kept, so the top is inclusive; 70+9 is 79 and
    // drops out. Lowering the top to 77 leaves nothing.
    EXPECT_EQ(offset_candidates_in_window({8, 9}, 70, window), List{78});
    window.top = 77;
    EXPECT_TRUE(offset_candidates_in_window({8, 9}, 70, window).empty());
    window = RegisterWindow{40, 100, kCMajor};
    // The offsets give 63, 64, 75 and 76; 63 and 75 are outside C major.
    EXPECT_EQ(offset_candidates_in_window({3, 4, 15, 16}, 60, window), (List{64, 76}));
    EXPECT_FALSE(fits_register_window(60, 60, window)) << "strictly above the melody";
    // The pitch comes first and the melody second: 38 is over the melody 30 and in the scale, so
    // only the floor of 40 rejects it.
    EXPECT_FALSE(fits_register_window(38, 30, window)) << "under the floor";
}

TEST(IntervalSingleAboveFamily, ThirdsLeapCost) {
    // The cost does not rise steadily. Up to 8 it is 0.85 a semitone, and 9 jumps to 170. An exact
    // octave costs 1482, more than the 1024 of 13 semitones, because the extra 520 falls on 12 and
    // not on 13.
    const std::vector<std::pair<double, double>> cases = {
        {8, 6.8}, {9, 170}, {11, 210}, {12, 900 + 62 + 520}, {13, 900 + 124}, {24, 1700 + 72}};
    for (const auto& [d, cost] : cases) EXPECT_NEAR(thirds_leap_cost(60, 60 + d), cost, 1e-9) << d;
}

TEST(IntervalSingleAboveFamily, KeptNotesAndTheHighPullDown) {
    // A major third and a minor third moving with the melody: nothing moves.
    std::vector<Voice> kept = voices_at({{64, 65}});
    revoice_thirds_above(kept, line_of({60, 62}), {}, nullptr, std::nullopt, nullptr, 40, 100);
    EXPECT_EQ(pitches(kept[0]), (List{64, 65}));
    // A fifth is kept by the line choice, but the motion repair moves it to a third that moves
    // with the melody, the one nearer the fifth.
    std::vector<Voice> fifth = voices_at({{64, 69}});
    // The thirds over 62 are 65 and 66. From 64, the step to 66 matches the melody's rise of 2,
    // and 66 is 3 from the old 69 where 65 is 4 away.
    revoice_thirds_above(fifth, line_of({60, 62}), {}, nullptr, std::nullopt, nullptr, 40, 100);
    EXPECT_EQ(pitches(fifth[0]), (List{64, 66}));

    // 97 over 93: the close third 96 is the only one at or under the high line.
    std::vector<Voice> high = voices_at({{94, 97, 95}});
    // 94 and 95 are major thirds as well and stay, so the pull-down touches only the note that is
    // too high.
    revoice_thirds_above(high, line_of({90, 93, 91}), {}, nullptr, std::nullopt, nullptr, 40, 100);
    EXPECT_EQ(pitches(high[0]), (List{94, 96, 95}));
}

TEST(IntervalSingleAboveFamily, NoThirdUnderTheTopLeavesTheLowestPitchOverTheMelody) {
    // Over 98 neither a third (101 up) nor a fallback (105 up) fits under 100; the voice note under
    // the melody costs +inf, so the single fallback candidate 99 is written, and the clash repair
    // then widens that semitone to the whole tone 100, the only repair that fits.
    std::vector<Voice> plain = voices_at({{80}});
    revoice_thirds_above(plain, line_of({98}), {}, nullptr, std::nullopt, nullptr, 40, 100);
    EXPECT_EQ(pitches(plain[0]), (List{100}));
    std::vector<Voice> in_key = voices_at({{80}});
    // 99 is outside C major, so the fallback starts at 100 directly; the plain case above reaches
    // the same pitch through the clash repair.
    revoice_thirds_above(in_key, line_of({98}), {}, nullptr, std::nullopt, &kCMajor, 40, 100);
    EXPECT_EQ(pitches(in_key[0]), (List{100})) << "the first pitch in the scale from 99 up";
    std::vector<Voice> empty_scale = voices_at({{80}});
    const List none;
    // The pointer is not null here. Read as a real scale, an empty list would contain no pitch at
    // all and rule out every candidate.
    revoice_thirds_above(empty_scale, line_of({98}), {}, nullptr, std::nullopt, &none, 40, 100);
    EXPECT_EQ(pitches(empty_scale[0]), (List{100})) << "an empty scale list is no scale";
    // Over 99 the fallback is 100 and no repair applies (a minor second has no whole tone above it).
    std::vector<Voice> top = voices_at({{80}});
    revoice_thirds_above(top, line_of({99}), {}, nullptr, std::nullopt, nullptr, 40, 100);
    EXPECT_EQ(pitches(top[0]), (List{100}));
}

TEST(IntervalSingleAboveFamily, ALineOverAClimbingMelodyStaysAboveItAndInTheWindow) {
    const List melody_pitches{60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 98, 93, 86, 79, 72};
    const std::vector<Note> melody = line_of(melody_pitches);
    // The start mixes notes under the melody (52 under 60, 60 under 79) with wide leaps. At the
    // peak of 98 only 99 and 100 are left between the melody and the top.
    std::vector<Voice> voices = voices_at({{52, 90, 71, 75, 100, 60, 87, 92, 95, 99, 99, 97, 89, 83, 76}});
    revoice_thirds_above(voices, melody, {}, nullptr, std::nullopt, &kCMajor, 40, 100);
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const double x = voices[0].notes[i].pitch;
        EXPECT_GT(x, melody_pitches[i]) << i;
        EXPECT_LE(x, 100) << i;
    }
}

List distances(const Voice& v, const List& melody) {
    List out;
    // Positive means the voice is over the melody. The loop runs over the melody, so the voice
    // needs at least as many notes.
    for (std::size_t i = 0; i < melody.size(); ++i) out.push_back(v.notes[i].pitch - melody[i]);
    return out;
}

TEST(IntervalSingleAboveSixths, AVoiceUnderTheMelodyGoesToSixthsOverIt) {
    const List m{60, 62, 64, 65, 67, 65, 64, 62, 60};
    std::vector<Voice> voices = voices_at({{55, 57, 59, 60, 62, 60, 59, 57, 55}});
    revoice_sixths_above(voices, voices_at({m})[0].notes, {}, nullptr, std::nullopt, nullptr, 40, 84, false);
    for (double d : distances(voices[0], m)) EXPECT_TRUE(d == 8 || d == 9) << d;
    std::vector<Voice> again = voices_at({{55, 57, 59, 60, 62, 60, 59, 57, 55}});
    revoice_sixths_above(again, voices_at({m})[0].notes, {}, nullptr, std::nullopt, nullptr, 40, 84, false);
    EXPECT_EQ(again, voices);
}

TEST(IntervalSingleAboveSixths, OctaveLeapsAreSoftenedAndTheLineStaysUnderItsRaisedTop) {
    // An octave leap at every other note over a stepwise melody.
    const List m{60, 62, 64, 62, 60, 62, 64, 65};
    // 83 and 86 lie 21 and 24 over the melody's 62, and 86 is also over the top of 84, so these
    // notes cannot stay as they are.
    std::vector<Voice> voices = voices_at({{69, 83, 72, 86, 69, 83, 72, 74}});
    revoice_sixths_above(voices, voices_at({m})[0].notes, {}, nullptr, std::nullopt, nullptr, 40, 84, false);
    for (std::size_t i = 0; i < m.size(); ++i) {
        const double x = voices[0].notes[i].pitch;
        EXPECT_GT(x, m[i]) << i;
        // The top rises with the melody to 9 over it, capped at 114: over 80 it would be 89. Here
        // m+9 is at most 74, so 84 is the limit that applies.
        EXPECT_LE(x, std::max(84.0, std::min(m[i] + 9, 114.0))) << i;
        if (i > 0) {
            EXPECT_LT(std::fabs(x - voices[0].notes[i - 1].pitch), 12) << i;
        }
    }
}

TEST(IntervalSingleAboveSixths, TheEntryTakesTheSixthsHalfOnlyForItsStyle) {
    const std::vector<Voice> voices =
        run_entry(voices_at({{55, 57, 59}}), 1, "simple-harmony-6ths", "above", line_of({60, 62, 64}));
    // The thirds half would leave distances of 3 or 4, so 8 or 9 shows which half the style
    // picked.
    for (double d : distances(voices[0], {60, 62, 64})) EXPECT_TRUE(d == 8 || d == 9) << d;
}

}  // namespace

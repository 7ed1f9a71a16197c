/*
 * Checks the last correcting pass of the thirds adapter at three levels: the builders that list
 * candidate pitches, the helpers that choose or judge a pair, and the pass itself. The pass tests
 * build a ThirdsFixture, set side and chords on its context, run the pass on the voices in place
 * and compare the pitches left behind. The context points at the fixture's own melody, scale and
 * bounds, so the fixture has to stay alive and in place during the call. In two-voice layouts
 * below or above, voices[0] is the one nearer the melody; in a split it is the upper one.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/thirds/thirds_test_support.hpp"
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_late_truth_pass.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

const List kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Candidates come as absolute pitches, nearest the melody first, and both order and content are
// compared. Scale and chord act as filters: under 60 the lower voice may lie 7, 8 or 9 down, and C
// major drops 51, leaving 53 and 52.
TEST(LateTruthCandidates, BuildersUnderTheMelody) {
    struct Case {
        const char* name;
        List got;
        List expected;
    };
    // A passed floor of 28 is raised to a voice's own minimum: 36 - 8 = 28 is refused while 29
    // stays, and the upper voice under 37 keeps 34 but not 33. A passed floor of 62 is higher, so
    // it decides, and 62 itself is still allowed. At the top, a ceiling of 84 does not admit 109
    // to 111, while 110 admits 110 and 109 and cuts 111.
    const std::vector<Case> cases = {
        {"lower voice, C major", late_truth_lower_voice_pitches(60, 28, 84, kCMajor), {53, 52}},
        {"lower voice, inclusive floor 29", late_truth_lower_voice_pitches(36, 28, 84, std::nullopt), {29}},
        {"upper voice, floor 34", late_truth_upper_voice_pitches({3, 4}, 37, 28, 84, std::nullopt), {34}},
        {"both ladders take the given floor over 62", late_truth_lower_voice_pitches(70, 62, 84, std::nullopt), {63, 62}},
        {"upper voice over 62", late_truth_upper_voice_pitches({3, 4, 9}, 70, 62, 84, std::nullopt), {67, 66}},
        {"chord thirds, C major over C", late_truth_chord_third_pitches(60, 28, kCMajor, {0, 4, 7}), {55}},
        {"chord thirds, no chord", late_truth_chord_third_pitches(60, 28, kCMajor, {}), {57, 55}},
        {"single voice, floor 55", late_truth_single_voice_third_pitches(60, 55, std::nullopt), {57, 56}},
        {"single voice, floor 57", late_truth_single_voice_third_pitches(60, 57, std::nullopt), {57}},
        {"over 108 only under a higher ceiling", late_truth_lower_voice_pitches(118, 28, 84, std::nullopt), {}},
        {"a ceiling of 110 lets 110 through", late_truth_lower_voice_pitches(118, 28, 110, std::nullopt), {110, 109}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

// The last two flags differ between the stacks below and above the melody, and the two numbers
// after the candidates are the pitches the voices hold now.
TEST(LateTruthCandidates, StackedPairsAndTriads) {
    // Below: near voice over the far one; the pair at the current pitches costs its spacing only.
    const auto below = pick_stacked_pair({{57, 52}, {57, 52}, {56, 52}}, 57, 52, 60, {0, 4, 7}, true, false);
    ASSERT_TRUE(below);
    EXPECT_EQ(*below, std::make_pair(57.0, 52.0));
    // Above: a tritone span pays 420 + 180, so the wider sixth wins.
    const auto above = pick_stacked_pair({{64, 70}, {64, 72}}, 64, 70, 60, {0, 4, 7}, false, true);
    ASSERT_TRUE(above);
    EXPECT_EQ(*above, std::make_pair(64.0, 72.0));
    // An empty candidate list gives no pair, so a caller has to test the result before
    // dereferencing it.
    EXPECT_FALSE(pick_stacked_pair({}, 0, 0, 60, {}, false, true));

    // Root position is not required: 57, 60, 64 is A, C, E with the same right to pass as C, E, G.
    // 60, 64, 72 fails because 72 repeats C and leaves two pitch classes, and 60, 62, 67 fails
    // because C, D, G holds no third over a root.
    EXPECT_TRUE(is_complete_triad(60, 64, 67));
    EXPECT_TRUE(is_complete_triad(57, 60, 64));
    EXPECT_FALSE(is_complete_triad(60, 64, 72));
    EXPECT_FALSE(is_complete_triad(60, 62, 67));
}

// Each row breaks the layout conditions in one way: another style, a single voice above, a single
// voice around, or three voices. The starting pitch 55 lies 9 under 64, so a pass that ran by
// mistake on a single voice would have something to move.
TEST(LateTruthPass, GatesLeaveOtherLayoutsAlone) {
    struct Case {
        std::string style, side;
        std::size_t count;
    };
    for (const Case& c : std::vector<Case>{{"simple-harmony-6ths", "below", 1},
                                           {"simple-harmony-3rds", "above", 1},
                                           {"simple-harmony-3rds", "both", 1},
                                           {"simple-harmony-3rds", "below", 3}}) {
        ThirdsFixture f({64, 65});
        f.style = c.style;
        cantor::engine::testing::set_style(f.context, f.style);
        f.side = c.side;
        cantor::engine::testing::set_side(f.context, f.side);
        std::vector<Voice> voices(c.count, voice_of({55, 55}));
        // The pass edits the voices in place, so the comparison needs a copy taken before the
        // call.
        const std::vector<Voice> before = voices;
        output_adapter_classic_harmony_3rds_late_truth_pass(voices, c.count, f.context);
        EXPECT_EQ(voices, before) << c.style << " " << c.side << " " << c.count;
    }
    // With an empty melody there is nothing to measure a third against, and the voice keeps its
    // note even though it has one.
    ThirdsFixture empty({});
    empty.side = "below";
    cantor::engine::testing::set_side(empty.context, empty.side);
    std::vector<Voice> voices = {voice_of({55})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 1, empty.context);
    EXPECT_EQ(pitches_of(voices[0]), (List{55}));
}

// Under 64 the two thirds are 61 and 60, and only 60 is in C major. So 61 moves too, although it
// already lies a minor third under the melody.
TEST(LateTruthPass, SingleVoiceBelowSnapsToTheScaleThird) {
    ThirdsFixture f({64, 64, 64});
    f.side = "below";
    cantor::engine::testing::set_side(f.context, f.side);
    std::vector<Voice> voices = {voice_of({55, 61, 59})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 1, f.context);
    EXPECT_EQ(pitches_of(voices[0]), (List{60, 60, 60}));

    // With both thirds in the scale the nearer one stays; a floor over m - 3 leaves the slot.
    f.scale = {0, 1, 4};
    // The context holds a pointer to f.scale, so the new scale takes effect without setting it
    // again. Now 61 and 60 both fit: 61 stays, and 55 goes to 60, which is 5 away instead of 6.
    // The voice is also one note shorter than the melody.
    voices = {voice_of({61, 55})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 1, f.context);
    EXPECT_EQ(pitches_of(voices[0]), (List{61, 60}));
    // Both thirds, 61 and 60, now fall under the floor of 62. The slot keeps 55 although that is
    // under the floor as well: without a candidate the pass does not clamp.
    f.context.lower = 62.0;
    voices = {voice_of({55})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 1, f.context);
    EXPECT_EQ(pitches_of(voices[0]), (List{55}));
}

TEST(LateTruthPass, SplitTakesTheCompactSplit) {
    // Melody E over C: the split is G above and C below; a pair already there stays.
    ThirdsFixture f({64, 64});
    f.pcs = {List{0, 4, 7}, List{0, 4, 7}};
    // The context stores only the address of this list, so it must live until the pass returns.
    OptionalPitchClassLists lists = {f.pcs[0], f.pcs[1]};
    f.context.pitch_classes_by_position = &lists;
    // The fixture's default side is "both", so no side is set here. Slot 0 already holds the
    // split, 3 over and 4 under 64; slot 1 has 69 and 62 and must be pulled to it.
    std::vector<Voice> voices = {voice_of({67, 69}), voice_of({60, 62})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 2, f.context);
    EXPECT_EQ(pitches_of(voices[0]), (List{67, 67}));
    EXPECT_EQ(pitches_of(voices[1]), (List{60, 60}));
}

TEST(LateTruthPass, TwoBelowTakeTheCloseTriad) {
    // Melody E over C major: near C (4 under), far G (9 under) on the strong beat.
    ThirdsFixture f({64, 64});
    f.side = "below";
    cantor::engine::testing::set_side(f.context, f.side);
    OptionalPitchClassLists lists = {List{0, 4, 7}, List{0, 4, 7}};
    f.context.pitch_classes_by_position = &lists;
    std::vector<Voice> voices = {voice_of({59, 59}), voice_of({50, 50})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 2, f.context);
    EXPECT_EQ(voices[0].notes[0].pitch, 60);
    EXPECT_EQ(voices[1].notes[0].pitch, 55);
    // The second slot is checked for order alone, far under near under the melody, so its exact
    // pitches are left open.
    EXPECT_LT(voices[1].notes[1].pitch, voices[0].notes[1].pitch);
    EXPECT_LT(voices[0].notes[1].pitch, 64);
}

TEST(LateTruthPass, TwoAboveTakeTheCloseTriad) {
    // Melody E over C major: G (3 over) and C (8 over), written even where the voices stood elsewhere.
    ThirdsFixture f({64, 64});
    f.side = "above";
    cantor::engine::testing::set_side(f.context, f.side);
    OptionalPitchClassLists lists = {List{0, 4, 7}, List{0, 4, 7}};
    f.context.pitch_classes_by_position = &lists;
    // In slot 0 both voices have to move, 65 to 67 and 70 to 72; slot 1 is already the wanted
    // triad and must come out unchanged.
    std::vector<Voice> voices = {voice_of({65, 67}), voice_of({70, 72})};
    output_adapter_classic_harmony_3rds_late_truth_pass(voices, 2, f.context);
    EXPECT_EQ(pitches_of(voices[0]), (List{67, 67}));
    EXPECT_EQ(pitches_of(voices[1]), (List{72, 72}));
}

// Calls the alignment helper directly. Where the melody repeats a pitch, the far voice is drawn to
// the pitch it holds most often there, provided that pitch has a large enough share: 4 of 5 is
// enough, 2 of 4 is not. The cases bracket the cutoff without fixing it.
TEST(LateTruthPass, FarVoiceAlignsOverRepeatedMelodyPitches) {
    struct Case {
        const char* name;
        List far;
        List expected;
    };
    const std::vector<Case> cases = {
        {"a share of 0.8 moves the odd one", {68, 68, 68, 68, 67}, {68, 68, 68, 68, 68}},
        {"a share of 0.5 moves nothing", {68, 68, 67, 67}, {68, 68, 67, 67}},
    };
    for (const Case& c : cases) {
        std::vector<Note> melody;
        // The melody stays on 60 throughout, so all slots belong to one group and the share is
        // counted over the whole row.
        for (std::size_t i = 0; i < c.far.size(); ++i) melody.push_back(Note{60, static_cast<double>(i), 1, std::nullopt, std::nullopt});
        std::vector<Voice> voices = {voice_of(List(c.far.size(), 64)), voice_of(c.far)};
        align_far_voice_to_melody_pitch(voices, melody, c.far.size(), std::nullopt, 84);
        EXPECT_EQ(pitches_of(voices[1]), c.expected) << c.name;
    }
}

}  // namespace

/*
 * Runs the cleanup passes for two voices above a melody one at a time and reads back the pitches
 * they leave, then checks the move cost, filters and orderings on their own. A Line owns the
 * melody, voices and context; slots() wraps them for a pass, which changes the voices in place,
 * and pair() shows the result. Many table rows come in near-twins, where one sets a pass off and
 * the other misses a single condition and must stay untouched. Both kinds matter, since a pass
 * that fires too often spoils pairs that were already good.
 */
#include "engine/adapters/basic_triads/above_cleanup_slot_passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;

namespace cantor::engine::two_above {
namespace {

// The cost of a refused move. Infinity equals itself, so EXPECT_EQ can test for it directly.
const double kInf = std::numeric_limits<double>::infinity();

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// Two voices over a melody, one chord label for the whole line (tonic C), ceiling 96.
struct Line {
    std::string side = "above";
    std::vector<Note> melody;
    std::vector<Voice> voices{Voice{"a", {}}, Voice{"b", {}}};
    AdapterContext context;

    // The three lists run in parallel, one entry per slot, and slot i starts at time i. The loop
    // is bounded by the melody alone, so lower and upper must be at least as long as m.
    Line(const std::vector<double>& m, const std::vector<double>& lower, const std::vector<double>& upper,
         const char* label = "I") {
        for (std::size_t i = 0; i < m.size(); ++i) {
            melody.push_back(note(m[i], static_cast<double>(i)));
            voices[0].notes.push_back(note(lower[i], static_cast<double>(i)));
            voices[1].notes.push_back(note(upper[i], static_cast<double>(i)));
        }
        set_side(context, side);
        context.tonic = 0.0;
        context.tones = std::vector<SlotToneRecord>{{label, {}, 0.0}};
    }
    // The passes write through to this Line's voices, which is how pair() sees their work. The
    // Line therefore has to outlive the slots made from it.
    AboveCleanupSlots slots() { return {voices, context, melody, {40.0, 96.0, 108.0, std::nullopt}, melody.size()}; }
    std::pair<double, double> pair(std::size_t i) const { return {voices[0].notes[i].pitch, voices[1].notes[i].pitch}; }
};

using Pass = void (*)(AboveCleanupSlots&);
using P = std::pair<double, double>;

struct Case {
    const char* name;
    Pass pass;
    double melody;
    P voices;
    const char* label;
    P expected;
};

TEST(AboveCleanupSlotPasses, SingleSlotCases) {
    // The first three rows isolate the conditions of one pass. Over melody 84 the pair sits 4 and
    // 9 above, and the upper voice comes down to 8 above. With melody 83 the intervals are the
    // same but the melody is too low, and in the third row the lower voice is 6 above instead of
    // 4, so neither pair moves.
    const std::vector<Case> cases{
        {"narrowing: upper comes down to 92", narrow_upper_voice_over_high_melody, 84, {88, 93}, "I", {88, 92}},
        {"narrowing: melody 83 untouched", narrow_upper_voice_over_high_melody, 83, {87, 92}, "I", {87, 92}},
        {"narrowing: lower 6 above not the shape", narrow_upper_voice_over_high_melody, 84, {90, 95}, "I", {90, 95}},
        {"root melody: doubled root becomes third and fifth", complete_root_melody_triad, 60, {67, 72}, "I", {64, 67}},
        {"root melody: third and fifth already there", complete_root_melody_triad, 60, {64, 67}, "I", {64, 67}},
        {"root melody: melody not the root", complete_root_melody_triad, 64, {67, 72}, "I", {67, 72}},
        {"split: clean pair over a high melody stays", split_pair_around_high_melody, 86, {89, 95}, "I", {89, 95}},
        {"split: melody 83 untouched", split_pair_around_high_melody, 83, {84, 95}, "I", {84, 95}},
        {"high rebuild: chord-tone melody, semitone kept", rebuild_high_melody_pairs, 86, {87, 95}, "ii", {87, 95}},
        {"high rebuild: melody 78 untouched", rebuild_high_melody_pairs, 78, {80, 79}, "I", {80, 79}},
        {"rebuild: tritone over the melody is rebuilt away", rebuild_harsh_or_disordered_pairs, 70, {76, 79}, "I",
         {79, 84}},
        {"rebuild: clean pair stays", rebuild_harsh_or_disordered_pairs, 70, {74, 79}, "V", {74, 79}},
        {"rebuild: melody near the top untouched", rebuild_harsh_or_disordered_pairs, 88, {89, 90}, "I", {89, 90}},
        {"missing tone: general search finds the fifth", place_missing_upper_chord_tone, 60, {64, 71}, "I", {64, 67}},
        {"missing tone: chord-tone upper under 84 skipped", place_missing_upper_chord_tone, 60, {64, 72}, "I", {64, 72}},
        {"non-chord tones: chord tones written back", replace_non_chord_tones, 60, {64, 67}, "I", {64, 67}},
        {"rescue: melody 78 untouched", rescue_harsh_upper_voice, 78, {82, 84}, "I", {82, 84}},
        {"order: crossed pair swapped", order_pair_per_slot, 60, {80, 76}, "I", {76, 80}},
    };
    for (const Case& c : cases) {
        // A new Line for each row, because a pass overwrites the voices and its result would
        // otherwise become the next row's input.
        Line line({c.melody}, {c.voices.first}, {c.voices.second}, c.label);
        AboveCleanupSlots slots = line.slots();
        c.pass(slots);
        EXPECT_EQ(line.pair(0), c.expected) << c.name;
    }
}

TEST(AboveCleanupSlotPasses, HighMelodiesEndAroundOrAboveTheMelody) {
    {
        Line line({86}, {87}, {95});  // a semitone over the melody: rebuilt with the melody inside the pair
        AboveCleanupSlots slots = line.slots();
        split_pair_around_high_melody(slots);
        EXPECT_LT(line.pair(0).first, 86);
        EXPECT_GT(line.pair(0).second, 86);
        EXPECT_LE(line.pair(0).second, 108);
    }
    {
        Line line({80}, {84}, {86});  // the upper voice a tritone over the melody moves; the lower stays
        AboveCleanupSlots slots = line.slots();
        rescue_harsh_upper_voice(slots);
        const auto [lo, hi] = line.pair(0);
        EXPECT_EQ(lo, 84);
        EXPECT_NE(hi, 86);
        // Folds the distance to the melody into one octave, so that 1, 6 and 11 also catch their
        // compound forms. The old upper voice, 86, gives 6; a 93 would give 13, folded to 1. The
        // absolute value keeps the remainder from turning negative if the voice ends under the
        // melody.
        const double r = std::fmod(std::fabs(hi - 80), 12.0);
        EXPECT_TRUE(r != 1 && r != 6 && r != 11) << hi;
    }
    {
        Line line({86}, {88}, {91}, "I");  // non-chord melody, lower only 2 above: rebuilt higher
        AboveCleanupSlots slots = line.slots();
        rebuild_high_melody_pairs(slots);
        EXPECT_GE(line.pair(0).first - 86, 4);
        EXPECT_LE(line.pair(0).first, 100);  // voice 0's ceiling under melody 86
    }
}

TEST(AboveCleanupSlotPasses, SingleVoiceMoveCost) {
    const std::vector<double> chord{0, 4, 7};
    MoveEnvironment env{76, 80, 96, nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 87, &chord};
    EXPECT_TRUE(std::isfinite(single_voice_move_cost(env, 87)));
    // Each pitch breaks a different rule: 86 is a tritone over melody 80, 81 a semitone over it,
    // 82 a tritone over the lower voice at 76, and 97 lies past the ceiling of 96.
    for (double rejected : {86.0, 81.0, 82.0, 97.0}) EXPECT_EQ(single_voice_move_cost(env, rejected), kInf) << rejected;
    // The second term is 10 per semitone away from the 87 in the environment: 96 is 9 away and
    // adds 90, while 84 below is 3 away and adds 30.
    EXPECT_EQ(single_voice_move_cost(env, 96), 12.0 * 1 + 10.0 * 9);  // a chord tone at the ceiling
    // 84: 4 over the melody (interval term 36), 8 over the lower voice, a chord tone.
    EXPECT_EQ(single_voice_move_cost(env, 84), 36.0 + 30.0);

    MoveEnvironment leap{60, 60, 96, nullptr, 70.0, std::nullopt, 4.0, std::nullopt, 74, &chord};
    EXPECT_EQ(single_voice_move_cost(leap, 82), kInf);  // an octave from 70 beyond the leap of 4
    // Also more than 4 away from 70, but by 11 semitones, one short of the octave, so exceeding
    // the leap is not enough for a refusal.
    EXPECT_TRUE(std::isfinite(single_voice_move_cost(leap, 81)));
}

TEST(AboveCleanupSlotPasses, FilterAndOrderings) {
    const std::optional<std::vector<double>> none;
    const std::optional<std::vector<double>> major{std::vector<double>{0, 2, 4, 5, 7, 9, 11}};
    // The lower voice's raise: voice pitch, melody pitch, the upper voice as bound, the ceiling, the scale.
    const auto raised = [](double voice, double melody, const std::optional<std::vector<double>>& scale) {
        std::vector<double> list{70, 71, 72, 73, 90};
        stack_top_candidates(list, voice, melody, 90.0, 96.0, scale);
        return list;
    };
    EXPECT_EQ(raised(60, 64, none), (std::vector<double>{71, 72, 73}));
    // The scale takes out 73, whose pitch class 1 is not in C major; with nullopt it stays.
    EXPECT_EQ(raised(60, 64, major), (std::vector<double>{71, 72}));
    EXPECT_EQ(raised(65, 60, none), (std::vector<double>{70, 72, 73}));
    // The lower limit is exclusive and the upper one inclusive: 60 goes, 72 stays.
    EXPECT_EQ(keep_scale_candidates_in_range({60, 66, 72, 73}, 60, 72, none), (std::vector<double>{66, 72}));

    std::vector<double> fifths{66, 68, 67, 74};
    sort_candidates_near_fifth_above(fifths, 60);
    // The target is 67, a fifth over 60. 66 and 68 are both 1 away from it and keep their input
    // order.
    EXPECT_EQ(fifths, (std::vector<double>{67, 66, 68, 74}));
    std::vector<double> bounded{57, 68, 67};
    sort_candidates_by_bounded_distance(bounded, {std::nullopt, std::nullopt, 67, 60});
    EXPECT_EQ(bounded, (std::vector<double>{67, 68, 57}));

    struct Ordering {
        const char* name;
        bool wide;
        BoundedOrder context;
        std::vector<double> list, expected;
    };
    // In the first row the order follows the distance from 70: 2, 10, 14, 22 and 34. In the
    // second, 91 and 92 are both 3 in total from the neighbours 93 and 90, and 92 comes first as
    // the nearer to 94. The third row fixes the order of the floating-point additions: regrouping
    // the sum could swap 85 and 37, and the tie needs a stable sort.
    const std::vector<Ordering> orderings{
        {"wide, no neighbours", true, {std::nullopt, std::nullopt, 70, 60}, {36, 48, 60, 72, 84}, {72, 60, 84, 48, 36}},
        {"narrow with neighbours", false, {93.0, 90.0, 94, 84}, {91, 92}, {92, 91}},
        // 49 and 73 tie exactly and keep their order; 85 sums one unit in the last place below 37.
        {"grouping of the sum", true, {59.0, 62.0, 60, 52}, {37, 49, 61, 73, 85}, {61, 49, 73, 85, 37}},
    };
    for (const Ordering& o : orderings) {
        std::vector<double> list = o.list;
        if (o.wide) sort_candidates_by_bounded_interval(list, o.context);
        else sort_candidates_by_bounded_distance(list, o.context);
        EXPECT_EQ(list, o.expected) << o.name;
    }

    // The result centres on 49, the octave of 61 nearest to 50, with two octaves on either side.
    EXPECT_EQ(octave_placements(61, 50), (std::vector<double>{25, 37, 49, 61, 73}));
    // A null first source adds nothing, and both copies of the excluded 60 are dropped.
    EXPECT_EQ(collect_pitches_except(nullptr, {60, 64, 60, 67}, 60), (std::vector<double>{64, 67}));
    EXPECT_EQ(count_members({60, 60, 62}, {60}), 2);
}

}  // namespace
}  // namespace cantor::engine::two_above

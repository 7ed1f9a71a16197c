/*
 * Checks the steps that choose one voice under the melody: finding the chord at a note, setting
 * the floor and ceiling for that melody pitch, listing candidates inside them, and pricing each
 * candidate. The chord and the register feed both the listing and the pricing, so the tests pass
 * the same kinds of values to each. An infinite cost marks a pitch that is refused outright, while
 * finite costs only rank the rest.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/one_voice_below_services.hpp"
#include "engine/base/pitch_class.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::one_voice_below;
using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The defaults give a wide register with no scale limit, so a test names only the bound it is
// about.
OneVoiceBelowRegister open_register(double floor = 36, double below = 84, double above = 84) {
    return OneVoiceBelowRegister{floor, below, above, std::nullopt};
}

TEST(OneVoiceBelowChordTones, PositionListsFirstThenTheSlotSoundingAtTheNote) {
    struct Case {
        std::string name;
        std::optional<List> position;
        std::optional<double> root;
        std::optional<std::string> quality;
        std::vector<SlotToneRecord> slots;
        double time;
        std::optional<List> classes;
        std::optional<double> want_root, want_fifth;
    };
    // In the X9 row the first tone, 67, gives root 7. Of the others, 59 lies 4 above it by class
    // and 62 lies 7 above, so 2 becomes the fifth. In the first row the listed 64 has no effect:
    // root 60 with minor yields 0, 3, 7.
    const std::vector<Case> cases{
        {"a given root and quality replace the listed pitches", List{60, 64, 67}, 60.0, "minor", {}, 0, List{0, 3, 7}, 0, 7},
        {"two pitches without roots: first is root, second fifth", List{62, 65}, std::nullopt, std::nullopt, {}, 0,
         List{2, 5}, 2, 5},
        {"one pitch without roots has no fifth", List{64}, std::nullopt, std::nullopt, {}, 0, List{4}, 4, std::nullopt},
        {"an empty position list falls to the slots", List{}, 60.0, std::nullopt, {{"IV", {}, 0}}, 0, List{5, 9, 0}, 5, 0},
        {"of equal starts the later slot decides", std::nullopt, std::nullopt, std::nullopt,
         {{"I", {}, 0}, {"V", {}, 0}}, 1, List{7, 11, 2}, 7, 2},
        {"a slot 0.005 after the note counts", std::nullopt, std::nullopt, std::nullopt,
         {{"I", {}, 0}, {"vi", {}, 1.005}}, 1, List{9, 0, 4}, 9, 4},
        {"a slot 0.02 after the note does not", std::nullopt, std::nullopt, std::nullopt,
         {{"I", {}, 0}, {"vi", {}, 1.02}}, 1, List{0, 4, 7}, 0, 7},
        {"unknown label: its tones, fifth nearest a fourth or fifth", std::nullopt, std::nullopt, std::nullopt,
         {{"X9", {67, 59, 62}, 0}}, 0, List{7, 11, 2}, 7, 2},
        {"no slot started yet: no chord", std::nullopt, std::nullopt, std::nullopt, {{"I", {}, 4}}, 1, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The context keeps the addresses of these lists, so they must outlive the call below. A
        // pointer is set only when the row supplies a value, which keeps an absent list distinct
        // from an empty one.
        OptionalPitchClassLists position;
        List roots;
        OptionalTexts qualities;
        std::vector<SlotToneRecord> tones = c.slots;
        AdapterContext context;
        if (c.position) {
            position.push_back(c.position);
            context.pitch_classes_by_position = &position;
        }
        if (c.root) {
            roots.push_back(*c.root);
            context.roots = &roots;
        }
        if (c.quality) {
            qualities.push_back(c.quality);
            context.qualities = &qualities;
        }
        context.tones = tones;
        const auto got = slot_chord_tones(context, 0.0, 0, c.time);
        ASSERT_EQ(got.has_value(), c.classes.has_value()) << c.name;
        // Rows that expect no chord end here, since an empty result must not be dereferenced.
        if (!got) continue;
        EXPECT_EQ(got->pitch_classes, *c.classes) << c.name;
        EXPECT_EQ(got->root, c.want_root) << c.name;
        EXPECT_EQ(got->fifth, c.want_fifth) << c.name;
    }
}

TEST(OneVoiceBelowRegisterWindow, FloorRisesUnderLowMelodiesAndCeilingUnderVeryHighOnes) {
    const OneVoiceBelowRegister reg = open_register(28, 84, 88);
    struct Case {
        double m, floor, ceiling;
    };
    // The raised floor ends between 55 and 56, where it falls back to the register's 28. At 95 the
    // ceiling is one under the melody; at 100 that would be 99, but it stops at 96.
    for (const Case& c : std::vector<Case>{{45, 31, 84}, {46, 33, 84}, {52, 34, 84}, {55, 35, 84}, {56, 28, 84},
                                           {94, 28, 84}, {95, 28, 94}, {100, 28, 96}}) {
        EXPECT_EQ(one_voice_below_floor(reg, c.m), c.floor) << c.m;
        EXPECT_EQ(one_voice_below_ceiling(reg, c.m), c.ceiling) << c.m;
    }
    // The table's 31 for this melody is lower than the register's 36, so the register wins: the
    // low-melody rule can raise a floor but not lower it.
    EXPECT_EQ(one_voice_below_floor(open_register(36), 45), 36);
}

TEST(OneVoiceBelowCandidates, StayInTheWindowAndTheScaleAndCutAtEighteen) {
    const NoteChordTones none;
    const List got = below_voice_candidates(open_register(), 52, 60, none, false, 0);
    EXPECT_EQ(got.size(), 18u);
    // The current pitch has to survive the cut to 18, so that staying put remains a choice.
    EXPECT_NE(std::find(got.begin(), got.end(), 52.0), got.end());
    for (double p : got) {
        EXPECT_GE(p, 36) << p;
        EXPECT_LE(p, 84) << p;
        EXPECT_NE(p, 60) << p;
    }
    // A scale drops even the current pitch when it is outside.
    OneVoiceBelowRegister scaled = open_register();
    scaled.allowed = List{0, 2, 4, 5, 7, 9, 11};
    const NoteChordTones c_major{{0, 4, 7}, 0, 7};
    // 54 is the current pitch, and its class 6 is not in the scale.
    for (double p : below_voice_candidates(scaled, 54, 67, c_major, true, 49)) {
        EXPECT_TRUE(contains_value(*scaled.allowed, pitch_class(p))) << p;
        EXPECT_NE(p, 54);
    }
    // A very high melody opens the window to 95.
    const List high = below_voice_candidates(open_register(36, 84, 84), 84, 96, c_major, false, 0);
    EXPECT_NE(std::find(high.begin(), high.end(), 91.0), high.end());
    for (double p : high) EXPECT_LE(p, 95);
}

TEST(OneVoiceBelowCandidateCost, WeighsDistanceMotionChordAndClashes) {
    const NoteChordTones none;
    const NoteChordTones c_major{{0, 4, 7}, 0, 7};
    const NoteChordTones no_list{{}, 0, 7};
    struct Case {
        std::string name;
        double a, b, m;
        NoteChordTones chord;
        double want;
        // Rows that leave this out get floor 36 and both ceilings at 84.
        OneVoiceBelowRegister reg = open_register();
    };
    // Columns are candidate, current pitch and melody. In the first row 60 is 7 under 67, which
    // fits, so only the move of 5 and the flat -12 remain. At 14 under 100 the nearest fitting
    // distance is 12, hence 30 * 2. The -12 appears in the finite rows under the melody, not in
    // those above it.
    const std::vector<Case> cases{
        {"a fifth under the melody, 5 from the current pitch", 60, 55, 67, none, 1.05 * 5 - 12},
        {"the melody pitch itself", 67, 55, 67, none, kInf},
        {"above a melody over 52", 62, 55, 60, none, kInf},
        {"above a low melody, a pitch below on offer", 55, 55, 50, none, 240},
        {"above a low melody, nothing below in the window", 55, 55, 50, none, 120, open_register(46)},
        {"a semitone under the melody", 59, 59, 60, none, 30 * 2 - 12 + 2100 + 1800},
        {"14 under a very high melody", 86, 86, 100, none, 30 * 2 - 12 + 64 * 5},
        {"no chord list: the bass root still pays off at a low melody", 36, 36, 48, no_list, 30 * 0 - 12 - 38},
        {"a non-chord tone where a chord tone is on offer", 62, 62, 67, c_major, kInf},
        {"under the floor", 35, 35, 67, none, kInf},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(below_voice_candidate_cost(c.reg, c.a, c.b, c.m, c.chord), c.want) << c.name;
    // The same non-chord tone is only penalised when no chord tone lies at a preferred distance.
    OneVoiceBelowRegister narrow = open_register(61, 61, 84);
    // Floor and ceiling both at 61 leave a single pitch, whose class 1 is not in C major's chord.
    // With no chord tone to prefer, refusing it as well would leave the voice nothing to sing.
    EXPECT_FALSE(has_chord_tone_below_option(narrow, 67, c_major));
    EXPECT_TRUE(std::isfinite(below_voice_candidate_cost(narrow, 61, 61, 67, c_major)));
}

}  // namespace

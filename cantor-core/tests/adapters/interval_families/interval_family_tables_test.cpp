/*
 * Pins the lookup tables behind the interval-family styles by building voices by hand and
 * comparing the answers with literal lists. The first test sends one table of voices through two
 * small helpers, so each row fixes the pitch classes and the distances together, or the absence of
 * either. The second test covers the calls that also take a melody pitch, a scale and a chord, and
 * the text labels given for whole placements.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/interval_family_tables.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// The lookup result is tested for presence, then dereferenced twice to reach the list. Copying
// into an optional lets the test compare contents while keeping "no set" apart from an empty list.
std::optional<List> classes(IntervalFamilyVoice v) {
    auto t = interval_family_vertical_set(v);
    return t ? std::optional<List>(**t) : std::nullopt;
}
std::optional<List> distances(IntervalFamilyVoice v) {
    auto t = interval_family_target_set(v);
    return t ? std::optional<List>(**t) : std::nullopt;
}

TEST(IntervalFamilyTables, ClassAndDistanceSets) {
    struct Case {
        const char* name;
        // Filled by position: style, placement, voice count and the side this voice is on, then
        // where given a flag, the position on that side and the voicing text.
        IntervalFamilyVoice voice;
        std::optional<List> classes;
        std::optional<List> distances;
    };
    // The rows mark where the tables branch. With two sixths voices on one side, position 0 gives
    // classes 3 to 5, position 1 adds 8 and 9, and position 2 has no classes, though above the
    // melody it still has distances. For open thirds the exact text "inverted" exchanges the
    // classes of the two sides, {3, 4, 8, 9} and {0}; a capital letter falls back to the standard
    // sets. The distances are not a plain exchange: inverted below gives {3, 4}, not the six
    // values of standard above.
    const std::vector<Case> cases = {
        {"octaves-fifths above, odd placement", {StyleId::SimpleHarmonyOctavesFifths, Side::Other, 3, Side::Above}, List{0, 7},
         List{5, 12}},
        {"octaves-fifths below", {StyleId::SimpleHarmonyOctavesFifths, Side::Below, 1, Side::Below}, List{0, 5}, List{5, 12}},
        {"octaves-fifths, two above, outer", {StyleId::SimpleHarmonyOctavesFifths, Side::Above, 2, Side::Above, true, 1}, List{0, 7},
         List{12, 19, 24}},
        {"octaves-fifths, two both", {StyleId::SimpleHarmonyOctavesFifths, Side::Both, 2, Side::Below}, List{0, 5}, List{5, 12}},
        {"thirds, one voice both", {StyleId::SimpleHarmony3rds, Side::Both, 1, Side::Above}, List{3, 4}, List{3, 4}},
        {"thirds, three voices both", {StyleId::SimpleHarmony3rds, Side::Both, 3, Side::Above}, List{3, 4, 5}, std::nullopt},
        {"thirds, two above, unknown", {StyleId::SimpleHarmony3rds, Side::Above, 2, Side::Above}, std::nullopt, std::nullopt},
        {"sixths, 2.5 voices", {StyleId::SimpleHarmony6ths, Side::Both, 2.5, Side::Above}, std::nullopt, List{8, 9, 20, 21, 32, 33}},
        {"sixths, zero voices", {StyleId::SimpleHarmony6ths, Side::Above, 0, Side::Above}, std::nullopt, List{8, 9, 20, 21, 32, 33}},
        {"sixths, one voice", {StyleId::SimpleHarmony6ths, Side::Above, 1, Side::Above}, List{8, 9}, List{8, 9, 20, 21, 32, 33}},
        {"sixths, two both", {StyleId::SimpleHarmony6ths, Side::Both, 2, Side::Above}, List{3, 4, 5, 7, 8, 9},
         List{3, 4, 5, 7, 8, 9, 20, 21}},
        {"sixths, two above, near", {StyleId::SimpleHarmony6ths, Side::Above, 2, Side::Above, true, 0}, List{3, 4, 5}, List{3, 4, 5}},
        {"sixths, two below, outer", {StyleId::SimpleHarmony6ths, Side::Below, 2, Side::Below, true, 1}, List{3, 4, 5, 8, 9},
         List{8, 9, 15, 16, 17, 20, 21}},
        {"sixths, two below, side position 2", {StyleId::SimpleHarmony6ths, Side::Below, 2, Side::Below, true, 2}, std::nullopt,
         std::nullopt},
        {"sixths, two above, side position 2", {StyleId::SimpleHarmony6ths, Side::Above, 2, Side::Above, true, 2}, std::nullopt,
         List{8, 9, 20, 21, 32, 33}},
        {"open thirds above", {StyleId::OpenHarmony3rds, Side::Both, 2, Side::Above}, List{3, 4, 8, 9}, List{3, 4, 8, 9, 20, 21}},
        {"open thirds below", {StyleId::OpenHarmony3rds, Side::Both, 2, Side::Below}, List{0}, List{12, 24, 36}},
        {"open thirds inverted above", {StyleId::OpenHarmony3rds, Side::Both, 2, Side::Above, false, 0, "inverted"}, List{0},
         List{12, 24, 36}},
        {"open thirds inverted below", {StyleId::OpenHarmony3rds, Side::Both, 2, Side::Below, false, 0, "inverted"},
         List{3, 4, 8, 9}, List{3, 4}},
        {"open thirds 'Inverted' is standard", {StyleId::OpenHarmony3rds, Side::Both, 2, Side::Above, false, 0, "Inverted"},
         List{3, 4, 8, 9}, List{3, 4, 8, 9, 20, 21}},
        {"open thirds one voice", {StyleId::OpenHarmony3rds, Side::Both, 1, Side::Above}, std::nullopt, std::nullopt},
        {"open thirds two above", {StyleId::OpenHarmony3rds, Side::Above, 2, Side::Above}, std::nullopt, std::nullopt},
        {"other style", {StyleId::BasicTriads, Side::Both, 2, Side::Above}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classes(c.voice), c.classes) << c.name;
        EXPECT_EQ(distances(c.voice), c.distances) << c.name;
    }
}

TEST(IntervalFamilyTables, IdentityIntervalsAndTruthLabels) {
    const List scale = {0, 2, 4, 5, 7, 9, 11};
    const List chord = {0, 4, 7};
    IntervalFamilyVoice thirds{StyleId::SimpleHarmony3rds, Side::Above, 1, Side::Above};
    // Over 64 a third lands on 67 or 68. Class 7 is in the scale and the chord, class 8 in
    // neither, so 3 is left.
    EXPECT_EQ(interval_family_identity_intervals(thirds, 64, scale, chord), (List{3}));
    IntervalFamilyVoice sixths{StyleId::SimpleHarmony6ths, Side::Above, 1, Side::Above};
    // Without a chord the scale decides alone: 60 + 8 is class 8, outside it, and 60 + 9 is class
    // 9, inside it.
    EXPECT_EQ(interval_family_identity_intervals(sixths, 60, scale, std::nullopt), (List{9}));
    IntervalFamilyVoice open{StyleId::OpenHarmony3rds, Side::Both, 2, Side::Below};
    auto octave = interval_family_identity_intervals(open, 60, std::nullopt, std::nullopt);
    ASSERT_TRUE(octave);
    EXPECT_EQ(*octave, (List{12}));
    octave->push_back(1);  // the caller owns its copy
    // A result that shared storage with the table would now read {12, 1}.
    EXPECT_EQ(*interval_family_identity_intervals(open, 60, std::nullopt, std::nullopt), (List{12}));
    IntervalFamilyVoice fifths{StyleId::SimpleHarmonyOctavesFifths, Side::Above, 1, Side::Above};
    // This style has no identity intervals, even with both a scale and a chord supplied.
    EXPECT_FALSE(interval_family_identity_intervals(fifths, 60, scale, chord));

    // The label depends on style, placement and voice count together: two sixths voices around the
    // melody are a supported split, while one voice under the same placement gets the fallback
    // label. The last two calls show combinations without a label.
    EXPECT_EQ(interval_family_truth_check(StyleId::SimpleHarmony3rds, Side::Both, 2, 64, scale, chord), "compact-split");
    EXPECT_EQ(interval_family_truth_check(StyleId::SimpleHarmony6ths, Side::Both, 2, 64, scale, chord), "split-sixth-support");
    EXPECT_EQ(interval_family_truth_check(StyleId::SimpleHarmony6ths, Side::Both, 1, 64, scale, chord), "bounded-fallback");
    EXPECT_FALSE(interval_family_truth_check(StyleId::SimpleHarmony3rds, Side::Above, 3, 64, scale, chord));
    EXPECT_FALSE(interval_family_truth_check(StyleId::OpenHarmony3rds, Side::Both, 2, 64, scale, chord));
}

}  // namespace

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/interval_family_tables.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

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
        IntervalFamilyVoice voice;
        std::optional<List> classes;
        std::optional<List> distances;
    };
    const std::vector<Case> cases = {
        {"octaves-fifths above, odd placement", {"simple-harmony-octaves-fifths", "sideways", 3, "above"}, List{0, 7},
         List{5, 12}},
        {"octaves-fifths below", {"simple-harmony-octaves-fifths", "below", 1, "below"}, List{0, 5}, List{5, 12}},
        {"octaves-fifths, two above, outer", {"simple-harmony-octaves-fifths", "above", 2, "above", true, 1}, List{0, 7},
         List{12, 19, 24}},
        {"octaves-fifths, two both", {"simple-harmony-octaves-fifths", "both", 2, "below"}, List{0, 5}, List{5, 12}},
        {"thirds, one voice both", {"simple-harmony-3rds", "both", 1, "above"}, List{3, 4}, List{3, 4}},
        {"thirds, three voices both", {"simple-harmony-3rds", "both", 3, "above"}, List{3, 4, 5}, std::nullopt},
        {"thirds, two above, unknown", {"simple-harmony-3rds", "above", 2, "above"}, std::nullopt, std::nullopt},
        {"sixths, 2.5 voices", {"simple-harmony-6ths", "both", 2.5, "above"}, std::nullopt, List{8, 9, 20, 21, 32, 33}},
        {"sixths, zero voices", {"simple-harmony-6ths", "above", 0, "above"}, std::nullopt, List{8, 9, 20, 21, 32, 33}},
        {"sixths, one voice", {"simple-harmony-6ths", "above", 1, "above"}, List{8, 9}, List{8, 9, 20, 21, 32, 33}},
        {"sixths, two both", {"simple-harmony-6ths", "both", 2, "above"}, List{3, 4, 5, 7, 8, 9},
         List{3, 4, 5, 7, 8, 9, 20, 21}},
        {"sixths, two above, near", {"simple-harmony-6ths", "above", 2, "above", true, 0}, List{3, 4, 5}, List{3, 4, 5}},
        {"sixths, two below, outer", {"simple-harmony-6ths", "below", 2, "below", true, 1}, List{3, 4, 5, 8, 9},
         List{8, 9, 15, 16, 17, 20, 21}},
        {"sixths, two below, side position 2", {"simple-harmony-6ths", "below", 2, "below", true, 2}, std::nullopt,
         std::nullopt},
        {"sixths, two above, side position 2", {"simple-harmony-6ths", "above", 2, "above", true, 2}, std::nullopt,
         List{8, 9, 20, 21, 32, 33}},
        {"open thirds above", {"open-harmony-3rds", "both", 2, "above"}, List{3, 4, 8, 9}, List{3, 4, 8, 9, 20, 21}},
        {"open thirds below", {"open-harmony-3rds", "both", 2, "below"}, List{0}, List{12, 24, 36}},
        {"open thirds inverted above", {"open-harmony-3rds", "both", 2, "above", false, 0, "inverted"}, List{0},
         List{12, 24, 36}},
        {"open thirds inverted below", {"open-harmony-3rds", "both", 2, "below", false, 0, "inverted"},
         List{3, 4, 8, 9}, List{3, 4}},
        {"open thirds 'Inverted' is standard", {"open-harmony-3rds", "both", 2, "above", false, 0, "Inverted"},
         List{3, 4, 8, 9}, List{3, 4, 8, 9, 20, 21}},
        {"open thirds one voice", {"open-harmony-3rds", "both", 1, "above"}, std::nullopt, std::nullopt},
        {"open thirds two above", {"open-harmony-3rds", "above", 2, "above"}, std::nullopt, std::nullopt},
        {"other style", {"basic-triads", "both", 2, "above"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classes(c.voice), c.classes) << c.name;
        EXPECT_EQ(distances(c.voice), c.distances) << c.name;
    }
}

TEST(IntervalFamilyTables, IdentityIntervalsAndTruthLabels) {
    const List scale = {0, 2, 4, 5, 7, 9, 11};
    const List chord = {0, 4, 7};
    IntervalFamilyVoice thirds{"simple-harmony-3rds", "above", 1, "above"};
    EXPECT_EQ(interval_family_identity_intervals(thirds, 64, scale, chord), (List{3}));
    IntervalFamilyVoice sixths{"simple-harmony-6ths", "above", 1, "above"};
    EXPECT_EQ(interval_family_identity_intervals(sixths, 60, scale, std::nullopt), (List{9}));
    IntervalFamilyVoice open{"open-harmony-3rds", "both", 2, "below"};
    auto octave = interval_family_identity_intervals(open, 60, std::nullopt, std::nullopt);
    ASSERT_TRUE(octave);
    EXPECT_EQ(*octave, (List{12}));
    octave->push_back(1);  // the caller owns its copy
    EXPECT_EQ(*interval_family_identity_intervals(open, 60, std::nullopt, std::nullopt), (List{12}));
    IntervalFamilyVoice fifths{"simple-harmony-octaves-fifths", "above", 1, "above"};
    EXPECT_FALSE(interval_family_identity_intervals(fifths, 60, scale, chord));

    EXPECT_EQ(interval_family_truth_check("simple-harmony-3rds", "both", 2, 64, scale, chord), "compact-split");
    EXPECT_EQ(interval_family_truth_check("simple-harmony-6ths", "both", 2, 64, scale, chord), "split-sixth-support");
    EXPECT_EQ(interval_family_truth_check("simple-harmony-6ths", "both", 1, 64, scale, chord), "bounded-fallback");
    EXPECT_FALSE(interval_family_truth_check("simple-harmony-3rds", "above", 3, 64, scale, chord));
    EXPECT_FALSE(interval_family_truth_check("open-harmony-3rds", "both", 2, 64, scale, chord));
}

}  // namespace

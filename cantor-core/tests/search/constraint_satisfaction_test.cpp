/*
 * Turns the pitches of a chord, highest voice first, into constraint records for voice order,
 * spacing and parallel motion. Tests compare compact strings made by describe, so one comparison
 * covers the number, order and content of the records.
 */
#include "engine/search/constraint_satisfaction.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

// Writes each record as "first-second:strength:rule;". The rule is the enum's integer value, so
// reordering that enum changes the expected strings.
std::string describe(const std::vector<ConstraintRecord>& records) {
    std::string out;
    for (const auto& r : records) {
        out += std::to_string(static_cast<int>(r.variables[0])) + "-" + std::to_string(static_cast<int>(r.variables[1])) +
               ":" + r.strength + ":" + std::to_string(static_cast<int>(r.rule)) + ";";
    }
    return out;
}

// Twelve semitones is still allowed: 64 to 52 passes while 79 to 64, at 15, does not. The limit is
// soft for the lowest pair, so 60 to 40 gives a soft record.
TEST(ConstraintLists, OrderingAndSpacing) {
    struct Case {
        const char* name;
        std::vector<double> pitches;
        std::string ordering, spacing;
    };
    const std::vector<Case> cases = {
        {"close triad", {72, 67, 64}, "", ""},
        {"lower voice above", {60, 64, 55}, "0-1:hard:2;", ""},
        {"wide upper pair", {79, 64, 52}, "", "0-1:hard:3;"},
        {"wide lowest pair is soft", {72, 60, 40}, "", "1-2:soft:3;"},
        {"equal pitches are fine", {60, 60}, "", ""},
        {"one pitch", {60}, "", ""},
        {"no pitch", {}, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(build_ordering_constraints(c.pitches, 3)), c.ordering) << c.name;
        EXPECT_EQ(describe(build_spacing_constraints(c.pitches, 3)), c.spacing) << c.name;
    }
    EXPECT_EQ(build_ordering_constraints({60, 64}, 2.5).at(0).position, 2.5);
}

}  // namespace

namespace {

TEST(ConstraintLists, VoiceConstraintsSplitByStrength) {
    const auto fifths = build_voice_constraints({67, 60}, {69, 62}, 4);
    EXPECT_EQ(describe(fifths.hard), "0-1:hard:0;");
    EXPECT_TRUE(fifths.soft.empty());
    // An empty previous chord yields no motion constraints, leaving just the spacing record.
    const auto first = build_voice_constraints({}, {72, 60, 40}, 0);
    EXPECT_TRUE(first.hard.empty());
    EXPECT_EQ(describe(first.soft), "1-2:soft:3;");
    const auto mixed = build_voice_constraints({72, 60, 48}, {74, 62, 50}, 1);
    EXPECT_EQ(describe(mixed.hard), "0-1:hard:1;0-2:hard:1;1-2:hard:1;");
}

}  // namespace

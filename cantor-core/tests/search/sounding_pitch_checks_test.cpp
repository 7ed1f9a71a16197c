/*
 * Checks three judgements on pitches that sound together or follow each other: roughness between
 * pairs, parallel perfect intervals between two moments, and a clash with a chord's third. They
 * work on plain lists of pitches, where the position in the list names the voice. Expected values
 * are worked out by hand, except where one form of a function is held to another.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/search/sounding_pitch_checks.hpp"

namespace {

using namespace cantor::engine;

TEST(SoundingPitchChecks, RoughnessPenalty) {
    struct Case {
        const char* name;
        std::vector<double> pitches;
        double penalty;
    };
    // The penalty is a sum over pairs. In the last case 60 with 61 gives -17, 60 with 72 gives 0,
    // and 61 with 72 is taken from the function itself.
    const std::vector<Case> cases = {
        {"semitone at middle C: band -5, spacing -12", {60, 61}, -17},
        {"octave", {60, 72}, 0},
        {"low fifth: band only", {40, 47}, -8},
        {"unison adds nothing", {60, 60}, 0},
        {"one pitch", {60}, 0},
        {"none", {}, 0},
        {"pairs add up", {60, 61, 72}, -17 + 0 + roughness_penalty(std::vector<double>{61, 72})},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roughness_penalty(c.pitches), c.penalty) << c.name;
    // 93 is 24 semitones above 69, so the factor is 2 to the power 2 and 440 becomes exactly 1760.
    EXPECT_EQ(440.0 * std::exp2((93.0 - 69.0) / 12.0), 1760.0);
}

// Doubled pitches read once with their note counts give every note pair's penalty.
TEST(SoundingPitchChecks, RoughnessOfCountsIsThatOfTheNotes) {
    struct Case {
        const char* name;
        std::vector<double> pitches;
        std::vector<double> counts;
        std::vector<double> notes;
    };
    // A pair of distinct pitches weighs the product of its counts, and copies of one pitch add
    // nothing. In the first case 3 x 1 pairs of -17 give -51. With 60 listed twice as 2 and 1, the
    // total is again (2 + 1) x -17.
    const std::vector<Case> cases = {
        {"semitone doubled below", {60, 61}, {3, 1}, {60, 60, 60, 61}},
        {"three pitches, two doubled", {40, 47, 52}, {2, 1, 4}, {40, 40, 47, 52, 52, 52, 52}},
        {"a pitch listed twice is still a unison", {60, 60, 61}, {2, 1, 1}, {60, 60, 60, 61}},
        {"one pitch many times", {60}, {100}, std::vector<double>(100, 60)},
        {"none", {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roughness_penalty_of_counts(c.pitches, c.counts), roughness_penalty(c.notes)) << c.name;
    }
}

TEST(SoundingPitchChecks, ParallelPerfects) {
    // Both voices rise by 2 and stay 7 apart. The position 2.5 is handed through to the record
    // unchanged.
    auto fifths = find_parallel_perfects(std::vector<double>{60, 53}, std::vector<double>{62, 55}, 2.5);
    ASSERT_EQ(fifths.size(), 1u);
    EXPECT_EQ(fifths[0].variables, (std::vector<double>{0, 1}));
    EXPECT_EQ(fifths[0].strength, "hard");
    EXPECT_EQ(fifths[0].position, 2.5);
    EXPECT_EQ(fifths[0].rule, ConstraintRule::parallelFifths);

    auto octaves = find_parallel_perfects(std::vector<double>{60, 48}, std::vector<double>{62, 50}, 1);
    ASSERT_EQ(octaves.size(), 1u);
    EXPECT_EQ(octaves[0].rule, ConstraintRule::parallelOctaves);

    // The lower voice stays on 53, so there is no joint motion.
    EXPECT_TRUE(find_parallel_perfects(std::vector<double>{60, 53}, std::vector<double>{62, 53}, 1).empty());
    // The distance is 7 before and after, but the voices move in opposite directions and swap
    // places.
    EXPECT_TRUE(find_parallel_perfects(std::vector<double>{60, 53}, std::vector<double>{58, 65}, 1).empty());
    EXPECT_TRUE(find_parallel_perfects(std::vector<double>{60}, std::vector<double>{62}, 1).empty());

    // Three voices: pairs in order, unisons count, the shorter list bounds the voices.
    auto three = find_parallel_perfects(std::vector<double>{67, 60, 60, 40}, std::vector<double>{69, 62, 62}, 1);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].variables, (std::vector<double>{0, 1}));
    EXPECT_EQ(three[0].rule, ConstraintRule::parallelFifths);
    EXPECT_EQ(three[1].variables, (std::vector<double>{0, 2}));
    EXPECT_EQ(three[2].variables, (std::vector<double>{1, 2}));
    EXPECT_EQ(three[2].rule, ConstraintRule::parallelOctaves);
}

TEST(SoundingPitchChecks, ChordThirdClashWeight) {
    // Root, quality and reference pitch. The absent quality is read as major, which puts the third
    // on class 4.
    const ChordThirdContext c_major{60.0, std::nullopt, 64.0};
    struct Case {
        const char* name;
        ChordThirdContext context;
        double candidate;
        std::vector<double> others;
        double weight;
    };
    // The weight 7 passed in below comes back whole or not at all. It needs a root, a reference on
    // the chord's third, no other voice on that third and a candidate that is neither the third
    // nor a semitone from it. Classes are compared, not pitches: 76 counts as the third 64, and 52
    // as another E.
    const std::vector<Case> cases = {
        {"G leaves the reference's E free", c_major, 67, {}, 7},
        {"F a semitone above the third", c_major, 65, {}, 0},
        {"E flat a semitone below", c_major, 63, {}, 0},
        {"F sharp is two away", c_major, 66, {}, 7},
        {"the third itself", c_major, 76, {}, 0},
        {"another E sounds", c_major, 67, {52}, 0},
        {"NaN others are ignored", c_major, 67, {NAN}, 7},
        {"minor moves the third to E flat", {60.0, "minor", 63.0}, 67, {}, 7},
        {"minor, E is a semitone from it", {60.0, "minor", 63.0}, 64, {}, 0},
        {"minor, reference on E", {60.0, "minor", 64.0}, 67, {}, 0},
        {"no root", {std::nullopt, std::nullopt, 64.0}, 67, {}, 0},
        {"no reference", {60.0, std::nullopt, std::nullopt}, 67, {}, 0},
        {"diminished", {59.0, "diminished", 62.0}, 66, {}, 7},
        {"diminished, E flat beside D", {59.0, "diminished", 62.0}, 63, {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(chord_third_clash_weight(c.context, c.candidate, c.others, 7), c.weight) << c.name;
}

}  // namespace

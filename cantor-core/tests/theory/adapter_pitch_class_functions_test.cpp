/*
 * Pins how pitches fold to classes and which pairs count as a clash, the second through a table
 * whose rows vary guide, chord and pitches.
 */
#include "engine/theory/adapter_pitch_class_functions.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// 60, 72 and 48 all fold to class 0, which is listed once. The negative pitch must wrap to 11,
// where a bare fmod would leave -1.
TEST(CollectPitchClassesOfSlice, DistinctInFirstSeenOrder) {
    EXPECT_EQ(collect_pitch_classes_of_slice({60, 72, 64, 48}), (std::vector<double>{0, 4}));
    EXPECT_EQ(collect_pitch_classes_of_slice({-1}), (std::vector<double>{11}));
    EXPECT_TRUE(collect_pitch_classes_of_slice({}).empty());
}

TEST(IsClashingPitchPair, SemitonesAndExposedTritones) {
    struct Case {
        const char* name;
        std::optional<double> guide;
        std::vector<double> chord;
        double tested, reference;
        bool clash;
    };
    // Pairs 11 semitones and 1 semitone apart clash without a guide. The tritone 66 over 60
    // clashes only when the guide shares 60's class, as 72 does, and the chord lacks class 6.
    const std::vector<Case> cases = {
        {"semitone", std::nullopt, {}, 61, 72, true},
        {"major seventh", std::nullopt, {}, 71, 72, true},
        {"tritone onto the guide's class", 72, {0, 4, 7}, 66, 60, true},
        {"tritone whose tested class is a chord tone", 72, {0, 4, 6, 7}, 66, 60, false},
        {"tritone without a guide", std::nullopt, {0, 4, 7}, 66, 60, false},
        {"fifth", std::nullopt, {}, 67, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_clashing_pitch_pair(c.guide, c.chord, c.tested, c.reference), c.clash);
    }
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks that an augmented triad between two voices and the melody is broken by moving one voice a
 * semitone within the scale, and that nothing moves when the scale is missing or the style is
 * another one. Both tests run the adapter in place on voices and compare pitches slot by slot.
 */
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_augmented_vertical_soften.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(AugmentedVerticalSoften, BreaksTheTriadByTheCheapestFirstMove) {
    GuardSetup setup("basic-triads", "below", 2);
    setup.scale = {0, 2, 4, 5, 7, 9, 11};
    setup.melody_at({60, 60});
    // Under melody 60 the first slot has classes 4, 8 and 0, an augmented triad; the second has 4,
    // 7 and 0, a major triad. Raising 52 to 53 gives 5, 8, 0.
    auto voices = voices_at({{52, 52}, {56, 55}});
    output_adapter_augmented_vertical_soften(voices, 2, setup.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{53, 56})) << "voice 0 is tried first; -1 is 51, off the scale";
    EXPECT_EQ(pitches_at(voices, 1), (std::vector<double>{52, 55})) << "no augmented triad";
}

TEST(AugmentedVerticalSoften, NeedsTheStyleAndAScale) {
    GuardSetup setup("smooth-pop-chords", "below", 2);
    setup.melody_at({60});
    auto voices = voices_at({{52}, {56}});
    output_adapter_augmented_vertical_soften(voices, 2, setup.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{52, 56}));
    GuardSetup other("close-harmony", "below", 2);
    // The scale is supplied here, so the style alone keeps the same chord unchanged.
    other.scale = {0, 2, 4, 5, 7, 9, 11};
    other.melody_at({60});
    output_adapter_augmented_vertical_soften(voices, 2, other.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{52, 56}));
    EXPECT_TRUE(has_augmented_triad({8, 0, 4}));
    EXPECT_FALSE(has_augmented_triad({0, 4, 7}));
}

}  // namespace

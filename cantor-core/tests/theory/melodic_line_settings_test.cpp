/*
 * Checks that resolving a melodic line configuration fills in defaults field by field. No
 * configuration and an empty one must resolve alike, and a value that is present is kept even when
 * it looks unusual.
 */
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/melodic_line_settings.hpp"

namespace {

using namespace cantor::engine;

TEST(MelodicLineSettings, DefaultsFillAbsentFields) {
    ResolvedMelodicLineConfig defaults = resolve_melodic_line_config(std::nullopt);
    EXPECT_EQ(defaults.checkpointBeats, (std::vector<double>{0, 2}));
    EXPECT_EQ(defaults.beatsPerMeasure, 4.0);
    EXPECT_EQ(defaults.consonantIntervals, (std::vector<double>{-9, -8, -4, -3, 0, 3, 4, 8, 9}));
    EXPECT_EQ(defaults.minMelodySpacing, 2.0);
    EXPECT_EQ(defaults.melodicWindow, 12.0);
    EXPECT_EQ(defaults.dissonantStepPenalty, -6.0);
    EXPECT_EQ(defaults.dissonantLeapPenalty, -12.0);
    EXPECT_EQ(defaults.dissonantResolutionBonus, 6.0);
    EXPECT_EQ(defaults.staticNotePenalty, -6.0);
    EXPECT_EQ(defaults.checkpointDissonancePenalty, -40.0);
    EXPECT_EQ(defaults.placement, "either");
    EXPECT_EQ(resolve_melodic_line_config(MelodicLineConfig{}), defaults);

    MelodicLineConfig three;
    three.beatsPerMeasure = 3;
    ResolvedMelodicLineConfig r = resolve_melodic_line_config(three);
    EXPECT_EQ(r.beatsPerMeasure, 3.0);
    // Putting back the one changed field and comparing whole structs shows that setting it left
    // the other fields at their defaults.
    r.beatsPerMeasure = 4;
    EXPECT_EQ(r, defaults);

    // Presence alone decides: an empty list and a negative window are taken as given, neither
    // replaced by defaults nor corrected.
    MelodicLineConfig odd;
    odd.consonantIntervals = std::vector<double>{};
    odd.melodicWindow = -5;
    odd.placement = "";
    ResolvedMelodicLineConfig kept = resolve_melodic_line_config(odd);
    EXPECT_TRUE(kept.consonantIntervals.empty());
    EXPECT_EQ(kept.melodicWindow, -5);
    EXPECT_EQ(kept.placement, "");
}

}  // namespace

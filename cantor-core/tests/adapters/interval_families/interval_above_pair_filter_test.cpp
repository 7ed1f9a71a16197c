#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/interval_above_pair_filter.hpp"
#include "engine/adapters/smooth_pop/same_pitch_class_multiset.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TEST(IntervalAbovePairFilter, BetweenThePairClearOfRubs) {
    // The rescue's use: upper 72 and lower 55 serve as both bounds and references.
    List c{55, 59, 60, 61, 62, 63, 64, 65, 66, 67, 71, 72};
    interval_above_pair_filter(c, 72, 55, 0, 127, std::nullopt, 72, 55);
    // 59 is less than a fourth above 55; 61, 66 and 71 form a semitone or tritone class with 72;
    // 55 and 72 are the bounds themselves.
    EXPECT_EQ(c, List({60, 62, 63, 64, 65, 67}));
    List classes{60, 62, 64};
    interval_above_pair_filter(classes, 72, 55, 61, 70, List{4}, 72, 55);
    EXPECT_EQ(classes, List({64})) << "floor, top and the pitch-class set";
}

TEST(SamePitchClassMultiset, OrderAndOctaveDoNotMatter) {
    EXPECT_TRUE(same_pitch_class_multiset({60, 64, 67}, {55, 72, 76}));
    EXPECT_FALSE(same_pitch_class_multiset({60, 60, 67}, {60, 67, 67})) << "multiplicity counts";
    EXPECT_FALSE(same_pitch_class_multiset({60, 64}, {60, 64, 67}));
    EXPECT_TRUE(same_pitch_class_multiset({}, {}));
    EXPECT_THROW(same_pitch_class_multiset({std::nan("")}, {60}), EngineInvariantError);
}

}  // namespace

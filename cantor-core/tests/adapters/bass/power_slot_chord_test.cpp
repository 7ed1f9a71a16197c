#include "engine/adapters/bass/power_slot_chord.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// The index answers as the walk on plans it bisects (rising starts, absent ones counting as 0,
// slots with only pitch classes keeping an earlier numeral's root, slots with neither passed over)
// and on those it walks (falling or NaN starts).
TEST(PowerChordIndex, AnswersAsTheWalk) {
    const double nan = std::nan("");
    const std::vector<std::vector<SlotRecord>> plans = {
        {},
        {{0.0, "I", {}}, {1.0, "x", {2, 6, 9}}, {2.0, "x", {}}, {2.0, "V", {}}, {4.0, "y", {5, 5, 9}}},
        {{std::nullopt, "ii", {}}, {0.0, "x", {1}}, {3.0, "IV", {}}},
        {{4.0, "IV", {}}, {0.0, "I", {}}, {2.0, "x", {7, 11}}, {3.0, "vi", {}}},
        {{0.0, "I", {}}, {nan, "IV", {}}, {3.0, "V", {}}},
    };
    const double probes[] = {-1, -0.01, 0, 0.5, 1, 1.99, 2, 3, 3.995, 4, 10, nan};
    for (std::size_t p = 0; p < plans.size(); ++p) {
        const PowerChordIndex index(plans[p], 2);
        for (double t : probes) {
            const PowerSlotChord expected = power_chord_at_time(plans[p], t, 2);
            const PowerSlotChord got = index.at(t);
            const std::string where = "plan " + std::to_string(p) + " at " + std::to_string(t);
            EXPECT_EQ(got.classes, expected.classes) << where;
            EXPECT_EQ(got.root, expected.root) << where;
            EXPECT_EQ(got.fifth, expected.fifth) << where;
        }
    }
}

}  // namespace
}  // namespace cantor::engine

#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/one_voice_below_candidate_order.hpp"

namespace {

using namespace cantor::engine::one_voice_below_order;
using List = std::vector<double>;

TEST(BasicTriadsOneVoiceBelowOrder, KeyAndFilter) {
    const List c{0, 4, 7};
    const auto key = [&](double m, double r, double x, bool flag = false) {
        return cantor::engine::basic_triads_1v_below_candidate_cost({m, r, flag, c, 0.0, 7.0}, x);
    };
    EXPECT_DOUBLE_EQ(key(60, 53, 55), 2);                 // a fifth under: fit 0, motion 2
    EXPECT_DOUBLE_EQ(key(50, 43, 43), 0);                 // low register set: a fifth under fits
    EXPECT_DOUBLE_EQ(key(50, 47, 47), 28 * 2 + 180);      // a minor third under: nearest 5; B off the chord
    EXPECT_DOUBLE_EQ(key(60, 59, 59), 28 * 2 + 1700 + 1600 + 180);  // a semitone under
    EXPECT_DOUBLE_EQ(key(60, 64, 64, true) - key(60, 64, 64, false), 110);
    EXPECT_DOUBLE_EQ(key(60, 64, 64, false), 28 * 0 + 110);
    EXPECT_EQ(keep_below_candidates({47, 48, 55, 60, 61, 67, 68}, 48, 67, 60, List{0, 2, 4, 5, 7, 9, 11}),
              (List{48, 55, 67}));
    List ordered{67, 55, 57};
    below_candidate_order(ordered, {60, 55, false, c, 0.0, 7.0});
    EXPECT_EQ(ordered.front(), 55);
}

}  // namespace

/*
 * Pins the order and number of pitches that for_each_moved_pitch hands to its callback.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/voice_move_pitches.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

List moved(double own, std::optional<double> previous) {
    List out;
    for_each_moved_pitch(own, previous, [&out](double x) { out.push_back(x); });
    return out;
}

TEST(VoiceMovePitches, OwnPitchFirstThenBothLinesSideBySideThenThePrevious) {
    const List with = moved(60, 64);
    // The own pitch, 28 moves from each of the two pitches, and the previous pitch: 1 + 56 + 1.
    // Without a previous pitch only 1 + 28 remain, ending at 60 + 24.
    ASSERT_EQ(with.size(), 58u);
    EXPECT_EQ(with.front(), 60);
    EXPECT_EQ((List{with[1], with[2], with[3], with[4]}), (List{36, 40, 41, 45})) << "-24 and -19 from each";
    EXPECT_EQ(with[27], 59) << "a semitone down from the pitch now";
    EXPECT_EQ(with[29], 61) << "a semitone up";
    EXPECT_EQ(with.back(), 64) << "the previous pitch itself comes last";
    const List without = moved(60, std::nullopt);
    ASSERT_EQ(without.size(), 29u);
    EXPECT_EQ(without.front(), 60);
    EXPECT_EQ(without.back(), 84);
}

}  // namespace

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/three_voice_above_voicing.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::three_voice_above;
using List = std::vector<double>;


double cost(const List& s, double m, const List* triad = nullptr, bool crossing = false, const List& others = {},
            const List* present = nullptr) {
    const Classes none;
    const AboveCostInputs in{present ? present : &s, m, triad, crossing, &others, &none};
    return above_stack_cost(s, in);
}

TEST(BasicTriadsThreeVoiceAboveCost, Terms) {
    const List c{0, 4, 7};
    const List s{67, 72, 76};
    const StackScoreInput score{std::nullopt, std::nullopt, &s, &c, &s, 64.0, true};
    EXPECT_DOUBLE_EQ(cost(s, 64, &c), -48 + score_three_voice_stack(score).value());
    EXPECT_DOUBLE_EQ(cost({60, 61}, 40), 760);        // a minor second
    EXPECT_DOUBLE_EQ(cost({63, 64}, 30), 760 + 160);  // ... crowded high
    EXPECT_DOUBLE_EQ(cost({60, 62}, 40), 240);
    EXPECT_DOUBLE_EQ(cost({60, 66}, 40), 520);
    EXPECT_DOUBLE_EQ(cost({60, 60}, 40), 1300);
    EXPECT_DOUBLE_EQ(cost({67, 60}, 40), 650);
    // One semitone over the melody, and the crossing flag's extra.
    EXPECT_DOUBLE_EQ(cost({65, 72}, 64), 980);
    EXPECT_DOUBLE_EQ(cost({65, 72}, 64, nullptr, true), 1220);
    EXPECT_DOUBLE_EQ(cost({64, 72}, 64) - cost({64, 72}, 64, nullptr, true), 1800 - 420);
    // An other voice a semitone under the melody: a twelfth-apart candidate is clear, one a
    // minor ninth away on the other side pays 240 + 420.
    EXPECT_DOUBLE_EQ(cost({76}, 64, nullptr, false, {63}), 660);
    EXPECT_DOUBLE_EQ(cost({75}, 64, nullptr, false, {63}), 760);
    // Motion against the present pitches.
    const List present{60, 66};
    EXPECT_DOUBLE_EQ(cost({60, 67}, 40, nullptr, false, {}, &present), 1.4);
}

TEST(BasicTriadsThreeVoiceAboveSearch, AscendingOnlyAndTheFirstOfEqualsWins) {
    const List present{70, 60};  // descending: 650 to beat
    const Classes none;
    const List others;
    const AboveCostInputs in{&present, 40, nullptr, false, &others, &none};
    List best = present;
    double best_cost = above_stack_cost(present, in);
    // 60 then 70 and 70 then 60 cost the same motion; only the ascending one is tried.
    search_ascending_voicings({{70, 60}, {70, 60}}, best, best_cost, in);
    EXPECT_EQ(best, (List{60, 70}));
    // Equal costs: 58/68 and 62/72 move as far; the first met stays.
    best = present;
    best_cost = above_stack_cost(present, in);
    search_ascending_voicings({{58, 62}, {68, 72}}, best, best_cost, in);
    EXPECT_EQ(best, (List{58, 68}));
}

TEST(BasicTriadsThreeVoiceAboveCandidates, OrderCapAndFallbacks) {
    const Classes none;
    EXPECT_EQ(build_voice_candidates(70, 64, nullptr, none, 40, 108, 0, 3),
              (List{69, 71, 67, 73, 76, 70, 68, 72, 66, 74, 75, 77, 65, 78}));
    // No class allowed: the in-range pitches by distance from the present one.
    const Classes nothing = List{};
    EXPECT_EQ(build_voice_candidates(70, 64, nullptr, nothing, 40, 108, 0, 3),
              (List{70, 69, 71, 68, 72, 67, 73, 66, 74, 65, 75, 76, 77, 78}));
    EXPECT_TRUE(build_voice_candidates(70, 64, nullptr, none, 80, 70, 0, 3).empty());
    // A voice at or under the melody may stay under it; chord tones join the near moves.
    const List c{0, 4, 7};
    const List below = build_voice_candidates(60, 64, &c, none, 40, 108, 0, 3);
    EXPECT_EQ(below.size(), 14u);
    EXPECT_LT(*std::min_element(below.begin(), below.end()), 64);
    for (double p : build_voice_candidates(70, 64, &c, none, 40, 108, 2, 3)) EXPECT_GT(p, 64);
}

TEST(BasicTriadsThreeVoiceAboveTriad, LatestQualifyingNumeral) {
    const std::vector<SlotLabel> labels{{"I", 0.0}, {"V", 1.01}, {"IV", 1.01}, {"ii", 1.02}, {"zz", 0.5}};
    EXPECT_EQ(slot_chord_triad(labels, 1.0, 0.0), (List{5, 9, 0}));  // the later of equal starts
    EXPECT_EQ(slot_chord_triad({{"V", 0.0}}, 0.0, 2.0), (List{9, 1, 4}));
    EXPECT_EQ(slot_chord_triad({{"vii°", 0.0}}, 0.0, 0.0), (List{11, 2, 5}));
    EXPECT_EQ(slot_chord_triad(labels, -1.0, 0.0), std::nullopt);
    EXPECT_EQ(slot_chord_triad({{"I", 1.02}}, 1.0, 0.0), std::nullopt);
}

}  // namespace

#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/below_transition_candidates.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::below_transition_candidates;
using List = std::vector<double>;

TEST(BasicTriadsBelowTransitionCandidates, CandidateCost) {
    const List top{4, 5, 7, 8, 9, 12}, bottom{12, 15, 17, 19, 24};
    const List c{0, 4, 7, 2, 5, 9, 11};  // every class of these cases but F sharp is a chord tone
    const auto cost = [&](std::size_t voice, const List& d, double a, double y) {
        return below_transition_candidate_cost({a, &d, voice, y, std::nullopt, &c, std::nullopt, std::nullopt}, y);
    };
    // Voice 0 under 72: a fourth is clean; a minor third is close; a semitone pays everything.
    EXPECT_DOUBLE_EQ(cost(0, top, 72, 67), 0);
    EXPECT_DOUBLE_EQ(cost(0, top, 72, 69), 14 * 1 + 260);
    EXPECT_DOUBLE_EQ(cost(0, top, 72, 71), 14 * 3 + 260 + 780 + 260);
    EXPECT_DOUBLE_EQ(cost(0, top, 72, 66), 14 * 1 + 780 + 26);  // and F sharp is off the chord
    // Voice 2 under 60: a minor sixth is close; an octave is clean.
    EXPECT_DOUBLE_EQ(cost(2, bottom, 60, 52), 9 * 4 + 260);
    EXPECT_DOUBLE_EQ(cost(2, bottom, 60, 48), 0);
    // Leaps from the previous pitch, by voice.
    const auto leap = [&](std::size_t voice, double e) {
        return below_transition_candidate_cost({72, &top, voice, 60, 60 + e, &c, std::nullopt, std::nullopt}, 60) -
               cost(voice, top, 72, 60);
    };
    EXPECT_DOUBLE_EQ(leap(0, 9), 7.65);
    EXPECT_DOUBLE_EQ(leap(0, 11), 277.35);
    EXPECT_DOUBLE_EQ(leap(1, 12), 1.2 * (0.85 * 12 + 1300 + 85));
    // The role term needs both classes.
    const List triad{0, 4, 7};
    const auto role = [&](std::optional<double> k1, std::optional<double> k2) {
        return below_transition_candidate_cost({60, &bottom, 2, 48, std::nullopt, &triad, k1, k2}, 48);
    };
    EXPECT_EQ(role(7.0, std::nullopt), 0);
    EXPECT_EQ(role(7.0, 4.0), 26);
    EXPECT_EQ(role(0.0, 4.0), 0);
    const List none;
    EXPECT_THROW(cost(0, none, 72, 67), EngineInvariantError);
}

TEST(BasicTriadsBelowTransitionCandidates, VoicingUtilities) {
    const std::vector<ScoredVoicing> ranked{{{60, 55, 48}, 1}, {{62, 57, 50}, 2}};
    EXPECT_EQ(take_first_voicings(ranked, 26).size(), 2u);
    EXPECT_EQ(take_first_voicings(ranked, 1), (std::vector<Voicing>{{60, 55, 48}}));
    const std::vector<Voicing> list{{60, 55, 48}, {62, 57, 50}};
    EXPECT_EQ(current_voicing_indices({{list, {62, 57, 50}}, {list, {61, 57, 50}}, {{}, {1, 2, 3}}}),
              (List{1, 0, 0}));
}

}  // namespace

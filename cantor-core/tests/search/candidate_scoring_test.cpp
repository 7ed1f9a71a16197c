/*
 * Picks the candidate with the highest score, and returns an error result for an empty list or for
 * lists of unequal length.
 */
#include "engine/search/candidate_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace cantor::engine;

namespace {

// The outcomes fit a strict greater-than scan starting at index 0: an equal score never replaces
// the leader, and comparisons with NaN are false, so a leading NaN stays even against 5.
TEST(SelectCandidate, FirstHighestWinsAndNaNNeverDoes) {
    struct Case {
        const char* name;
        std::vector<double> candidates, scores;
        double expected;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"tie goes to the first", {60, 64, 67}, {1.5, 3.0, 3.0}, 64},
        {"NaN first keeps index 0", {60, 64}, {nan, 5}, 60},
        {"NaN later never wins", {60, 64}, {5, nan}, 60},
        {"single NaN candidate", {71}, {nan}, 71},
    };
    for (const auto& c : cases) {
        auto r = select_candidate(c.candidates, c.scores);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST(SelectCandidate, Errors) {
    EXPECT_EQ(select_candidate({}, {}).error(), "Cannot select from empty candidates array");
    EXPECT_EQ(select_candidate({60}, {}).error(), "Candidates and scores arrays must have same length (got 1 and 0)");
}

}  // namespace

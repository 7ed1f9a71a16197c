#include "engine/adapters/bass/power_layered_path.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Two layers of two candidates; the second candidate of the first layer costs `second` where the
// first costs 10, and every move is free.
std::optional<LayeredPath> two_layers(double second, double tie) {
    const std::vector<std::vector<double>> costs{{10.0, second}, {1.0, 1.0}};
    return layered_best_path(
        {2, 2}, [&](std::size_t r, std::size_t k) { return costs[r][k]; },
        [](std::size_t, std::size_t, std::size_t) { return 0.0; }, tie, tie);
}

TEST(LayeredBestPath, EarlierCandidatesWinNearTies) {
    struct Case { const char* name; double second; double tie; std::size_t first_choice; };
    const std::vector<Case> cases{
        {"a saving within the tie keeps the earlier", 10.0 - 0.0000005, 0.000001, 0},
        {"a saving beyond the tie takes the later", 10.0 - 0.000002, 0.000001, 1},
        {"strict rule: equal keeps the earlier", 10.0, 0.0, 0},
        {"strict rule: any saving takes the later", 10.0 - 0.0000005, 0.0, 1},
    };
    for (const Case& c : cases) {
        const auto path = two_layers(c.second, c.tie);
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(path->choice[0], c.first_choice) << c.name;
        EXPECT_EQ(path->choice[1], 0u) << c.name;
    }
}

TEST(LayeredBestPath, BarredCandidatesAndUnreachableEnds) {
    // A barred first-layer candidate is no predecessor; a layer of barred candidates ends the search.
    const std::vector<std::vector<double>> costs{{kInf, 3.0}, {kInf, 2.0}};
    const auto path = layered_best_path(
        {2, 2}, [&](std::size_t r, std::size_t k) { return costs[r][k]; },
        [](std::size_t, std::size_t, std::size_t) { return 1.0; }, 0.000001, 0.000001);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->choice, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(path->total, 6.0);
    const auto none = layered_best_path(
        {1, 1}, [](std::size_t r, std::size_t) { return r == 1 ? kInf : 0.0; },
        [](std::size_t, std::size_t, std::size_t) { return 0.0; }, 0.0, 0.0);
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace cantor::engine

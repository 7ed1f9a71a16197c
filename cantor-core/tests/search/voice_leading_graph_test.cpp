#include "engine/search/voice_leading_graph.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

TEST(VoiceLeadingDistance, PairsSortedListsFromTheBottom) {
    struct Case {
        const char* name;
        std::vector<double> a, b;
        double expected;
    };
    const std::vector<Case> cases = {
        {"same set in another order", {64, 60}, {60, 64}, 0},
        {"missing voice costs an octave", {67, 64, 60}, {65, 62}, 15},
        {"empty side", {}, {60}, 0},
        {"one each", {60}, {67}, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(voice_leading_distance(c.a, c.b), c.expected) << c.name;
}

TEST(VoiceLeadingGraph, LayersAreCopiedAsGiven) {
    std::vector<std::vector<Voicing>> slots(3);
    slots[0].resize(4);
    slots[2].resize(5);
    const auto graph = build_voice_leading_graph(slots);
    ASSERT_EQ(graph.layers.size(), 3u);
    EXPECT_EQ(graph.layers[0].size(), 4u);
    EXPECT_EQ(graph.layers[1].size(), 0u);
    EXPECT_EQ(graph.layers[2].size(), 5u);
}

}  // namespace

/*
 * Checks the summed voice movement between two chords, the copying of candidate layers into a
 * graph, and the packed storage that has to return voicings bit for bit. The packing test pushes
 * several layers into one store, then reads each voicing back twice, once with its whole layer and
 * once alone, into objects that already hold other values. The helper voicing fills most fields
 * with fixed values, so a case states just what differs.
 */
#include "engine/search/voice_leading_graph.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

using namespace cantor::engine;

namespace {

// Both lists are sorted before they are paired, and a voice without a partner adds 12. For {67,
// 64, 60} against {65, 62} that is |60-62| + |64-65| + 12 = 15. An empty side gives 0 and not 12
// per voice.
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
    // The middle slot stays empty and must still come out as a layer of size 0, since dropping it
    // would shift the index of the slot after it.
    std::vector<std::vector<Voicing>> slots(3);
    slots[0].resize(4);
    slots[2].resize(5);
    const auto graph = build_voice_leading_graph(slots);
    ASSERT_EQ(graph.layers.size(), 3u);
    EXPECT_EQ(graph.layers[0].size(), 4u);
    EXPECT_EQ(graph.layers[1].size(), 0u);
    EXPECT_EQ(graph.layers[2].size(), 5u);
}

// Plain == would take 0.0 and -0.0 as equal and NaN as unequal to itself, so the raw bits are
// compared.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

Voicing voicing(std::vector<double> pitches, const char* chord, double inversion) {
    Voicing v;
    v.pitches = std::move(pitches);
    v.chord = chord;
    v.root = 7;
    v.quality = "major";
    v.source = "primary";
    v.position = 4;
    v.inversion = inversion;
    return v;
}

TEST(PackedVoicingLayers, UnpackEveryFieldAsPacked) {
    // Voicings that share all but one field, so that a shape kept once per layer must tell them apart.
    Voicing noRoot = voicing({67, 64, 60}, "I", 0);
    noRoot.root.reset();
    Voicing negativeZeroRoot = voicing({67, 64, 60}, "I", 0);
    negativeZeroRoot.root = -0.0;
    // Copied from the -0.0 voicing, so the two differ in nothing but the sign bit of the root.
    Voicing zeroRoot = negativeZeroRoot;
    zeroRoot.root = 0.0;
    Voicing substitute = voicing({65, 62, 57}, "ii", 0);
    substitute.source = "substitution";
    substitute.substituteFor = "IV";
    Voicing noQuality = voicing({67, 64, 60}, "I", 0);
    noQuality.quality.reset();
    Voicing unplaced = voicing({67}, "I", 0);
    // This voicing stands twice in its layer, and both copies have to come back as NaN with the
    // same bits.
    unplaced.position = std::nan("");
    Voicing negativeZeroPlace = voicing({67}, "I", 0);
    negativeZeroPlace.position = -0.0;
    Voicing zeroPlace = negativeZeroPlace;
    zeroPlace.position = 0.0;
    struct Case {
        const char* name;
        std::vector<Voicing> layer;
    };
    const std::vector<Case> cases = {
        {"empty layer", {}},
        {"one shape, many pitch sets", {voicing({67, 64, 60}, "I", 0), voicing({72, 67, 64}, "I", 0), voicing({64, 60, 55}, "I", 0)}},
        {"inversions", {voicing({67, 64, 60}, "I", 0), voicing({72, 67, 64}, "I", 1), voicing({67, 64, 60}, "I", 0)}},
        {"pitch counts differ", {voicing({67, 64, 60, 48}, "I", 0), voicing({}, "I", 0), voicing({64, -0.0}, "I", 1)}},
        {"root missing, 0 and -0", {voicing({67, 64, 60}, "I", 0), noRoot, negativeZeroRoot, zeroRoot}},
        {"quality, source and substitution", {voicing({67, 64, 60}, "I", 0), substitute, noQuality, voicing({65, 62, 57}, "ii", 0)}},
        {"position NaN, -0 and 0", {unplaced, negativeZeroPlace, zeroPlace, unplaced}},
    };
    PackedVoicingLayers packed;
    for (const Case& c : cases) packed.push_layer(c.layer);
    ASSERT_EQ(packed.size(), cases.size());
    // The buffer starts with five stale pitches and is reused from layer to layer, so unpack_layer
    // has to overwrite old fields and fix the size. Voicing 1 of the root case, for example, must
    // come back without a root although slot 1 held root 7 one layer earlier.
    std::vector<Voicing> out = {voicing({1, 2, 3, 4, 5}, "stale", 2)};
    for (std::size_t layer = 0; layer < cases.size(); ++layer) {
        const auto& want = cases[layer].layer;
        ASSERT_EQ(packed.layer_size(layer), want.size()) << cases[layer].name;
        packed.unpack_layer(layer, out);
        ASSERT_EQ(out.size(), want.size()) << cases[layer].name;
        for (std::size_t j = 0; j < want.size(); ++j) {
            Voicing single = voicing({9}, "stale", 2);
            packed.unpack_voicing(layer, j, single);
            for (const Voicing* got : {&out[j], &single}) {
                const auto where = std::string(cases[layer].name) + ", voicing " + std::to_string(j);
                ASSERT_EQ(got->pitches.size(), want[j].pitches.size()) << where;
                for (std::size_t k = 0; k < want[j].pitches.size(); ++k) {
                    EXPECT_TRUE(same_bits(got->pitches[k], want[j].pitches[k])) << where;
                }
                EXPECT_EQ(got->root.has_value(), want[j].root.has_value()) << where;
                if (got->root && want[j].root) EXPECT_TRUE(same_bits(*got->root, *want[j].root)) << where;
                EXPECT_EQ(got->chord, want[j].chord) << where;
                EXPECT_EQ(got->quality, want[j].quality) << where;
                EXPECT_EQ(got->source, want[j].source) << where;
                EXPECT_EQ(got->substituteFor, want[j].substituteFor) << where;
                EXPECT_TRUE(same_bits(got->position, want[j].position)) << where;
                EXPECT_TRUE(same_bits(got->inversion, want[j].inversion)) << where;
            }
        }
    }
}

}  // namespace

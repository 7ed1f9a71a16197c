#include "engine/routes/tier1_orchestrator.hpp"

#include <gtest/gtest.h>

#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

TEST(TensionCurve, OneValuePerBeatBeforeTheEnd) {
    auto melody = testing::melody_of({60, 62, 64, 65, 67, 69, 71});  // ends at 8
    EXPECT_EQ(phrase_tension_curve(melody, {}, "pop").size(), 8u);
    melody.back().duration = 2.5;  // ends at 8.5
    EXPECT_EQ(phrase_tension_curve(melody, {}, "pop").size(), 9u);
    EXPECT_TRUE(phrase_tension_curve({}, {}, "pop").empty());
    EXPECT_EQ(single_arc_tension_curve(8.5, "jazz").size(), 9u);
    EXPECT_TRUE(single_arc_tension_curve(0, "jazz").empty());
    for (double v : phrase_tension_curve(melody, {{3, 3, "strong"}}, "classical")) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST(TensionCurve, StyleProfilesAndTheDefault) {
    EXPECT_EQ(style_tension_profile("jazz").peak, 0.9);
    EXPECT_EQ(style_tension_profile("gospel").end, 0.7);
    EXPECT_EQ(style_tension_profile("classical").base, 0.1);
    const auto pop = style_tension_profile("pop");
    const auto counterpoint = style_tension_profile("counterpoint");
    EXPECT_EQ(pop.middle, 0.4);
    EXPECT_EQ(counterpoint.peak, pop.peak);
}

TEST(MelodyStats, RangeMedianAndOctave) {
    const auto stats = melody_stats(testing::melody_of({60, 65, 59, 72}));
    EXPECT_EQ(stats.lowest, 59);
    EXPECT_EQ(stats.highest, 72);
    EXPECT_EQ(stats.range, 13);
    EXPECT_EQ(stats.median, 62);  // floor((60 + 65) / 2)
    EXPECT_EQ(stats.mostCommonOctave, 4);
    const auto tie = melody_stats(testing::melody_of({59, 60}));
    EXPECT_EQ(tie.mostCommonOctave, 3);  // the first octave to appear wins a tie
    const auto empty = melody_stats({});
    EXPECT_EQ(empty.lowest, 60);
    EXPECT_EQ(empty.highest, 72);
    EXPECT_EQ(empty.median, 66);
    EXPECT_EQ(empty.mostCommonOctave, 4);
}

TEST(Tier1Report, DiagnosticsKeys) {
    const auto report = build_tier1_report("greedy-local-fill", {"hybrid", 0.8, true}, 2, 1, 8, 16);
    EXPECT_EQ(report.plannerMode, "greedy-local-fill");
    EXPECT_EQ(report.phraseDetectionMethod, "hybrid");
    EXPECT_EQ(report.phraseDetectionConfidence, 0.8);
    EXPECT_TRUE(report.phraseModelLoaded);
    EXPECT_EQ(report.plannerDiagnostics.dump(),
              R"({"cadenceCount":1.0,"phraseCount":2.0,"skeletonChordCount":8.0,"tensionPointCount":16.0,)"
              R"("usedMelodyAlignedSkeleton":false,"usedNeuralProposals":false})");
}

}  // namespace
}  // namespace cantor::engine

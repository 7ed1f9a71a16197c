#include "engine/routes/tier1_orchestrator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

TEST(TensionCurve, OneValuePerBeatBeforeTheEnd) {
    auto melody = testing::melody_of({60, 62, 64, 65, 67, 69, 71});  // ends at 8
    // Values sit on whole beats strictly before the end. An end at 8 gives beats 0 to 7, so 8
    // values; an end at 8.5 lets beat 8 in as well and gives 9.
    EXPECT_EQ(phrase_tension_curve(melody, {}, "pop").size(), 8u);
    melody.back().duration = 2.5;  // ends at 8.5
    EXPECT_EQ(phrase_tension_curve(melody, {}, "pop").size(), 9u);
    EXPECT_TRUE(phrase_tension_curve({}, {}, "pop").empty());
    EXPECT_EQ(single_arc_tension_curve(8.5, "jazz").size(), 9u);
    EXPECT_TRUE(single_arc_tension_curve(0, "jazz").empty());
    // The size checks above pass no phrases, so the range is checked with one present: phrase
    // shaping must not push a value out of 0 to 1.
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
    // Only the peak is compared, so this ties counterpoint to pop in that one field.
    EXPECT_EQ(counterpoint.peak, pop.peak);
}

TEST(MelodyStats, RangeMedianAndOctave) {
    // Sorted, the notes are 59, 60, 65, 72. The range is 72 - 59 = 13, and the middle pair
    // averages 62.5, which floors to 62. Octave 4 wins because 60 and 65 both fall in it, while 59
    // and 72 stand alone in octaves 3 and 5.
    const auto stats = melody_stats(testing::melody_of({60, 65, 59, 72}));
    EXPECT_EQ(stats.lowest, 59);
    EXPECT_EQ(stats.highest, 72);
    EXPECT_EQ(stats.range, 13);
    EXPECT_EQ(stats.median, 62);  // floor((60 + 65) / 2)
    EXPECT_EQ(stats.mostCommonOctave, 4);
    const auto tie = melody_stats(testing::melody_of({59, 60}));
    EXPECT_EQ(tie.mostCommonOctave, 3);  // the first octave to appear wins a tie
    // An empty melody yields a usable default octave, 60 to 72 with its midpoint 66, instead of
    // failing.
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
    // The whole dump is compared, so a renamed, added or dropped key fails here. The counts must
    // be stored as floating point to print as 1.0 rather than 1.
    EXPECT_EQ(report.plannerDiagnostics.dump(),
              R"({"cadenceCount":1.0,"phraseCount":2.0,"skeletonChordCount":8.0,"tensionPointCount":16.0,)"
              R"("usedMelodyAlignedSkeleton":false,"usedNeuralProposals":false})");
}

// Keeps labels and their order but drops positions, so comparing two results does not notice a
// chord that moved in time.
std::vector<std::string> chords_of(const HarmonicSkeleton& skeleton) {
    std::vector<std::string> out;
    for (const ChordState& s : skeleton.skeleton) out.push_back(s.chord);
    return out;
}

// The chord under the last melody note: the last state starting by its onset.
std::string chord_under_last_note(const HarmonicSkeleton& skeleton, const std::vector<Note>& melody) {
    // Stays empty when no state starts by the last onset. The melody must have at least one note,
    // since back() is called on it.
    std::string chord;
    for (const ChordState& s : skeleton.skeleton) {
        // The loop runs on to the end and the last match wins, which relies on states being in
        // ascending position. The 1e-6 absorbs rounding when a chord and the note share an onset.
        if (s.position <= melody.back().start + 1e-6) chord = s.chord;
    }
    return chord;
}

// A tune ending on C whose melody-aligned plan puts IV under that last C.
PlanPipelineRequest plagal_tune(const std::string& style) {
    return testing::style_request(style, 2, {60, 62, 64, 65, 67, 69, 67, 65, 64, 62, 64, 65, 69, 67, 65, 72}, "below");
}

PlanSkeletonRequest skeleton_request_for(const PlanPipelineRequest& request, bool final_note_chord) {
    PlanSkeletonRequest plan;
    plan.melodyNotes = request.input.melodyNotes;
    plan.phrases = request.phrases;
    plan.scalePitchClasses = request.input.scalePitchClasses;
    plan.skeletonMode = request.input.skeletonMode;
    SkeletonGenerationConfig config;
    config.finalNoteChord = final_note_chord;
    config.metricalOnsetGuard = final_note_chord;  // both only for basic-triads here
    config.phrases = request.phrases;
    // Assigned last because the config is copied: a field set on it afterwards would not reach the
    // plan.
    plan.melodyAlignedConfig = config;
    return plan;
}

TEST(Tier1Ending, TheMelodyAlignedPlansIVUnderTheFinalTonicBecomesI) {
    const PlanPipelineRequest triads = plagal_tune("basic-triads");
    const auto planned = plan_skeleton_worker(skeleton_request_for(triads, true));
    ASSERT_TRUE(planned) << planned.error();
    // The plan-skeleton entry answers the planner's own ending.
    ASSERT_EQ(chord_under_last_note(planned->harmonicSkeleton, triads.input.melodyNotes), "IV");

    const auto tier1 = tier1_orchestrator(triads.input, {}, triads.phrases, triads.phraseDetection, false);
    ASSERT_TRUE(tier1) << tier1.error();
    EXPECT_EQ(chord_under_last_note(tier1->skeleton, triads.input.melodyNotes), "I");
    // The label alone is not enough: function and chord tone must change with it. The final C is
    // the fifth of IV but the root of I.
    const ChordState& last = tier1->skeleton.skeleton.back();
    EXPECT_EQ(last.function, "tonic");
    EXPECT_EQ(last.melodyChordTone, "root");

    // The drone keeps the planner's chords whatever they are.
    const PlanPipelineRequest pedal = plagal_tune("pedal-bass");
    const auto pedal_plan = plan_skeleton_worker(skeleton_request_for(pedal, false));
    ASSERT_TRUE(pedal_plan) << pedal_plan.error();
    const auto pedal_tier1 = tier1_orchestrator(pedal.input, {}, pedal.phrases, pedal.phraseDetection, false);
    ASSERT_TRUE(pedal_tier1) << pedal_tier1.error();
    // Without a planned ending other than I, the equality below could not show that the drone is
    // left alone.
    EXPECT_NE(chord_under_last_note(pedal_plan->harmonicSkeleton, pedal.input.melodyNotes), "I");
    EXPECT_EQ(chords_of(pedal_tier1->skeleton), chords_of(pedal_plan->harmonicSkeleton));
}

TEST(Tier1Ending, TheGridPlansVUnderTheFinalTonicBecomesIWithTheDominantBefore) {
    // "Kesh Jig" as the UI sends it for a grid-planned style: the planner puts V under its last G.
    const std::filesystem::path file = std::filesystem::path(LUMIVOX_TEST_FIXTURES) / "kesh_jig_add_richness_request.json";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const auto request = read_plan_pipeline_request_text(text.str());
    ASSERT_TRUE(request) << request.error();
    // The comparison below uses the grid planner, so the fixture must not select the
    // melody-aligned one.
    ASSERT_NE(request->input.skeletonMode, "melody-aligned");
    const std::vector<Note>& melody = request->input.melodyNotes;

    const auto tier1 = tier1_orchestrator(request->input, {}, request->phrases, request->phraseDetection, false);
    ASSERT_TRUE(tier1) << tier1.error();
    // Runs after the orchestrator because it takes tier1->analysis, so both skeletons rest on the
    // same analysis.
    const auto planned = plan_phrase_sequence_skeleton(melody, request->phrases, tier1->analysis,
                                                       request->input.scalePitchClasses,
                                                       SkeletonGenerationConfig{.density = "normal",
                                                                                .plannerMode = "greedy-local-fill"});
    ASSERT_TRUE(planned) << planned.error();
    ASSERT_EQ(chord_under_last_note(*planned, melody), "V");
    EXPECT_EQ(chord_under_last_note(tier1->skeleton, melody), "I");
    // The approach note F# is a tone of V, so the chord before the final one becomes the dominant.
    std::size_t final_state = 0;
    // Same rule as chord_under_last_note, but keeps the index so the chord before can be reached.
    for (std::size_t i = 0; i < tier1->skeleton.skeleton.size(); ++i) {
        if (tier1->skeleton.skeleton[i].position <= melody.back().start + 1e-6) final_state = i;
    }
    // An index of 0 would make final_state - 1 wrap around, as it is unsigned, and read out of
    // bounds.
    ASSERT_GT(final_state, 0u);
    EXPECT_EQ(tier1->skeleton.skeleton[final_state - 1].chord, "V");
    // The same index is used in both skeletons, so they must line up state by state. The planner
    // having another chord here shows that the V was put in by the orchestrator.
    EXPECT_NE(planned->skeleton[final_state - 1].chord, "V");
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks that the finalizer alters an arrangement only for the styles it repairs, and then only in
 * pitch. Each test builds the same clashing voice, keeps a copy, runs the finalizer in place over
 * a one-chord skeleton and compares the result with that copy.
 */
#include "engine/routes/oracle_post_generation_finalizer.hpp"

#include <gtest/gtest.h>

#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

// The pitches come out as 59, 61, 61, 61 against the tests' melody of 60, 62, 62, 62, so this
// voice and that melody have to change together.
GenerationOutput clashing_output() {
    GenerationOutput output;
    GeneratedVoice voice;
    voice.voiceIndex = 0;
    voice.range = {40, 84};
    // A semitone under every melody note: the chord-aware passes move these.
    for (double i = 0; i < 4; ++i) voice.notes.push_back({i == 0 ? 59.0 : 61.0, i, 1, false});
    output.voices = {voice};
    return output;
}

HarmonicSkeleton tonic_skeleton() {
    HarmonicSkeleton skeleton;
    skeleton.tonic = 0;
    ChordState state;
    state.chord = "I";
    state.position = 0;
    skeleton.skeleton = {state};
    return skeleton;
}

TEST(OracleFinalizer, OnlyTheChordBedAndFourPartStylesAreRepaired) {
    // The voice clashes here too, so an unchanged output shows that the style was skipped, not
    // that there was nothing to move.
    for (const char* style : {"quartal-voicings", "simple-harmony-3rds"}) {
        auto request = testing::style_request(style, 1, {60, 62, 62, 62}, "below");
        GenerationOutput output = clashing_output();
        const GenerationOutput before = output;
        oracle_post_generation_finalizer(output, request.input, tonic_skeleton());
        EXPECT_EQ(output, before) << style;
    }
}

TEST(OracleFinalizer, WritesBackPitchesOnly) {
    auto request = testing::style_request("basic-triads", 1, {60, 62, 62, 62}, "below");
    GenerationOutput output = clashing_output();
    const GenerationOutput before = output;
    oracle_post_generation_finalizer(output, request.input, tonic_skeleton());
    ASSERT_EQ(output.voices.size(), 1u);
    ASSERT_EQ(output.voices[0].notes.size(), 4u);
    // One moved pitch is enough: the test fixes what must stay, not which pitch the repair picks.
    bool moved = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& a = output.voices[0].notes[i];
        const auto& b = before.voices[0].notes[i];
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.duration, b.duration);
        EXPECT_EQ(a.isChordTone, b.isChordTone);
        moved = moved || a.pitch != b.pitch;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(output.voices[0].range, before.voices[0].range);
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks the pass that redistributes the pitches of notes sharing a start, so that the voice with
 * the lower mean pitch takes the lower ones. The result is a new vector and the input stays as it
 * was.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_voice_order_normalization.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(VoiceOrderNormalization, SharedOnsetsFollowTheVoicesMeanPitches) {
    struct Case {
        std::string name;
        std::vector<std::vector<double>> voices;
        std::size_t slot;
        std::vector<double> expected;
    };
    // In the first row the means are 60 and 65.5, so at slot 1 voice 0 trades its 72 for 64. In
    // the last row both means are 62 and the index settles it.
    const std::vector<Case> cases = {
        {"lower mean takes the lower pitch", {{48, 72}, {67, 64}}, 1, {64, 72}},
        {"the index does not decide the height", {{72, 60}, {48, 64}}, 1, {64, 60}},
        {"three voices by height", {{80, 70}, {50, 55}, {60, 62}}, 1, {70, 55, 62}},
        {"equal means: the lower index is the lower voice", {{60, 64}, {64, 60}}, 1, {60, 64}},
    };
    for (const Case& c : cases) {
        const auto voices = voices_at(c.voices);
        const auto out = output_adapter_voice_order_normalization(voices, voices.size(), AdapterContext{});
        EXPECT_EQ(pitches_at(out, c.slot), c.expected) << c.name;
        EXPECT_EQ(pitches_at(voices, c.slot), pitches_at(voices_at(c.voices), c.slot)) << "the input is not changed";
    }
}

TEST(VoiceOrderNormalization, NotesMeetOnlyByExactStart) {
    std::vector<Voice> voices(3);
    voices[0].notes = {note(72, 0), note(71, 0), note(70, 1.0000001)};  // two notes of one voice at 0
    voices[1].notes = {note(40, 0), note(41, 1)};
    // voice 2 has no notes: mean 0, lowest, in no group
    const auto out = output_adapter_voice_order_normalization(voices, 3, AdapterContext{});
    EXPECT_EQ(pitches_of(out[1]), (std::vector<double>{40, 41}));
    // Three notes start at 0, with sorted pitches 40, 71, 72. Voice 1, mean 40.5, takes 40; voice
    // 0 gets the rest in the order its notes are stored, so 72, 71 becomes 71, 72.
    EXPECT_EQ(pitches_of(out[0]), (std::vector<double>{71, 72, 70})) << "the voice's two notes keep their order";
    EXPECT_TRUE(out[2].notes.empty());

    std::vector<Voice> one(1);
    one[0].notes = {note(60, 0)};
    EXPECT_EQ(output_adapter_voice_order_normalization(one, 1, AdapterContext{}), one);
}

}  // namespace

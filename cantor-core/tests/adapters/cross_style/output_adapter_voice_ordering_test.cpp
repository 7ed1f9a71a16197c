/*
 * Checks a pass that compares two voices, picked by index, and exchanges the pitches of a matching
 * pair of notes when they are in the wrong order for the side. For the side above, the lower index
 * holds the lower pitch; for below, the higher one. Voices are changed in place.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/cross_style/output_adapter_voice_ordering.hpp"
#include "engine/base/engine_error.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::voices_at;

std::vector<double> first_pitches(const std::vector<Voice>& voices) {
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(OutputAdapterVoiceOrdering, ExchangesPitchesOutOfOrderForTheSide) {
    auto above = voices_at({{72}, {67}});
    output_adapter_voice_ordering(above, 2, 0, 1, Side::Above);
    EXPECT_EQ(first_pitches(above), (std::vector<double>{67, 72}));

    // One sweep, not a sort: the lowest ends last but voice 0 stays under voice 1.
    auto below = voices_at({{50}, {55}, {60}});
    output_adapter_voice_ordering(below, 3, 0, 1, Side::Below);
    EXPECT_EQ(first_pitches(below), (std::vector<double>{55, 50, 60}));
    // Continues from the previous result: 50 and 60 change places, while 55 and 60 would need
    // another call for the first pair.
    output_adapter_voice_ordering(below, 3, 1, 2, Side::Below);
    EXPECT_EQ(first_pitches(below), (std::vector<double>{55, 60, 50}));
}

TEST(OutputAdapterVoiceOrdering, AnOverlapOfAMillionthIsNoOverlapAndTheNearestStartDecides) {
    std::vector<Voice> voices{{"a", {Note{72, 0, 1, std::nullopt, std::nullopt}}},
                              {"b", {Note{60, -1, 1, std::nullopt, std::nullopt},      // touches at 0
                                     Note{65, 0.5, 0.0000005, std::nullopt, std::nullopt}}}};
    // Neither note of b overlaps by a millionth: one ends at 0, the other lasts 0.0000005. The
    // starts then decide, 0.5 away against 1, so 65 is compared with 72 and exchanged.
    output_adapter_voice_ordering(voices, 2, 0, 1, Side::Above);
    EXPECT_EQ(voices[0].notes[0].pitch, 65);
    EXPECT_EQ(voices[1].notes[1].pitch, 72);
    EXPECT_EQ(voices[1].notes[0].pitch, 60);
}

TEST(OutputAdapterVoiceOrdering, IndexesOutsideTheVoicesEndTheRequest) {
    auto voices = voices_at({{60}, {}});
    EXPECT_THROW(output_adapter_voice_ordering(voices, 2, 2, 0, Side::Above), EngineInvariantError);
    EXPECT_THROW(output_adapter_voice_ordering(voices, 2, 0, 5, Side::Above), EngineInvariantError);
    // Voice 1 is empty and ends the call before index 5 is examined, so the order of these checks
    // matters.
    EXPECT_NO_THROW(output_adapter_voice_ordering(voices, 2, 1, 5, Side::Above)) << "a voice without notes stops first";
}

}  // namespace

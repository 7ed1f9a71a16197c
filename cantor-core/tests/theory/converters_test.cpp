/*
 * Checks the text forms of pitches and voice notes, and a filter that keeps only the values found
 * in a given set.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/converters.hpp"

namespace {

using namespace cantor::engine;

TEST(Converters, PitchNamesWithOctave) {
    struct Case {
        double pitch;
        const char* name;
    };
    // The octave is floor(pitch / 12) - 1, so 60 gives 4 and -1 gives -2. A fractional pitch has
    // no note name and shows its octave alone.
    for (const Case& c : std::vector<Case>{{60, "C4"}, {61, "C#4"}, {69, "A4"}, {0, "C-1"}, {-1, "B-2"}, {60.5, "4"},
                                           {61.5, "4"}, {127, "G9"}, {12, "C0"}, {11, "B-1"}, {NAN, "NaN"},
                                           {INFINITY, "inf"}}) {
        EXPECT_EQ(pitch_name_with_octave(c.pitch), c.name) << c.pitch;
    }
}

TEST(Converters, VoiceNoteDescriptionsAndValueFilter) {
    EXPECT_TRUE(describe_voice_notes({}).empty());
    auto texts = describe_voice_notes({{"third", "above", 1, 76, 4, 16}, {"bass", "below", 0, 48.5, 11.5, 11.5}});
    // The interval is reduced to its class, so 16 prints as 4.
    EXPECT_EQ(texts, (std::vector<std::string>{"v1=E5(above/third,ic=4)", "v0=3(below/bass,ic=11.5)"}));

    std::vector<double> values = {0, 4, 7, 11};
    keep_values_in_set(values, {0, 7});
    EXPECT_EQ(values, (std::vector<double>{0, 7}));
    std::vector<double> none = {0, 4};
    keep_values_in_set(none, {});
    EXPECT_TRUE(none.empty());
    std::vector<double> with_nan = {NAN, 3};
    keep_values_in_set(with_nan, {NAN, 3});
    // NaN is dropped even though the set holds one, because NaN does not equal itself.
    EXPECT_EQ(with_nan, (std::vector<double>{3}));
}

}  // namespace

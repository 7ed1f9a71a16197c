/*
 * Pins how numbers are written in finding messages and how they are put into the templates; other
 * tests compare whole messages, so a change in format would reach those texts too.
 */
#include "engine/repair/message_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cantor::engine {
namespace {

TEST(MessageText, NumbersFollowTheMessageRule) {
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    // Fractions use the fewest digits that read back as the same double, so 0.1 stays "0.1".
    // Exponents are not used, even for 1e-7 or 1e20, and minus zero loses its sign.
    const Case cases[] = {
        {"whole number has no decimal point", 60.0, "60"},
        {"zero", 0.0, "0"},
        {"minus zero prints as zero", -0.0, "0"},
        {"negative whole", -1.0, "-1"},
        {"half", 60.5, "60.5"},
        {"quarter", 0.25, "0.25"},
        {"shortest round trip", 0.1, "0.1"},
        {"tiny value without exponent", 1e-7, "0.0000001"},
        {"large whole without exponent", 1e20, "100000000000000000000"},
        {"two to the 53", 9007199254740992.0, "9007199254740992"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_message_number(c.value), c.text) << c.name;
}

// Values go into the placeholders from left to right. With too few values the remaining {} stays
// in the text, and surplus values are ignored.
TEST(MessageText, TemplatesFillInOrder) {
    EXPECT_EQ(fill_message_template("voice {} pitch {} is outside {}-{}", {"1", "86", "40", "84"}),
              "voice 1 pitch 86 is outside 40-84");
    EXPECT_EQ(fill_message_template("Parallel {} at position {}", {"octave"}), "Parallel octave at position {}");
    EXPECT_EQ(fill_message_template("no placeholder", {"x"}), "no placeholder");
    EXPECT_EQ(fill_message_template("{}{}", {"a", "b"}), "ab");
}

}  // namespace
}  // namespace cantor::engine

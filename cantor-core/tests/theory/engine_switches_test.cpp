/*
 * Pins down how switch values read from the environment become booleans and numbers. Each reader
 * takes an EnvironmentValue, so absent and non-Unicode values go through the same calls as
 * ordinary text. The two boolean readers are mirror images that differ in their resting value.
 * parse_switch_number settles which text is a number at all, and number_switch_value adds a
 * default and a NumberRule for what the parser turns down or what is not finite.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/engine_switches.hpp"

namespace {

using namespace cantor::engine;
using State = EnvironmentValue::State;

EnvironmentValue text(std::string value) { return EnvironmentValue{State::text, std::move(value)}; }
// The readers below must treat this state and the next alike: off for an on/off switch, on for a
// default-on switch, and the caller's default for a number.
const EnvironmentValue kAbsent{State::absent, ""};
const EnvironmentValue kNotUnicode{State::not_unicode, ""};
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(EngineSwitches, OnOffIsSetOnlyByExactlyOne) {
    EXPECT_TRUE(on_off_switch_value(text("1")));
    // The match is on the whole text, with no trimming and no numeric reading. " 1", "01" and "+1"
    // would all parse as the number 1, yet none of them turns the switch on.
    for (const char* v : {"", "0", "true", "yes", "01", " 1", "1 ", "1\n", "11", "+1"}) {
        EXPECT_FALSE(on_off_switch_value(text(v))) << '"' << v << '"';
    }
    EXPECT_FALSE(on_off_switch_value(kAbsent));
    EXPECT_FALSE(on_off_switch_value(kNotUnicode));
}

TEST(EngineSwitches, DefaultOnIsClearedOnlyByExactlyZero) {
    EXPECT_FALSE(default_on_switch_value(text("0")));
    // Turning this switch off needs the single character 0. Text such as "false" or "00" leaves it
    // on, so a misspelt value keeps the default.
    for (const char* v : {"", "false", "00", "1", " 0", "0 "}) EXPECT_TRUE(default_on_switch_value(text(v))) << v;
    EXPECT_TRUE(default_on_switch_value(kAbsent));
    EXPECT_TRUE(default_on_switch_value(kNotUnicode));
}

TEST(EngineSwitches, NumberParsing) {
    struct Case {
        const char* in;
        std::optional<double> out;
    };
    // The whole trimmed text must be one decimal number, so "1.2.3" and "1 2" fail instead of
    // yielding their first part. Going out of range is not a failure: 1e400 becomes infinity and
    // 1e-400 becomes 0. The long integer is 2^53 + 1, halfway between two doubles, and goes to
    // 2^53.
    const std::vector<Case> cases = {
        {"2.5", 2.5},
        {" 2.5 ", 2.5},
        {"\t\n2.5\r", 2.5},
        {"\u00a02.5\u3000", 2.5},  // no-break space and ideographic space are white space too
        {"\u20282.5\u2029", 2.5},
        {"+2.5", 2.5},
        {"-2.5", -2.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e2", 100.0},
        {"1E+2", 100.0},
        {"2.5e-1", 0.25},
        {"0.1", 0.1},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INF", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"0.000e99999", 0.0},
        {"4.9e-324", 4.9406564584124654e-324},
        {"9007199254740993", 9007199254740992.0},  // ties to even
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1,5", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<double> got = parse_switch_number(c.in);
        // An assertion, not an expectation: it ends the test on a mismatch, so the expected value
        // below is read only when it exists.
        ASSERT_EQ(got.has_value(), c.out.has_value()) << '"' << c.in << '"';
        if (got) {
            EXPECT_EQ(*got, *c.out) << '"' << c.in << '"';
        }
    }
    // NaN is tested apart from the table because it compares unequal to itself, which would fail
    // the equality check there.
    std::optional<double> nan = parse_switch_number(" NaN ");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(EngineSwitches, NumberRulesFallBack) {
    struct Case {
        const char* name;
        EnvironmentValue value;
        double rule_a;  // default 3.0
        double rule_b;  // default 12.0
    };
    // The rules part in two places. Under finite_only, blanks count as 0 and infinity falls back
    // to 3.0; under plain, blanks fall back to 12.0 and infinity passes through. Negative values
    // are not clamped by either.
    const std::vector<Case> cases = {
        {"absent", kAbsent, 3.0, 12.0},
        {"not unicode", kNotUnicode, 3.0, 12.0},
        {"empty", text(""), 0.0, 12.0},
        {"blanks only", text("   "), 0.0, 12.0},
        {"unparsable", text("abc"), 3.0, 12.0},
        {"trimmed", text(" 2.5 "), 2.5, 2.5},
        {"infinity", text("inf"), 3.0, kInf},
        {"negative used unchanged", text("-4"), -4.0, -4.0},
        {"exponent", text("1e2"), 100.0, 100.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_switch_value(c.value, 3.0, NumberRule::finite_only), c.rule_a) << c.name;
        EXPECT_EQ(number_switch_value(c.value, 12.0, NumberRule::plain), c.rule_b) << c.name;
    }
    // NaN splits the rules as infinity does: finite_only replaces it with the default, plain hands
    // it on.
    EXPECT_EQ(number_switch_value(text("NaN"), 3.0, NumberRule::finite_only), 3.0);
    EXPECT_TRUE(std::isnan(number_switch_value(text("NaN"), 12.0, NumberRule::plain)));
}

}  // namespace

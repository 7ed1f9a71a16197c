/*
 * Pins down number helpers that follow JavaScript where C++ differs: rounding of halves, minimum
 * and maximum with NaN and signed zeros, and wrapping to 32 bits. It also covers two roundings to
 * long long and two ways of writing a double as text. Most tests are tables of inputs and exact
 * results, chosen at the edges where a simpler formula would go wrong.
 */
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/js_numeric.hpp"

namespace {

using namespace cantor::engine;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Plain == would accept -0 for +0 and reject NaN against NaN, so the sign is compared separately
// and any two NaNs count as equal, whatever their payload.
bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(JsNumeric, RoundTakesHalvesTowardPlusInfinity) {
    struct Case {
        const char* name;
        double in;
        double out;
    };
    // The odd values defeat floor(x + 0.5). For 0.49999999999999994 the sum rounds to 1.0 and
    // would give 1 instead of 0; for 2^52 + 1 the sum is a tie that rounds to the even 2^52 + 2.
    // Results from -0.5 up to -0 must keep the minus sign.
    const std::vector<Case> cases = {
        {"2.5 goes up", 2.5, 3.0},
        {"-2.5 goes up", -2.5, -2.0},
        {"largest below one half gives 0", 0.49999999999999994, 0.0},
        {"one half gives 1", 0.5, 1.0},
        {"-0.4 gives -0", -0.4, -0.0},
        {"-0.5 gives -0", -0.5, -0.0},
        {"-0 stays -0", -0.0, -0.0},
        {"+0 stays +0", 0.0, 0.0},
        {"-0.50000000000000011 gives -1", -0.50000000000000011, -1.0},
        {"1.4999999999999998 gives 1", 1.4999999999999998, 1.0},
        {"-3.7 gives -4", -3.7, -4.0},
        {"2^52 + 1 unchanged", 4503599627370497.0, 4503599627370497.0},
        {"-(2^52 + 1) unchanged", -4503599627370497.0, -4503599627370497.0},
        {"2^52 - 0.5 goes up", 4503599627370495.5, 4503599627370496.0},
        {"infinity unchanged", kInf, kInf},
        {"-infinity unchanged", -kInf, -kInf},
        {"NaN stays NaN", kNaN, kNaN},
    };
    for (const auto& c : cases) EXPECT_TRUE(same_bits(js_round(c.in), c.out)) << c.name << ": " << js_round(c.in);
}

TEST(JsNumeric, MinMaxPropagateNaNAndOrderSignedZeros) {
    struct Case {
        const char* name;
        double a, b, min, max;
    };
    // NaN is tried on both sides because a single < comparison with NaN is false, which would let
    // the result depend on the argument order. The zeros are swapped for the same reason: they
    // compare equal, yet -0 has to count as the smaller.
    const std::vector<Case> cases = {
        {"plain", 1.0, 2.0, 1.0, 2.0},
        {"reversed", 2.0, 1.0, 1.0, 2.0},
        {"NaN first", kNaN, 1.0, kNaN, kNaN},
        {"NaN second", 1.0, kNaN, kNaN, kNaN},
        {"-0 then +0", -0.0, 0.0, -0.0, 0.0},
        {"+0 then -0", 0.0, -0.0, -0.0, 0.0},
        {"infinities", -kInf, kInf, -kInf, kInf},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_bits(js_min(c.a, c.b), c.min)) << c.name;
        EXPECT_TRUE(same_bits(js_max(c.a, c.b), c.max)) << c.name;
    }
    // An empty list gives the neutral start values, +infinity for the minimum and -infinity for
    // the maximum, so callers must expect an infinite result.
    const std::vector<double> none;
    EXPECT_EQ(js_min_of(none), kInf);
    EXPECT_EQ(js_max_of(none), -kInf);
    const std::vector<double> values = {3.0, -1.0, 7.0};
    EXPECT_EQ(js_min_of(values), -1.0);
    EXPECT_EQ(js_max_of(values), 7.0);
    // NaN sits in the middle, so it has to survive the comparison with the 7 that follows.
    const std::vector<double> with_nan = {3.0, kNaN, 7.0};
    EXPECT_TRUE(std::isnan(js_min_of(with_nan)));
    EXPECT_TRUE(std::isnan(js_max_of(with_nan)));
}

// The value is truncated first and then reduced modulo 2^32: -4294967297 leaves -1, which becomes
// 4294967295. A plain C++ cast is undefined once the truncated value does not fit the type, so
// these rows cannot be replaced by one.
TEST(JsNumeric, ToUint32WrapsTruncatedValues) {
    struct Case {
        const char* name;
        double in;
        std::uint32_t out;
    };
    const std::vector<Case> cases = {
        {"zero", 0.0, 0u},
        {"fraction truncates", 42.9, 42u},
        {"negative fraction truncates toward zero", -0.9, 0u},
        {"-1 wraps", -1.0, 4294967295u},
        {"2^32 wraps to 0", 4294967296.0, 0u},
        {"2^32 + 5 wraps", 4294967301.0, 5u},
        {"-2^32 - 1 wraps", -4294967297.0, 4294967295u},
        {"largest 32-bit", 4294967295.0, 4294967295u},
        {"1e20", 1e20, 1661992960u},
        {"NaN gives 0", kNaN, 0u},
        {"infinity gives 0", kInf, 0u},
        {"-infinity gives 0", -kInf, 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(to_uint32(c.in), c.out) << c.name;
}

TEST(JsNumeric, RoundSaturatingTakesHalvesAwayFromZeroAndClampsAtTheEnds) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    // Here -2.5 gives -3, whereas js_round gives -2, so the two are not interchangeable. NaN gives
    // 0 and values too large for long long stop at its ends; 9.2e18 still fits and must not be
    // clamped.
    const std::pair<double, long long> cases[] = {
        {2.5, 3},   {-2.5, -3}, {0.49999999999999994, 0}, {-0.0, 0}, {std::nan(""), 0},
        {1e300, kMax}, {-1e300, kMin}, {std::numeric_limits<double>::infinity(), kMax},
        {9.2e18, 9200000000000000000LL},
    };
    for (const auto& [x, expected] : cases) EXPECT_EQ(round_saturating(x), expected) << x;
}

TEST(JsNumeric, LlroundFiniteIsTheLibrarysLlround) {
    const double below52 = std::nextafter(4503599627370496.0, 0.0);
    // The library function is the reference, so every input is finite and within long long, where
    // its result is defined. The values crowd around one half and 2^52, the point from which
    // doubles have no fractional part; below52 is 2^52 - 0.5 and rounds to 2^52.
    const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                            std::nextafter(0.5, 1.0), 59.5, 60.49, -60.5, 1e15 + 0.5, -1e15 - 0.5, below52, -below52,
                            4503599627370496.0, -4503599627370496.0, 9e18, -9e18, 1e-300, 2147483648.5};
    for (double x : cases) EXPECT_EQ(llround_finite(x), std::llround(x)) << x;
}

TEST(JsNumeric, ShortestNumberTextIsPlainDecimal) {
    struct Case {
        double in;
        const char* out;
    };
    // This form never uses an exponent, however long the text gets, and it keeps the sign of -0.
    // Infinity is written "inf", unlike in JavaScript.
    const std::vector<Case> cases = {
        {60.0, "60"},
        {60.5, "60.5"},
        {0.1, "0.1"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1e20, "100000000000000000000"},
        {1e-7, "0.0000001"},
        {0.000034367410530174584, "0.000034367410530174584"},
        {0.29163038995555146, "0.29163038995555146"},
        {kNaN, "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_number_text(c.in), c.out);
}

// Refusals quote numbers from any request: a 309-digit integer or a 330-digit fraction would
// bury the sentence.
TEST(JsNumeric, ShortNumberTextTakesTheExponentFormOutsideThePlainRange) {
    struct Case {
        double in;
        const char* out;
    };
    // The plain range runs from 0.000001 up to below 1e21: 1e-7 and 1e21 are the first rows on
    // either side to switch. The exponent carries an explicit plus sign and no padding zeros, and
    // the sign of the number does not affect the choice.
    const std::vector<Case> cases = {
        {60.0, "60"},
        {-0.0001, "-0.0001"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {-2.5e-10, "-2.5e-10"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1e308, "1e+308"},
        {-1.5e300, "-1.5e+300"},
        {0.0, "0"},
        {kNaN, "NaN"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(short_number_text(c.in), c.out) << c.out;
}

}  // namespace

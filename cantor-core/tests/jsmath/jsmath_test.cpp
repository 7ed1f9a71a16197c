/*
 * Checks the sine, exponential and logarithm functions without an outside reference: special
 * values and exact results from a table, symmetry of the sine, the reduction by multiples of pi/2
 * that yields n with a remainder y0 and its tail y1, and last a hash over many results. Most
 * comparisons go through bits, because ordinary equality would let a wrong zero sign pass and
 * would reject a correct NaN.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "jsmath/jsmath.hpp"

namespace {

using namespace cantor::engine;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Case {
    const char* name;
    double (*fn)(double);
    double in;
    double out;
};

TEST(Jsmath, SpecialValuesAndExactResults) {
    // The smallest positive double, 2^-1074, so its binary logarithm in the table is exactly
    // -1074.
    const double tiny_subnormal = std::numeric_limits<double>::denorm_min();
    const std::vector<Case> cases = {
        {"sin +0", js_sin, 0.0, 0.0},
        {"sin -0", js_sin, -0.0, -0.0},
        {"sin 1e-30", js_sin, 1e-30, 1e-30},
        {"sin +inf", js_sin, kInf, kNaN},
        {"sin -inf", js_sin, -kInf, kNaN},
        {"sin NaN", js_sin, kNaN, kNaN},
        {"exp 0", js_exp, 0.0, 1.0},
        {"exp -0", js_exp, -0.0, 1.0},
        {"exp 1", js_exp, 1.0, 2.718281828459045},
        {"exp 709.79 overflows", js_exp, 709.79, kInf},
        {"exp -745.14 underflows", js_exp, -745.14, 0.0},
        {"exp -inf", js_exp, -kInf, 0.0},
        {"exp +inf", js_exp, kInf, kInf},
        {"exp NaN", js_exp, kNaN, kNaN},
        {"exp 1e-300", js_exp, 1e-300, 1.0},
        {"log 1", js_log, 1.0, 0.0},
        {"log +0", js_log, 0.0, -kInf},
        {"log -0", js_log, -0.0, -kInf},
        {"log -1", js_log, -1.0, kNaN},
        {"log +inf", js_log, kInf, kInf},
        {"log -inf", js_log, -kInf, kNaN},
        {"log NaN", js_log, kNaN, kNaN},
        {"log2 1", js_log2, 1.0, 0.0},
        {"log2 8", js_log2, 8.0, 3.0},
        {"log2 0.5", js_log2, 0.5, -1.0},
        {"log2 1024", js_log2, 1024.0, 10.0},
        {"log2 2^-1074", js_log2, tiny_subnormal, -1074.0},
        {"log2 0", js_log2, 0.0, -kInf},
        {"log2 -2", js_log2, -2.0, kNaN},
        {"log2 +inf", js_log2, kInf, kInf},
        {"log2 NaN", js_log2, kNaN, kNaN},
    };
    for (const auto& c : cases) EXPECT_TRUE(same_bits(c.fn(c.in), c.out)) << c.name << " gave " << c.fn(c.in);

    // The expected value is -1074 * ln 2, about -744.44. It is held to a tolerance, unlike the
    // rows above, which must match to the bit.
    double log_tiny = js_log(tiny_subnormal);
    EXPECT_TRUE(std::isfinite(log_tiny));
    EXPECT_NEAR(log_tiny, -744.44007192138126, 1e-12);
    // Largest finite arguments on either side of the exponent's thresholds.
    EXPECT_TRUE(std::isfinite(js_exp(709.782712893384)));
    // Together with the table this brackets both thresholds: 709.782712893384 stays finite where
    // 709.79 overflows, and -745.1332191019411 stays above zero where -745.14 gives 0.
    EXPECT_GT(js_exp(-745.1332191019411), 0.0);
}

TEST(Jsmath, SineIsOddAcrossReductionRanges) {
    // 823549.6 lies just below 2^19 * pi/2, about 823549.67, and 1e6 lies above it, so the list
    // has arguments on either side of that limit, up to the largest finite double.
    const std::vector<double> args = {0.5, 0.7853981633974483, 1.5707963267948966, 2.0, 3.141592653589793, 10.0,
                                      1e5, 823549.6, 1e6, 1e9, 1e22, 1e300, 1.7976931348623157e308};
    for (double x : args) {
        EXPECT_TRUE(same_bits(js_sin(-x), -js_sin(x))) << x;
        EXPECT_LE(std::fabs(js_sin(x)), 1.0) << x;
    }
}

TEST(Jsmath, HalfPiReductionBranches) {
    const double half_pi = 1.5707963267948966;
    // High word 0x3ff921fb takes the second-constant branch and leaves a tiny remainder.
    HalfPiReduction r = reduce_half_pi(half_pi);
    EXPECT_EQ(r.n, 1);
    EXPECT_NEAR(r.y0, -6.123233995736766e-17, 1e-30);  // the double lies just below pi/2
    HalfPiReduction neg = reduce_half_pi(-half_pi);
    EXPECT_EQ(neg.n, -1);
    // Negating the argument must mirror the remainder to the last bit, which keeps the sine
    // exactly odd.
    EXPECT_TRUE(same_bits(neg.y0, -r.y0));

    // 0.5 is below pi/4, so no multiple is taken off: the argument comes back unchanged with a
    // zero tail.
    HalfPiReduction small = reduce_half_pi(0.5);
    EXPECT_EQ(small.n, 0);
    EXPECT_EQ(small.y0, 0.5);
    EXPECT_EQ(small.y1, 0.0);

    // Just above 2^19 * pi/2 the large reduction answers n mod 8 with the sign of x.
    const double above_medium = std::bit_cast<double>(std::uint64_t{0x413921fc00000000});
    for (double x : {above_medium, -above_medium, 1e22, -1e22, 1e300, -1e300}) {
        HalfPiReduction big = reduce_half_pi(x);
        EXPECT_GE(big.n, -7) << x;
        EXPECT_LE(big.n, 7) << x;
        // The limit is one step above the double nearest pi/4, leaving room for the rounding of
        // y0.
        EXPECT_LE(std::fabs(big.y0), 0.7853981633974484) << x;
        // y1 only holds what y0 could not, so it must be minute beside it. The added 1e-300 keeps
        // the strict comparison from failing should both be zero.
        EXPECT_LT(std::fabs(big.y1), std::fabs(big.y0) * 1e-15 + 1e-300) << x;
        if (x < 0) {
            EXPECT_LE(big.n, 0) << x;
        } else {
            EXPECT_GE(big.n, 0) << x;
        }
    }
    HalfPiReduction inf = reduce_half_pi(kInf);
    EXPECT_EQ(inf.n, 0);
    EXPECT_TRUE(std::isnan(inf.y0));
    EXPECT_TRUE(std::isnan(inf.y1));
}

// Bits that every build on every machine must reproduce: a fold over a fixed spread of
// arguments, so a changed constant, a lost fused step or a contracted product shows at once.
TEST(Jsmath, ResultsAreReproducibleToTheLastBit) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // The four hashes share a starting value but are folded apart, so a mismatch names the
    // function that changed.
    std::uint64_t hash_sin = 1469598103934665603ull, hash_exp = hash_sin, hash_log = hash_sin, hash_log2 = hash_sin;
    // Multiplying after each exclusive-or makes the hash depend on order as well as on values, and
    // the raw bits of a NaN count too, unlike in same_bits.
    auto fold = [](std::uint64_t& h, double v) {
        h ^= std::bit_cast<std::uint64_t>(v);
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 20000; ++i) {
        // Sine and exponential share this draw and the logarithms take one each, three per round.
        // One more or one fewer would shift all later arguments and change all four hashes.
        double unit = static_cast<double>(next() >> 11) * 0x1p-53;
        // Arguments reach a million on either side, which passes the 823549.67 limit and so uses
        // the large reduction too.
        fold(hash_sin, js_sin((unit - 0.5) * 2e6));
        fold(hash_exp, js_exp((unit - 0.5) * 1400));
        // The shift clears the sign bit, so any non-negative pattern can come up, including
        // subnormals, infinity and NaN.
        fold(hash_log, js_log(std::bit_cast<double>(next() >> 1)));
        fold(hash_log2, js_log2(std::bit_cast<double>(next() >> 1)));
    }
    EXPECT_EQ(hash_sin, 14488143550064069548ull);
    EXPECT_EQ(hash_exp, 9603862667108703278ull);
    EXPECT_EQ(hash_log, 5850829401073032898ull);
    EXPECT_EQ(hash_log2, 8181297443023546316ull);
}

}  // namespace

/*
 * Guards the floating-point build settings that exact results depend on: separate rounding of
 * multiply and add, and NaN from zero over zero.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/theory/fp_contract_probe.hpp"

namespace {

// (1 + 2^-30)^2 - (1 + 2^-29) is 2^-60 when fused and 0 when rounded twice.
TEST(FpContract, OrdinaryMultiplyAddIsRoundedTwice) {
    // volatile makes the operands run-time reads, so the compiler cannot fold the sum beforehand.
    volatile double a = 1.0 + std::ldexp(1.0, -30);
    volatile double c = -(1.0 + std::ldexp(1.0, -29));
    EXPECT_EQ(cantor::engine::unfused_multiply_add(a, a, c), 0.0);
    EXPECT_EQ(std::fma(a, a, c), std::ldexp(1.0, -60));
}

TEST(FpContract, TestsAreNotBuiltWithFastMath) {
#ifdef __FAST_MATH__
    FAIL() << "fast math enabled";
#endif
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isnan(zero / zero));
}

}  // namespace

// Sweeps js_sin, js_exp, js_log and js_log2 over millions of arguments against MPFR's
// correctly rounded results and prints the largest error in ulps.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "jsmath/jsmath.hpp"

namespace {

using namespace cantor::engine;

// Small seeded generator: the same seed always gives the same sequence, so a worst argument
// printed by one run can be reached again. Each test below uses its own seed.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly, so the result is a
    // multiple of 2^-53 from 0 up to 1 - 2^-53 and never 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t state_;
};

struct SweepResult {
    double max_ulp = 0.0;
    double worst_arg = 0.0;
    long not_nearest = 0;  // results that differ from the correctly rounded double
    long count = 0;
};

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// Owns four MPFR variables that every measurement reuses, which avoids an allocation per argument.
// The destructor clears them, so an instance must not be copied: both copies would clear the same
// storage.
class Reference {
public:
    Reference() {
        // 72 bits give the reference 19 more than a double's 53, so its own rounding error is tiny
        // beside one ulp of the result under test.
        mpfr_init2(exact_, 72);
        mpfr_init2(arg_, 53);
        mpfr_init2(diff_, 72);
        mpfr_init2(rounded_, 53);
    }
    ~Reference() {
        mpfr_clear(exact_);
        mpfr_clear(arg_);
        mpfr_clear(diff_);
        mpfr_clear(rounded_);
    }

    // Error of `got` in ulps of the correctly rounded result; counts a miss of the nearest double.
    void measure(MpfrFn fn, double x, double got, SweepResult& result) {
        mpfr_set_d(arg_, x, MPFR_RNDN);
        fn(exact_, arg_, MPFR_RNDN);
        mpfr_set(rounded_, exact_, MPFR_RNDN);
        double nearest = mpfr_get_d(rounded_, MPFR_RNDN);
        ++result.count;
        // Comparing bits rather than values makes +0 and -0 count as different results.
        if (std::bit_cast<std::uint64_t>(nearest) != std::bit_cast<std::uint64_t>(got)) ++result.not_nearest;
        // A zero has no exponent to derive an ulp from, so it leaves before the scaling below. A
        // nonzero answer is recorded as 1e9, far over the limit of 1 that the tests set.
        if (mpfr_zero_p(exact_)) {
            if (got != 0.0) record(result, x, 1e9);
            return;
        }
        long e = mpfr_get_exp(rounded_);  // value in [0.5, 1) * 2^e
        // One ulp of a 53-bit value in [0.5, 1) * 2^e is 2^(e - 53): for 1.0, e is 1 and the ulp
        // 2^-52. Below the normal range the spacing of doubles stops shrinking at 2^-1074, hence
        // the floor.
        long ulp_exp = e - 53 < -1074 ? -1074 : e - 53;
        // The distance is taken from the 72-bit value, not from the rounded one, so even a
        // correctly rounded result can show up to about half an ulp.
        mpfr_sub_d(diff_, exact_, got, MPFR_RNDN);
        mpfr_abs(diff_, diff_, MPFR_RNDN);
        mpfr_mul_2si(diff_, diff_, -ulp_exp, MPFR_RNDN);
        record(result, x, mpfr_get_d(diff_, MPFR_RNDN));
    }

private:
    static void record(SweepResult& result, double x, double ulps) {
        // The strict comparison keeps the first argument that reached the largest error.
        if (ulps > result.max_ulp) {
            result.max_ulp = ulps;
            result.worst_arg = x;
        }
    }
    mpfr_t exact_, arg_, diff_, rounded_;
};

void report(const char* name, const SweepResult& r) {
    std::printf("[jsmath sweep] %s: %ld arguments, largest error %.4f ulp at %.17g, %ld not correctly rounded\n", name,
                r.count, r.max_ulp, r.worst_arg, r.not_nearest);
    ::testing::Test::RecordProperty(std::string(name) + "_max_ulp", std::to_string(r.max_ulp));
}

// The CTest run stays at a few seconds; LUMIVOX_JSMATH_SWEEP_SCALE=10 runs ten times as many.
int sweep_count(int base) {
    const char* scale = std::getenv("LUMIVOX_JSMATH_SWEEP_SCALE");
    int factor = scale ? std::atoi(scale) : 1;
    // An unset variable, text that atoi reads as 0, and a zero or negative factor all fall back to
    // the base count.
    return base * (factor > 0 ? factor : 1);
}

TEST(JsmathSweep, SineAgainstMpfr) {
    SplitMix rng(1);
    Reference ref;
    SweepResult r;
    const int count = sweep_count(400000);
    for (int i = 0; i < count; ++i) {
        double x;
        // Each run of eight draws gives three arguments to the small range and two to the next.
        // The default row spreads over binary exponents 0 to 999 and changes sign with bit 4 of i:
        // 7 and 15 are positive, 23 and 31 negative.
        switch (i % 8) {
            case 0: case 1: case 2: x = rng.uniform(-0.8, 0.8); break;
            case 3: case 4: x = rng.uniform(-10.0, 10.0); break;
            case 5: x = rng.uniform(-1e6, 1e6); break;
            case 6: x = rng.uniform(-823550.0, 823550.0) * 1.5707963267948966; break;  // near n*pi/2
            default: x = std::ldexp(rng.uniform(1.0, 2.0), static_cast<int>(rng.next() % 1000)) * ((i & 16) ? -1 : 1);
        }
        ref.measure(mpfr_sin, x, js_sin(x), r);
    }
    report("js_sin", r);
    // Only the largest error is limited. The count of results that miss the nearest double is
    // printed and does not fail the test.
    EXPECT_LT(r.max_ulp, 1.0);
}

TEST(JsmathSweep, ExponentAgainstMpfr) {
    SplitMix rng(2);
    Reference ref;
    SweepResult r;
    const int count = sweep_count(600000);
    for (int i = 0; i < count; ++i) {
        double x;
        switch (i % 4) {
            case 0: x = rng.uniform(-708.0, 709.7); break;
            case 1: x = rng.uniform(-1.1, 1.1); break;
            case 2: x = rng.uniform(-745.1, -708.0); break;  // subnormal results
            default: x = std::ldexp(rng.uniform(-1.0, 1.0), -static_cast<int>(rng.next() % 40)); break;
        }
        ref.measure(mpfr_exp, x, js_exp(x), r);
    }
    report("js_exp", r);
    EXPECT_LT(r.max_ulp, 1.0);
}

double positive_argument(SplitMix& rng, int i) {
    switch (i % 4) {
        // The remainder plus 1 runs from 1, the smallest subnormal, to 0x7FEFFFFFFFFFFFFF, the
        // largest finite double, so zero, infinity and NaN are never drawn.
        case 0: return std::bit_cast<double>((rng.next() % 0x7FEFFFFFFFFFFFFFull) + 1);  // every exponent
        case 1: return rng.uniform(0.5, 2.0);
        // The logarithm crosses zero at 1, so here a small absolute error is already many ulps.
        case 2: return 1.0 + rng.uniform(-1e-6, 1e-6);
        default: return rng.uniform(1.0, 1000.0);
    }
}

TEST(JsmathSweep, NaturalLogAgainstMpfr) {
    SplitMix rng(3);
    Reference ref;
    SweepResult r;
    const int count = sweep_count(350000);
    for (int i = 0; i < count; ++i) {
        double x = positive_argument(rng, i);
        ref.measure(mpfr_log, x, js_log(x), r);
    }
    report("js_log", r);
    EXPECT_LT(r.max_ulp, 1.0);
}

TEST(JsmathSweep, BinaryLogAgainstMpfr) {
    SplitMix rng(4);
    Reference ref;
    SweepResult r;
    const int count = sweep_count(250000);
    for (int i = 0; i < count; ++i) {
        double x = positive_argument(rng, i);
        ref.measure(mpfr_log2, x, js_log2(x), r);
    }
    // Covers each power of two from the smallest subnormal to the largest, 2098 in all. Their
    // logarithms are whole numbers, so equality is required instead of an ulp limit.
    for (int k = -1074; k <= 1023; ++k) {
        double x = std::ldexp(1.0, k);
        EXPECT_EQ(js_log2(x), static_cast<double>(k)) << k;
    }
    report("js_log2", r);
    EXPECT_LT(r.max_ulp, 1.0);
}

}  // namespace

/*
 * Computes sine, the exponential and the natural and base-2 logarithms from bit tests, argument
 * reductions and short polynomials. js_sin brings its argument near zero through reduce_half_pi,
 * which hands very large values to large_reduction, and the quadrant then picks a kernel and a
 * sign. js_log and js_log2 share one reduction but finish differently. The order of operations and
 * the places where std::fma rounds once instead of twice decide the last bits of a result, so an
 * algebraically equal rewrite can change it.
 */
#include "jsmath/jsmath.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#ifdef __FAST_MATH__
#error "jsmath must not be built with -ffast-math"
#endif

namespace cantor::engine {
namespace {

// ---- bit access ----

std::int32_t high_word(double x) {
    // Holds the sign, the 11 exponent bits and the top 20 fraction bits. With the sign masked off,
    // these integers order as the magnitudes do, so range tests can compare them: 1.0 gives
    // 0x3ff00000 and 2.0 gives 0x40000000.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32));
}

std::uint32_t low_word(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x)); }

double from_words(std::uint32_t hi, std::uint32_t lo) {
    return std::bit_cast<double>((static_cast<std::uint64_t>(hi) << 32) | lo);
}

// Replaces sign, exponent and top fraction bits without any rounding, as the low word stays
// untouched.
double with_high_word(double x, std::int32_t hi) { return from_words(static_cast<std::uint32_t>(hi), low_word(x)); }

// C-style truncation to int32 without UB: saturates at the bounds, NaN gives 0.
std::int32_t trunc_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// ---- constants (fdlibm 5.3, given by their bit patterns) ----

const double S1 = from_words(0xBFC55555, 0x55555549);
const double S2 = from_words(0x3F811111, 0x1110F8A6);
const double S3 = from_words(0xBF2A01A0, 0x19C161D5);
const double S4 = from_words(0x3EC71DE3, 0x57B1FE7D);
const double S5 = from_words(0xBE5AE5E6, 0x8A2B9CEB);
const double S6 = from_words(0x3DE5D93A, 0x5ACFD57C);

// C1 to C6 multiply x^4 to x^14 in the cosine kernel; the terms 1 and -x^2/2 are handled apart
// from them.
const double C1 = from_words(0x3FA55555, 0x5555554C);
const double C2 = from_words(0xBF56C16C, 0x16C15177);
const double C3 = from_words(0x3EFA01A0, 0x19CB1590);
const double C4 = from_words(0xBE927E4F, 0x809C52AD);
const double C5 = from_words(0x3E21EE9E, 0xBDB4B1C4);
const double C6 = from_words(0xBDA8FAE9, 0xBE8838D4);

// invpio2 is 2/pi. pio2_1, pio2_2 and pio2_3 are successive pieces of pi/2 whose lowest bits are
// zero, so their products with the n of the medium range are exact. Each constant ending in t is
// what is left of pi/2 after the pieces up to its number.
const double invpio2 = from_words(0x3FE45F30, 0x6DC9C883);
const double pio2_1 = from_words(0x3FF921FB, 0x54400000);
const double pio2_1t = from_words(0x3DD0B461, 0x1A626331);
const double pio2_2 = from_words(0x3DD0B461, 0x1A600000);
const double pio2_2t = from_words(0x3BA3198A, 0x2E037073);
const double pio2_3 = from_words(0x3BA3198A, 0x2E000000);
const double pio2_3t = from_words(0x397B839A, 0x252049C1);

// High words of n * pi/2 for n = 1..32.
constexpr std::int32_t npio2_hw[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

// 2/pi in 24-bit digits.
constexpr std::int32_t ipio2[66] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163,
    0xABDEBB, 0xC561B7, 0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129,
    0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C, 0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C,
    0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11, 0x8B5A0A, 0x6D1F6D, 0x367ECF,
    0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7, 0x8A5292,
    0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3,
    0x91615E, 0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880, 0x4D7327, 0x310606, 0x1556CA,
    0x73A8C9, 0x60E27B, 0xC08C6B,
};

// pi/2 in pieces of 24 bits.
const double PIo2[8] = {
    from_words(0x3FF921FB, 0x40000000), from_words(0x3E74442D, 0x00000000),
    from_words(0x3CF84698, 0x80000000), from_words(0x3B78CC51, 0x60000000),
    from_words(0x39F01B83, 0x80000000), from_words(0x387A2520, 0x40000000),
    from_words(0x36E38222, 0x80000000), from_words(0x3569F31D, 0x00000000),
};

constexpr double two24 = 16777216.0;
constexpr double twon24 = 5.9604644775390625e-08;

const double halF[2] = {0.5, -0.5};
// Past these bounds, near 709.78 and -745.13, the exponential overflows a double or rounds to
// zero.
const double o_threshold = from_words(0x40862E42, 0xFEFA39EF);
const double u_threshold = from_words(0xC0874910, 0xD52D3051);
// ln 2 is split in two, the high part ending in zero bits, so that k times it is exact for each
// exponent k a double can have. Index 1 holds the negated pair for a negative argument.
const double ln2HI[2] = {from_words(0x3FE62E42, 0xFEE00000), from_words(0xBFE62E42, 0xFEE00000)};
const double ln2LO[2] = {from_words(0x3DEA39EF, 0x35793C76), from_words(0xBDEA39EF, 0x35793C76)};
const double invln2 = from_words(0x3FF71547, 0x652B82FE);
const double P1 = from_words(0x3FC55555, 0x5555553E);
const double P2 = from_words(0xBF66C16C, 0x16BEBD93);
const double P3 = from_words(0x3F11566A, 0xAF25DE2C);
const double P4 = from_words(0xBEBBBD41, 0xC5D26BF1);
const double P5 = from_words(0x3E663769, 0x72BEA4D0);

const double ln2_hi = from_words(0x3FE62E42, 0xFEE00000);
const double ln2_lo = from_words(0x3DEA39EF, 0x35793C76);
constexpr double two54 = 18014398509481984.0;
const double Lg1 = from_words(0x3FE55555, 0x55555593);
const double Lg2 = from_words(0x3FD99999, 0x9997FA04);
const double Lg3 = from_words(0x3FD24924, 0x94229359);
const double Lg4 = from_words(0x3FCC71C5, 0x1D8E78AF);
const double Lg5 = from_words(0x3FC74664, 0x96CB03DE);
const double Lg6 = from_words(0x3FC39A09, 0xD078C69F);
const double Lg7 = from_words(0x3FC2F112, 0xDF3E5244);

// The two add up to 1/ln 2; the short high part lets js_log2 form one product without rounding.
const double ivln2hi = from_words(0x3FF71547, 0x65200000);
const double ivln2lo = from_words(0x3DE705FC, 0x2EEFA200);

// ---- kernels ----

// Sine on [-pi/4, pi/4]; y is the tail of x, `tail` says whether it is used (second form).
double sine_kernel(double x, double y, bool tail) {
    // Below 2^-27 the cubic term is less than half a unit in the last place, so x itself is the
    // answer, and a negative zero keeps its sign.
    if ((high_word(x) & 0x7fffffff) < 0x3e400000) return x;
    double z = x * x;
    double v = z * x;
    double r = std::fma(z, S6, S5);
    r = std::fma(z, r, S4);
    r = std::fma(z, r, S3);
    r = std::fma(z, r, S2);
    if (!tail) return std::fma(v, std::fma(z, r, S1), x);
    // With a tail the result is sin(x) + y * (1 - x^2/2), the second part standing for y * cos(x).
    // The small terms are gathered first and x comes in last, so that just one rounding is on the
    // scale of the result.
    double a = std::fma(y, 0.5, -(v * r));
    double b = std::fma(z, a, -y);
    double c = std::fma(v, -S1, b);
    return x - c;
}

double cosine_kernel(double x, double y) {
    std::int32_t ix = high_word(x) & 0x7fffffff;
    if (ix < 0x3e400000) return 1.0;
    double z = x * x;
    double p = std::fma(z, C6, C5);
    p = std::fma(z, p, C4);
    p = std::fma(z, p, C3);
    p = std::fma(z, p, C2);
    p = std::fma(z, p, C1);
    double r = z * p;
    double d = std::fma(z, r, -(x * y));
    if (ix < 0x3fd33333) return 1.0 - std::fma(z, 0.5, -d);
    // From about 0.3 upwards x^2/2 is large enough for 1 - x^2/2 to lose bits. qx, about x/4 with
    // an empty low word, makes 1 - qx exact and is taken from both sides. For x = 0.5, qx is
    // 0.125, hz becomes 0 and the result is 0.875 plus d.
    double qx = ix > 0x3fe90000 ? 0.28125 : from_words(static_cast<std::uint32_t>(ix - 0x00200000), 0);
    double hz = std::fma(z, 0.5, -qx);
    return (d - hz) + (1.0 - qx);
}

// Payne-Hanek reduction for large |x| (fdlibm k_rem_pio2 with precision 2). `x` holds the
// 24-bit chunks of |x| scaled by 2^-e0; gives n mod 8 and the reduced pair in y.
std::int32_t large_reduction(const double* x, double* y, std::int32_t e0, std::int32_t nx) {
    constexpr std::int32_t jk = 4;
    constexpr std::int32_t jp = jk;
    std::int32_t iq[20] = {};
    double f[20] = {}, fq[20] = {}, q[20] = {};

    std::int32_t jx = nx - 1;
    // Digits of 2/pi before jv - jx would add just multiples of 8 quarter turns, so they are
    // skipped. For e0 = 30, jv is 1 and q0 is -18; q0 never exceeds 2, which is why the masks
    // further down handle 1 and 2 alone.
    std::int32_t jv = (e0 - 3) / 24;
    if (jv < 0) jv = 0;
    std::int32_t q0 = e0 - 24 * (jv + 1);

    std::int32_t j = jv - jx;
    std::int32_t m = jx + jk;
    for (std::int32_t i = 0; i <= m; ++i, ++j) f[i] = j < 0 ? 0.0 : static_cast<double>(ipio2[j]);

    // Each q[i] is one column of the long multiplication of x by 2/pi, not yet carried into 24-bit
    // digits.
    for (std::int32_t i = 0; i <= jk; ++i) {
        double fw = 0.0;
        for (j = 0; j <= jx; ++j) fw = std::fma(x[j], f[jx + i - j], fw);
        q[i] = fw;
    }

    std::int32_t jz = jk;
    std::int32_t n = 0;
    std::int32_t ih = 0;
    double z = 0.0;
    for (;;) {
        // Split the working digits into 24-bit integer chunks, most significant last.
        std::int32_t i = 0;
        z = q[jz];
        // Works from the least significant column up: the low 24 bits stay in iq and the rest is
        // carried into the next column.
        for (j = jz; j > 0; ++i, --j) {
            double fw = static_cast<double>(trunc_i32(twon24 * z));
            iq[i] = trunc_i32(std::fma(fw, -two24, z));
            z = q[j - 1] + fw;
        }

        z = std::scalbn(z, q0);
        // Taking out multiples of 8 leaves an n that fits an int; whole turns do not matter to the
        // caller.
        z = std::fma(std::floor(z * 0.125), -8.0, z);
        n = trunc_i32(z);
        z -= static_cast<double>(n);
        ih = 0;
        if (q0 > 0) {
            // With q0 above 0 the top q0 bits of the next digit still belong to the integer part
            // and move into n. The bit after them tells whether the fraction is at least one half,
            // which ih records.
            i = iq[jz - 1] >> (24 - q0);
            n += i;
            iq[jz - 1] -= i << (24 - q0);
            ih = iq[jz - 1] >> (23 - q0);
        } else if (q0 == 0) {
            ih = iq[jz - 1] >> 23;
        } else if (z >= 0.5) {
            ih = 2;
        }

        // A fraction of one half or more rounds n up and is replaced by 1 minus itself, with the
        // sign put back at the end through ih. This keeps the reduced angle within pi/4 of zero.
        // The lowest nonzero digit is taken from 2^24 and those above it from 2^24 - 1: 0, 5, 7
        // becomes 0, 0xfffffb, 0xfffff8.
        if (ih > 0) {
            n += 1;
            std::int32_t carry = 0;
            for (i = 0; i < jz; ++i) {
                std::int32_t digit = iq[i];
                if (carry == 0) {
                    if (digit != 0) {
                        carry = 1;
                        iq[i] = 0x1000000 - digit;
                    }
                } else {
                    iq[i] = 0xffffff - digit;
                }
            }
            // The complement also set the bits already moved into n, so they are cleared again.
            if (q0 == 1) iq[jz - 1] &= 0x7fffff;
            if (q0 == 2) iq[jz - 1] &= 0x3fffff;
            if (ih == 2) {
                z = 1.0 - z;
                if (carry != 0) z -= std::scalbn(1.0, q0);
            }
        }

        // Cancellation: fetch more digits of 2/pi and start again.
        if (z == 0.0) {
            std::int32_t any = 0;
            for (i = jz - 1; i >= jk; --i) any |= iq[i];
            if (any == 0) {
                // k counts back to the nearest nonzero digit, and that many more columns are
                // added. If iq[3] is nonzero on the first round, k is 1, q[5] is computed and jz
                // becomes 5; the split then starts afresh from q.
                std::int32_t k = 1;
                while (iq[jk - k] == 0) ++k;
                for (i = jz + 1; i <= jz + k; ++i) {
                    f[jx + i] = static_cast<double>(ipio2[jv + i]);
                    double fw = 0.0;
                    for (j = 0; j <= jx; ++j) fw = std::fma(x[j], f[jx + i - j], fw);
                    q[i] = fw;
                }
                jz += k;
                continue;
            }
        }
        break;
    }

    if (z == 0.0) {
        jz -= 1;
        q0 -= 24;
        // Leading zero digits are dropped, and q0 falls by 24 for each so that the scale stays
        // right.
        while (iq[jz] == 0) {
            jz -= 1;
            q0 -= 24;
        }
    } else {
        z = std::scalbn(z, -q0);
        // The remaining top part goes back among the digits, as two of them when it does not fit
        // in 24 bits.
        if (z >= two24) {
            double fw = static_cast<double>(trunc_i32(twon24 * z));
            iq[jz] = trunc_i32(std::fma(fw, -two24, z));
            jz += 1;
            q0 += 24;
            iq[jz] = trunc_i32(fw);
        } else {
            iq[jz] = trunc_i32(z);
        }
    }

    double fw = std::scalbn(1.0, q0);
    for (std::int32_t i = jz; i >= 0; --i) {
        q[i] = fw * static_cast<double>(iq[i]);
        fw *= twon24;
    }

    for (std::int32_t i = jz; i >= 0; --i) {
        fw = 0.0;
        // Multiplies the fraction by pi/2, column by column; fq[0] gets the largest term.
        for (std::int32_t k = 0; k <= jp && k <= jz - i; ++k) fw = std::fma(PIo2[k], q[i + k], fw);
        fq[jz - i] = fw;
    }

    fw = 0.0;
    // Summed from the smallest term up to lose as little as possible. y[1] then collects what
    // rounding cut from y[0].
    for (std::int32_t i = jz; i >= 0; --i) fw += fq[i];
    y[0] = ih == 0 ? fw : -fw;
    fw = fq[0] - fw;
    for (std::int32_t i = 1; i <= jz; ++i) fw += fq[i];
    y[1] = ih == 0 ? fw : -fw;
    return n & 7;
}

}  // namespace

// Writes x as n * pi/2 + (y0 + y1), where y1 carries the bits that y0 cannot hold. The cost grows
// with |x|: unchanged up to about pi/4, one subtraction up to 3pi/4, a multiple of pi/2 up to
// about 2^20 * pi/2, and the digit table beyond that.
HalfPiReduction reduce_half_pi(double x) {
    std::int32_t hx = high_word(x);
    std::int32_t ix = hx & 0x7fffffff;
    HalfPiReduction out;

    if (ix < 0x3fe921fc) {
        out.y0 = x;
        out.y1 = 0.0;
        return out;
    }
    if (ix < 0x4002d97c) {
        if (hx > 0) {
            double z = x - pio2_1;
            // When the high word equals that of pi/2, the subtraction cancels most leading bits,
            // so a further piece of pi/2 is brought in.
            if (ix != 0x3ff921fb) {
                out.y0 = z - pio2_1t;
                out.y1 = (z - out.y0) - pio2_1t;
            } else {
                z = z - pio2_2;
                out.y0 = z - pio2_2t;
                out.y1 = (z - out.y0) - pio2_2t;
            }
            out.n = 1;
        } else {
            double z = x + pio2_1;
            if (ix != 0x3ff921fb) {
                out.y0 = z + pio2_1t;
                out.y1 = (z - out.y0) + pio2_1t;
            } else {
                z = z + pio2_2;
                out.y0 = z + pio2_2t;
                out.y1 = (z - out.y0) + pio2_2t;
            }
            out.n = -1;
        }
        return out;
    }
    if (ix <= 0x413921fb) {
        double t = std::fabs(x);
        // Adding 0.5 before truncation gives the nearest multiple: for 10 the sum is about 6.87,
        // so n is 6 and about 0.575 remains.
        std::int32_t n = trunc_i32(std::fma(t, invpio2, 0.5));
        double fn = static_cast<double>(n);
        double r = std::fma(fn, -pio2_1, t);
        double w = fn * pio2_1t;
        double y0 = r - w;
        // Below 32, a high word that differs from that of n * pi/2 rules out heavy cancellation,
        // and y0 stands as it is. The test on n comes first and keeps the table index in range.
        if (!(n < 32 && ix != npio2_hw[n - 1])) {
            std::int32_t j = ix >> 20;
            // The drop in exponent from x to y0 is the number of leading bits cancelled. More than
            // 16 calls for the second piece of pi/2, and more than 49 for the third.
            std::int32_t i = j - ((high_word(y0) >> 20) & 0x7ff);
            if (i > 16) {
                t = r;
                w = fn * pio2_2;
                r = t - w;
                // (t - r) - w is the rounding error of the subtraction just made, and it is folded
                // into the next tail.
                w = std::fma(fn, pio2_2t, -((t - r) - w));
                y0 = r - w;
                i = j - ((high_word(y0) >> 20) & 0x7ff);
                if (i > 49) {
                    t = r;
                    w = fn * pio2_3;
                    r = t - w;
                    w = std::fma(fn, pio2_3t, -((t - r) - w));
                    y0 = r - w;
                }
            }
        }
        double y1 = (r - y0) - w;
        // The work was done on |x|, so a negative x flips n and both parts of the remainder.
        if (hx < 0) {
            out.n = -n;
            out.y0 = -y0;
            out.y1 = -y1;
        } else {
            out.n = n;
            out.y0 = y0;
            out.y1 = y1;
        }
        return out;
    }
    if (ix >= 0x7ff00000) {
        // Infinity minus itself is NaN, and a NaN stays one.
        out.y0 = x - x;
        out.y1 = out.y0;
        return out;
    }

    // |x| scaled to [2^23, 2^24) and cut into 24-bit chunks.
    std::int32_t e0 = (ix >> 20) - 1046;
    double z = from_words(static_cast<std::uint32_t>(ix - (e0 << 20)), low_word(x));
    double tx[3];
    // Both steps are exact: 24 bits, 24 bits and the last 5 make up the 53 of a double.
    for (int i = 0; i < 2; ++i) {
        tx[i] = static_cast<double>(trunc_i32(z));
        z = (z - tx[i]) * two24;
    }
    tx[2] = z;
    std::int32_t nx = 3;
    while (nx > 1 && tx[nx - 1] == 0.0) --nx;
    double y[2];
    std::int32_t n = large_reduction(tx, y, e0, nx);
    if (hx < 0) {
        out.n = -n;
        out.y0 = -y[0];
        out.y1 = -y[1];
    } else {
        out.n = n;
        out.y0 = y[0];
        out.y1 = y[1];
    }
    return out;
}

double js_sin(double x) {
    std::int32_t ix = high_word(x) & 0x7fffffff;
    if (ix < 0x3fe921fc) {
        if (ix < 0x3e400000) return x;
        return sine_kernel(x, 0.0, false);
    }
    if (ix >= 0x7ff00000) return x - x;
    HalfPiReduction r = reduce_half_pi(x);
    // The two low bits of n name the quadrant, for negative n as well, since -1 & 3 is 3. For 10,
    // n = 6 selects case 2, and -sin(0.575) is about -0.544.
    switch (r.n & 3) {
        case 0: return sine_kernel(r.y0, r.y1, true);
        case 1: return cosine_kernel(r.y0, r.y1);
        case 2: return -sine_kernel(r.y0, r.y1, true);
        default: return -cosine_kernel(r.y0, r.y1);
    }
}

// Writes x as k * ln 2 + r with r at most about half of ln 2 in size, approximates e^r and scales
// by 2^k. For 3, k is 4 and r about 0.227, so the result is about 1.255 * 16 = 20.09.
double js_exp(double x) {
    std::int32_t hx = high_word(x);
    std::int32_t s = (hx >> 31) & 1;
    hx &= 0x7fffffff;
    double hi = 0.0;
    double lo = 0.0;
    std::int32_t k = 0;

    if (hx >= 0x40862e42) {
        if (hx >= 0x7ff00000) {
            // Nonzero fraction bits mean NaN; otherwise x is an infinity, giving infinity or 0 by
            // its sign.
            if (((hx & 0xfffff) | static_cast<std::int32_t>(low_word(x))) != 0) return x + x;
            return s == 0 ? x : 0.0;
        }
        if (x > o_threshold) return HUGE_VAL;
        if (x < u_threshold) return 0.0;
    }
    if (hx > 0x3fd62e42 && hx < 0x3ff0a2b2) {
        // fdlibm gives e one ulp above the nearest double.
        if (x == 1.0) return 2.718281828459045;
        // Between half and one and a half times ln 2 in size, k is 1 or -1, so no multiplication
        // is needed.
        hi = x - ln2HI[s];
        lo = ln2LO[s];
        k = 1 - s - s;
        x = hi - lo;
    } else if (hx >= 0x3ff0a2b2) {
        // The half added has the sign of x, so truncation towards zero rounds to the nearest k on
        // both sides.
        k = trunc_i32(std::fma(x, invln2, halF[s]));
        double t = static_cast<double>(k);
        hi = x - t * ln2HI[0];
        lo = t * ln2LO[0];
        x = hi - lo;
    } else if (hx < 0x3e300000) {
        return 1.0 + x;
    }

    double t = x * x;
    double p = std::fma(t, P5, P4);
    p = std::fma(t, p, P3);
    p = std::fma(t, p, P2);
    p = std::fma(t, p, P1);
    double c = std::fma(-t, p, x);
    if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
    // Uses hi and lo rather than their rounded difference x, which brings back the bits lost in
    // forming x.
    double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    // 2^1024 is not a finite double, so the scaling is done in two factors.
    if (k == 1024) return y * 2.0 * 0x1p1023;
    if (k >= -1021) return y * from_words(static_cast<std::uint32_t>(0x3ff + k) << 20, 0);
    // For k under -1021 the result may be subnormal; scaling by 2^(k + 1000) first keeps the
    // factor a normal number.
    return y * from_words(static_cast<std::uint32_t>(0x3ff + k + 1000) << 20, 0) * 0x1p-1000;
}

namespace {

// The argument reduction of log and log2: x = 2^k * r with r in [sqrt(2)/2, sqrt(2)), or the
// answer itself for zero, a negative x, an infinity or NaN.
struct LogArgument {
    // When this is set it is the final result, and the other fields keep their defaults.
    std::optional<double> answer;
    std::int32_t k = 0;
    std::int32_t hx = 0;  // x's high word without its exponent, which the callers' range tests read
    double r = 0.0;
};

LogArgument reduce_log_argument(double x) {
    LogArgument a;
    std::int32_t hx = high_word(x);
    std::uint32_t lx = low_word(x);
    std::int32_t k = 0;
    // The signed comparison catches zeros, negative values and subnormals together. Zero is tested
    // before the sign, so negative zero gives minus infinity and not NaN.
    if (hx < 0x00100000) {
        if (((hx & 0x7fffffff) | static_cast<std::int32_t>(lx)) == 0) {
            a.answer = -HUGE_VAL;
            return a;
        }
        if (hx < 0) {
            a.answer = std::numeric_limits<double>::quiet_NaN();
            return a;
        }
        // Subnormals are scaled up by 2^54 to get a normal exponent, and k makes up for it.
        k -= 54;
        x *= two54;
        hx = high_word(x);
    }
    if (hx >= 0x7ff00000) {
        a.answer = x + x;
        return a;
    }
    k += (hx >> 20) - 1023;
    hx &= 0x000fffff;
    // i becomes 0x100000 when the fraction reaches that of sqrt(2); r is then halved and k raised
    // by one. 3 is 1.5 * 2, which turns into r = 0.75 and k = 2, while 10 gives r = 1.25 and k =
    // 3.
    const std::int32_t i = (hx + 0x95f64) & 0x100000;
    a.r = with_high_word(x, hx | (i ^ 0x3ff00000));
    a.k = k + (i >> 20);
    a.hx = hx;
    return a;
}

}  // namespace

double js_log(double x) {
    const LogArgument a = reduce_log_argument(x);
    if (a.answer) return *a.answer;
    const std::int32_t k = a.k, hx = a.hx;
    double f = a.r - 1.0;
    double dk = static_cast<double>(k);
    // True when r is within about 2^-20 of 1 on either side, where f - f^2/2 + f^3/3 is precise
    // enough.
    if ((0x000fffff & (2 + hx)) < 3) {
        if (f == 0.0) {
            if (k == 0) return 0.0;
            return std::fma(dk, ln2_hi, dk * ln2_lo);
        }
        double R = (f * f) * std::fma(f, -0.3333333333333333, 0.5);
        if (k == 0) return f - R;
        return std::fma(dk, ln2_hi, -(std::fma(dk, -ln2_lo, R) - f));
    }
    // With s = f / (2 + f), log(1 + f) equals f - s * (f - R), R being a series in s^2. Its even
    // and odd coefficients are summed apart in powers of s^4.
    double s = f / (2.0 + f);
    double z = s * s;
    double w = z * z;
    double t1 = w * std::fma(w, std::fma(w, Lg6, Lg4), Lg2);
    double t2 = z * std::fma(w, std::fma(w, std::fma(w, Lg7, Lg5), Lg3), Lg1);
    double R = t2 + t1;
    // The OR is positive when neither difference is negative, that is for a leading fraction from
    // about 1.38 to 1.42. There f^2/2 is split off to keep the rounding error down.
    if (((hx - 0x6147a) | (0x6b851 - hx)) > 0) {
        double hfsq = (0.5 * f) * f;
        if (k == 0) return f - std::fma(-s, hfsq + R, hfsq);
        return std::fma(dk, ln2_hi, -((hfsq - std::fma(s, hfsq + R, dk * ln2_lo)) - f));
    }
    if (k == 0) return std::fma(-s, f - R, f);
    return std::fma(dk, ln2_hi, -(std::fma(s, f - R, -(dk * ln2_lo)) - f));
}

double js_log2(double x) {
    const LogArgument a = reduce_log_argument(x);
    if (a.answer) return *a.answer;
    // Answers log2(1) with an exact 0 before any arithmetic.
    if (x == 1.0) return 0.0;
    double y = static_cast<double>(a.k);
    double f = a.r - 1.0;
    double hfsq = (0.5 * f) * f;
    double s = f / (2.0 + f);
    double z = s * s;
    double w = z * z;
    double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    double r = s * (hfsq + (t2 + t1));
    // Clearing the low word leaves at most 21 significant bits, so hi * ivln2hi is exact; lo takes
    // up the bits cut off here along with the correction r.
    double hi = from_words(static_cast<std::uint32_t>(high_word(f - hfsq)), 0);
    double lo = ((f - hi) - hfsq) + r;
    double val_hi = hi * ivln2hi;
    double val_lo = (lo + hi) * ivln2lo + lo * ivln2hi;
    w = y + val_hi;
    // (y - w) + val_hi is what rounding lost in y + val_hi. For an exact power of two such as 8, f
    // and all its terms are 0 and the result is exactly 3.
    val_lo = val_lo + ((y - w) + val_hi);
    return val_lo + w;
}

}  // namespace cantor::engine

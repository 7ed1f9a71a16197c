// JavaScript-like numeric helpers: the rounding, min/max, ToUint32 and number-text rules that
// engine results depend on bit for bit. Every engine module calls these instead of writing its own.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cantor::engine {

// Nearest integer with halves toward +infinity (2.5 -> 3, -2.5 -> -2). Exact at
// 0.49999999999999994 (gives 0); [-0.5, 0) and -0 give -0; NaN, infinities and magnitudes of
// 2^52 or more come back unchanged.
double js_round(double x);

// Smaller / larger of two values: NaN if either is NaN; -0 counts as below +0.
double js_min(double a, double b);
double js_max(double a, double b);

// The same over a list, folded in order: +infinity (min) or -infinity (max) for an empty list.
double js_min_of(std::span<const double> values);
double js_max_of(std::span<const double> values);

// ToUint32: non-finite gives 0; otherwise truncate toward zero and wrap modulo 2^32.
std::uint32_t to_uint32(double x);

// A float index as a count: NaN and negative values give 0, fractions truncate toward zero and
// 2^64 or more gives the largest count.
std::size_t saturating_index(double x);

// std::llround for a finite x: below 2^52 the truncation and the remainder it leaves are exact, so
// the halves-away rule needs no library call (the repairs and the guard round every pitch they
// compare); larger magnitudes take the library's.
inline long long llround_finite(double x) {
    if (x > -4503599627370496.0 && x < 4503599627370496.0) {
        long long n = static_cast<long long>(x);
        const double rest = x - static_cast<double>(n);
        if (rest >= 0.5) ++n;
        else if (rest <= -0.5) --n;
        return n;
    }
    return std::llround(x);
}

// std::round into a long long that saturates at the type's ends; NaN gives 0.
long long round_saturating(double x);

// Shortest decimal text that reads back to the same value, never in exponent form and without a
// forced fraction: 60.0 -> "60", 60.5 -> "60.5", 1e20 -> "100000000000000000000", -0.0 -> "-0".
// NaN, +infinity and -infinity print as "NaN", "inf" and "-inf".
std::string shortest_number_text(double x);

// The number as a refusal shows it, short whatever its size: plain as shortest_number_text from
// 1e-6 up to 1e21 (60, 0.5, 0.000001), the shortest exponent form outside (1e+21, 1e+308, 5e-324,
// 1e-7), as JavaScript prints numbers.
std::string short_number_text(double x);

}  // namespace cantor::engine

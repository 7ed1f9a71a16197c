#include "engine/base/js_numeric.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

double js_round(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return x;
    double r = std::floor(x + 0.5);
    // x + 0.5 may round up across an integer (0.49999999999999994 + 0.5 == 1.0).
    if (x < r - 0.5) r -= 1.0;
    if (r == 0.0 && std::signbit(x)) return -0.0;
    return r;
}

double js_min(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

double js_max(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

double js_min_of(std::span<const double> values) {
    double result = std::numeric_limits<double>::infinity();
    for (double v : values) result = js_min(result, v);
    return result;
}

double js_max_of(std::span<const double> values) {
    double result = -std::numeric_limits<double>::infinity();
    for (double v : values) result = js_max(result, v);
    return result;
}

std::uint32_t to_uint32(double x) {
    if (!std::isfinite(x)) return 0;
    double t = std::fmod(std::trunc(x), 4294967296.0);
    if (t < 0) t += 4294967296.0;
    // Exact: t is a whole number in [0, 2^32).
    return static_cast<std::uint32_t>(t);
}

std::string shortest_number_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    if (ec != std::errc()) invariant_failed("number text fits");
    return std::string(buffer, end);
}

std::string short_number_text(double x) {
    const double magnitude = std::fabs(x);
    if (!std::isfinite(x) || x == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21)) return shortest_number_text(x);
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    if (ec != std::errc()) invariant_failed("number text fits");
    std::string text(buffer, end);
    // "1e-07" -> "1e-7": the exponent without leading zeros.
    const std::size_t sign = text.find('e') + 1;
    const std::size_t digits = sign + 1;
    std::size_t zeros = 0;
    while (digits + zeros + 1 < text.size() && text[digits + zeros] == '0') ++zeros;
    text.erase(digits, zeros);
    return text;
}

long long round_saturating(double x) {
    if (x > -4503599627370496.0 && x < 4503599627370496.0) return llround_finite(x);
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(r);
}

std::size_t saturating_index(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(x);
}

}  // namespace cantor::engine

/*
 * Turns a number into key text by testing for not-a-number, infinity and whole values in turn,
 * then printing what remains as a fraction.
 */
#include "engine/adapters/four_part/four_part_pitch_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cantor::engine {

std::string format_number_compact(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0.0 ? "inf" : "-inf";
    if (std::trunc(value) == value) {
        // Casting a double of 2^63 or more to the signed 64-bit type is undefined, so such values
        // are clamped first; -2^63 itself fits.
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (value >= kLimit) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (value < -kLimit) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(value));
    }
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

}  // namespace cantor::engine

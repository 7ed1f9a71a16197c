#include "engine/message_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace cantor::engine {

std::string format_message_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0.0) return "0";
    // Fixed notation without a precision is the shortest round-trip text; for whole values it
    // carries no fraction. 1.8e308 needs 309 digits, so 400 characters always suffice.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return "NaN";
    return std::string(buffer, end);
}

std::string fill_message_template(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace cantor::engine

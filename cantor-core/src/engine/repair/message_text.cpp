/*
 * Builds message texts by writing numbers in one shared form and filling templates in a single
 * left-to-right pass.
 */
#include "engine/repair/message_text.hpp"

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

std::string format_message_number(double value) {
    // Messages never show a sign on zero.
    if (value == 0.0) return "0";
    return shortest_number_text(value);
}

std::string fill_message_template(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out, braces are copied as plain text. Inserted text is not
        // scanned again, so an argument containing "{}" stays intact.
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

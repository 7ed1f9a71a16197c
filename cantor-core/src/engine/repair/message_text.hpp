// Texts of the engine's defect and finding messages: the number rule they share and the
// "{}" template filling. The repair, defect and machine-clear modules build their messages here.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cantor::engine {

// A number as messages write it: a whole number without a decimal point ("60", not "60.0"),
// any other finite number in the shortest plain decimal that reads back to the same 64-bit
// value, never in exponent form ("60.5", "0.25", "0.0000001"). Minus zero is "0"; not-a-number
// is "NaN" and the infinities are "inf" and "-inf".
std::string format_message_number(double value);

// Fills the "{}" placeholders of `pattern` in order with `args`. Placeholders without an
// argument stay as they are; arguments without a placeholder are dropped.
std::string fill_message_template(std::string_view pattern, const std::vector<std::string>& args);

}  // namespace cantor::engine

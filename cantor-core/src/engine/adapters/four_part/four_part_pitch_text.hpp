// Number text of the four-part passes: the form in which pitches appear in voicing and
// assignment keys, so that two equal pitches always give the same key.
#pragma once
#include <string>

namespace cantor::engine {

// A whole number prints as a decimal integer, saturated to the 64-bit range (negative zero as "0");
// any other finite value in the shortest decimal form that reads back to the same value, never
// with an exponent; "inf", "-inf" and "NaN" otherwise.
std::string format_number_compact(double value);

}  // namespace cantor::engine

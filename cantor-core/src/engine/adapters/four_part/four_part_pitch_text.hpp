// Number text of the four-part passes: the form in which pitches appear in voicing and
// assignment keys, so that two equal pitches always give the same key.
#pragma once
#include <string>

namespace cantor::engine {

// A whole number prints as a decimal integer (negative zero as "0"); any other value in the
// shortest decimal form that reads back to the same value, never with an exponent.
std::string format_pitch_text(double value);

}  // namespace cantor::engine

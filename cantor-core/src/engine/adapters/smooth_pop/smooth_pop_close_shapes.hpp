// Close three-note shapes over a low note (the melody) that the smooth-pop passes for two voices
// above the melody accept although their top interval is only a minor third or a major second.
#pragma once
#include <span>

namespace cantor::engine {

// a >= 74, c - b = 3, b 3..5 above a, and the notes on enough distinct chord classes.
bool close_shape_minor_third_top(double a, double b, double c, std::span<const double> chord);
// a >= 105, c - b = 2, b 3..5 above a, a a chord tone and b or c one too.
bool close_shape_second_top(double a, double b, double c, std::span<const double> chord);

// Shared interval test of the smooth-pop passes: no class 1, 6 or 11 at any distance, and no
// second within 6.
bool melody_clear(double d);
// A distance above the melody with no semitone class, no tritone within 8 and no second within 6.
bool clean_distance_above(double d);

}  // namespace cantor::engine

/*
 * Checks semitone distances against fixed windows and, for the two shape tests, pitches against
 * the chord's pitch classes; nothing is stored between calls.
 */
#include "engine/adapters/smooth_pop/smooth_pop_close_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

bool close_shape_minor_third_top(double a, double b, double c, std::span<const double> chord) {
    // The negated comparison also rejects a NaN pitch.
    if (!(a >= 74.0) || !(a < b && a < c) || c - b != 3.0) return false;
    if (!(b - a >= 3.0 && b - a <= 5.0) || !(c - a >= 6.0 && c - a <= 9.0)) return false;
    const double pa = pitch_class(a), pb = pitch_class(b), pc = pitch_class(c);
    if (!contains_value(chord, pb) || !contains_value(chord, pc)) return false;
    // Counts distinct chord classes: 76, 79, 82 over {4, 7, 10} gives 7, 10 and 4, so 3 >= min(3,
    // 3) accepts.
    std::vector<double> set{pb};
    if (pc != pb) set.push_back(pc);
    if (contains_value(chord, pa) && !contains_value(set, pa)) set.push_back(pa);
    return static_cast<double>(set.size()) >= std::min(static_cast<double>(chord.size()), 3.0);
}

bool close_shape_second_top(double a, double b, double c, std::span<const double> chord) {
    if (!(a >= 105.0) || !(a < b && a < c) || c - b != 2.0) return false;
    if (!(b - a >= 3.0 && b - a <= 5.0) || !(c - a >= 5.0 && c - a <= 8.0)) return false;
    if (!contains_value(chord, pitch_class(a))) return false;
    return contains_value(chord, pitch_class(b)) || contains_value(chord, pitch_class(c));
}

bool melody_clear(double d) {
    const double r = std::fmod(d, 12.0);
    if (r == 1.0 || r == 6.0 || r == 11.0) return false;
    // A second is refused but its compound passes: 2 fails, 14 is accepted.
    return !(d <= 6.0 && (r == 2.0 || r == 10.0));
}

bool clean_distance_above(double d) {
    const double r = std::fmod(d, 12.0);
    if (r == 1.0 || r == 11.0) return false;
    // Unlike melody_clear, this lets a wide tritone through: 6 fails, 18 passes.
    return !(d <= 8.0 && r == 6.0) && !(d <= 6.0 && (r == 2.0 || r == 10.0));
}

}  // namespace cantor::engine

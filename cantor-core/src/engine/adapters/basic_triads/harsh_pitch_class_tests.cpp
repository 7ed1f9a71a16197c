/*
 * Decides whether two pitches rub by reducing them to classes and measuring the gap, then builds a
 * listed-pitch test and a count on that pair test. Chord membership is asked of the first pitch
 * alone, so swapping the arguments can change the answer for a tritone.
 */
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"

#include <cmath>
#include <span>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

bool class_among(double p, std::span<const double> list) {
    const double pc = pitch_class(p);
    for (double e : list) {
        if (pitch_class(e) == pc) return true;
    }
    return false;
}

}  // namespace

bool is_harsh_pitch_class_pair(double a, double b, const std::vector<double>& chord, bool tritone, double reference) {
    return is_harsh_pitch_class_pair(a, b, std::span<const double>(chord), tritone, reference);
}

bool is_harsh_pitch_class_pair(double a, double b, std::span<const double> chord, bool tritone, double reference) {
    const double pa = pitch_class(a), pb = pitch_class(b);
    const bool a_outside = !class_among(a, chord);
    const double d = fmod12(std::fabs(pb - pa));
    // The gap is not folded to the shorter way round, so a semitone shows as 1 or as 11: 60
    // against 71 gives 11.
    if (d == 1.0 || d == 11.0) return true;
    if (tritone && a_outside) return d == 6.0 && pb == pitch_class(reference);
    return false;
}

bool clashes_with_listed_pitch_class(double a, std::span<const double> chord, std::span<const double> listed,
                                     bool enable, double x) {
    if (!enable || class_among(a, chord)) return false;
    const double px = pitch_class(x);
    // px is both the second pitch and the reference, so the reference condition on tritones holds
    // here.
    if (!is_harsh_pitch_class_pair(a, px, chord, true, px)) return false;
    return class_among(px, listed);
}

std::size_t count_harsh_non_chord_pairs(double x, std::span<const double> counted, std::span<const double> chord,
                                        bool tritone, double reference) {
    std::size_t count = 0;
    for (double e : counted) {
        const double pe = pitch_class(e);
        if (class_among(pe, chord)) continue;
        // With counted in the chord place, a tritone needs the class of x to be absent from
        // counted. Repeated entries count again.
        if (is_harsh_pitch_class_pair(x, pe, counted, tritone, reference)) ++count;
    }
    return count;
}

}  // namespace cantor::engine

/*
 * Finds which pitch classes a set of pitches holds and whether two pitches clash, comparing
 * classes so that octaves fall away.
 */
#include "engine/theory/adapter_pitch_class_functions.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::vector<double> collect_pitch_classes_of_slice(const std::vector<double>& pitches) {
    return distinct_pitch_classes(pitches);
}

bool is_clashing_pitch_pair(std::optional<double> guide, const std::vector<double>& chord_pitches, double tested,
                            double reference) {
    const double a = pitch_class(tested);
    const double b = pitch_class(reference);
    const double e = std::fmod(std::fabs(b - a), 12.0);
    if (e == 1.0 || e == 11.0) return true;
    if (e != 6.0 || !guide) return false;
    // The tritone case is one-sided: guide 71, reference 71 and tested 65 clash unless class 5 is
    // in the chord.
    for (double c : chord_pitches) {
        if (pitch_class(c) == a) return false;
    }
    return b == pitch_class(*guide);
}

}  // namespace cantor::engine

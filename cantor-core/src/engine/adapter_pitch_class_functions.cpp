/*
 * Reduces pitches to classes in [0, 12) and judges clashes between them. The double fmod brings
 * negative pitches into range, so -1 becomes 11.
 */
#include "engine/adapter_pitch_class_functions.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

namespace {
// Local until the shared pitch-class helper is in.
double pitch_class(double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); }
}  // namespace

std::vector<double> collect_pitch_classes_of_slice(const std::vector<double>& pitches) {
    std::vector<double> out;
    for (double p : pitches) {
        const double c = pitch_class(p);
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

// A gap of 6 depends on argument order. With guide 48 and chord 60, 64, 67, tested 66 against
// reference 60 clashes: class 6 is outside the chord and class 0 is the guide's.
bool is_clashing_pitch_pair(std::optional<double> guide, const std::vector<double>& chord_pitches, double tested,
                            double reference) {
    const double a = pitch_class(tested);
    const double b = pitch_class(reference);
    const double e = std::fmod(std::fabs(b - a), 12.0);
    if (e == 1.0 || e == 11.0) return true;
    if (e != 6.0 || !guide) return false;
    for (double c : chord_pitches) {
        if (pitch_class(c) == a) return false;
    }
    return b == pitch_class(*guide);
}

}  // namespace cantor::engine

#include "engine/base/pitch_class.hpp"

#include <cmath>

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

double pitch_class_fmod(double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); }

double interval_class(double d) {
    double r = std::fmod(std::fabs(d), 12.0);
    double other = 12.0 - r;
    return r < other ? r : other;
}

double pitch_class_distance(double a, double b) {
    double d = std::fabs(a - b);
    double other = 12.0 - d;
    return d < other ? d : other;
}

std::vector<double> pitch_classes(std::span<const double> pitches) {
    std::vector<double> out;
    out.reserve(pitches.size());
    for (double p : pitches) out.push_back(pitch_class(p));
    return out;
}

std::vector<double> distinct_pitch_classes(std::span<const double> pitches) {
    std::vector<double> out;
    out.reserve(pitches.size());
    for (double p : pitches) {
        double pc = pitch_class(p);
        if (!contains_value(out, pc)) out.push_back(pc);
    }
    return out;
}

bool interval_remainder_in(double d, std::initializer_list<double> remainders) {
    const double r = std::fmod(d, 12.0);
    for (double v : remainders) {
        if (r == v) return true;
    }
    return false;
}

double midi_range_octave_shift(double lowest, double highest) {
    if (!std::isfinite(lowest) || !std::isfinite(highest)) return 0.0;
    double shift = 0.0;
    if (lowest < 0.0) shift = 12.0 * std::ceil(-lowest / 12.0);
    else if (highest > 127.0) shift = -12.0 * std::ceil((highest - 127.0) / 12.0);
    const bool fits = lowest + shift >= 0.0 && highest + shift <= 127.0;
    return fits ? shift : 0.0;
}

double pitch_in_midi_range(double pitch) { return pitch + midi_range_octave_shift(pitch, pitch); }

}  // namespace cantor::engine

#include "engine/adapters/cross_style/register_guard_support.hpp"

#include <cmath>

#include "engine/theory/pitch_class.hpp"

namespace cantor::engine {

double floor_ladder(double m, std::initializer_list<double> steps, std::initializer_list<double> floors,
                    double otherwise) {
    auto f = floors.begin();
    for (double t : steps) {
        if (f == floors.end()) break;
        if (m <= t) return *f;
        ++f;
    }
    return otherwise;
}

std::optional<std::vector<double>> distinct_class_set(const std::vector<double>* values) {
    if (!values || values->empty()) return std::nullopt;
    return distinct_pitch_classes(*values);
}

bool fits_class_set(const std::optional<std::vector<double>>& set, double pitch) {
    return !set || contains_value(*set, pitch_class(pitch));
}

}  // namespace cantor::engine

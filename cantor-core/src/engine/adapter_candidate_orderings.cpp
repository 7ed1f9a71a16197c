/*
 * Decides which of two pitches ranks first, testing class membership before distance.
 */
#include "engine/adapter_candidate_orderings.hpp"

#include <cmath>

#include "engine/pitch_class.hpp"

namespace cantor::engine {

bool pitch_class_membership_before(const std::vector<double>& classes, double reference, double a, double b) {
    const bool in_a = contains_value(classes, pitch_class(a));
    const bool in_b = contains_value(classes, pitch_class(b));
    if (in_a != in_b) return in_a;
    // Equal distances give false both ways, so a stable sort keeps their input order.
    return std::fabs(a - reference) < std::fabs(b - reference);
}

}  // namespace cantor::engine

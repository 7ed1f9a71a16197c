/*
 * Adds up separate penalties for one candidate pitch, lower being better; the octave-folded
 * interval to g sets the first, the unfolded distance limits the close-range ones.
 */
#include "engine/adapters/quartal/quartal_above_candidate_cost.hpp"

#include <cmath>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

double interval_term(double d) {
    if (d == 5.0 || d == 7.0) return 0.0;
    if (d == 8.0) return 20.0;
    if (d == 3.0 || d == 4.0 || d == 9.0) return 40.0;
    if (d == 0.0) return 80.0;
    if (d == 2.0 || d == 10.0) return 100.0;
    if (d == 1.0 || d == 6.0 || d == 11.0) return 140.0;
    return 60.0;
}

}  // namespace

double quartal_above_candidate_cost(double g, double p, bool below_allowed, const std::vector<double>& chord, double x) {
    const double a = std::fabs(x - g);
    // Folding makes 17 semitones count as 5 and cost nothing, while a full octave folds to 0 and
    // pays 80.
    const double d = std::fmod(a, 12.0);
    double cost = interval_term(d);
    cost += std::fabs(x - p);
    if (harsh_interval(a)) cost += 700.0;
    if (a <= 5.0 && (d == 1.0 || d == 2.0 || d == 10.0 || d == 11.0)) cost += 180.0;
    if (x <= g && !below_allowed) cost += 1600.0;
    if (x >= 84.0 && a <= 4.0) cost += 140.0;
    // An empty chord adds nothing, so no pitch class is favoured.
    if (!chord.empty() && !contains_value(chord, pitch_class(x))) cost += 14.0;
    return cost;
}

}  // namespace cantor::engine

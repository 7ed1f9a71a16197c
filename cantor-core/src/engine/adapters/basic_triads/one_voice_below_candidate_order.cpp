/*
 * Filters and ranks candidate pitches for a voice below the melody, with the ranking cost supplied
 * by the shared adapter orderings.
 */
#include "engine/adapters/basic_triads/one_voice_below_candidate_order.hpp"

#include <cmath>
#include <limits>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine::one_voice_below_order {

// Both window ends are included, and duplicates stay. A present but empty scale removes
// everything, so the result can be empty.
std::vector<double> keep_below_candidates(const std::vector<double>& candidates, double low, double high, double m,
                                          const Classes& scale) {
    std::vector<double> out;
    for (double x : candidates)
        if (low <= x && x <= high && x != m && (!scale || contains_value(*scale, pitch_class(x)))) out.push_back(x);
    return out;
}

void below_candidate_order(std::vector<double>& candidates, const BelowOrderInputs& in) {
    stable_order_by_cost(candidates, [&](double x) { return basic_triads_1v_below_candidate_cost(in, x); });
}

}  // namespace cantor::engine::one_voice_below_order

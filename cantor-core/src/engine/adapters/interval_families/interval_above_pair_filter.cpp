/*
 * Narrows a candidate list in a single pass, joining the shared window test with strict bounds and
 * spacing rules against two other pitches.
 */
#include "engine/adapters/interval_families/interval_above_pair_filter.hpp"

#include <algorithm>
#include <cmath>

#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

void interval_above_pair_filter(std::vector<double>& candidates, double upper, double lower, double floor, double top,
                                const std::optional<std::vector<double>>& set, double a, double b) {
    CandidateWindow w;
    w.low = floor;
    w.high = top;
    w.classes = pitch_class_test(true, set, true);
    keep_candidates_where(candidates, [&](double e) {
        const double d = e - b;
        const double rb = std::fmod(std::fabs(d), 12.0);
        // The tritone to b is refused just up to d = 8: with b = 60, 66 fails but 78 passes.
        return lower < e && e < upper && candidate_passes(w, e) &&
               !interval_remainder_in(std::fabs(a - e), {1.0, 6.0, 11.0}) && d >= 5.0 && rb != 1.0 && rb != 11.0 &&
               !(d <= 8.0 && rb == 6.0);
    });
}

}  // namespace cantor::engine

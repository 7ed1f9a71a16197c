/*
 * Turns times into positions within their phrases, as fractions of the phrase length.
 */
#include "engine/theory/tension_curve.hpp"

namespace cantor::engine {

double melody_end(const std::vector<Note>& melody) {
    if (melody.empty()) return 0.0;
    return melody.back().start + melody.back().duration;
}

std::vector<double> tension_values(const std::vector<double>& times, const std::vector<double>& boundary_positions,
                                   double melody_end) {
    static const std::vector<double> kDefaultBoundaries = {0.0};
    const std::vector<double>& bounds = boundary_positions.empty() ? kDefaultBoundaries : boundary_positions;
    std::vector<double> values;
    values.reserve(times.size());
    for (double t : times) {
        std::size_t j = 0;
        // Scans from the back so that the last boundary at or before t wins; if none matches, j
        // stays 0.
        for (std::size_t k = bounds.size(); k-- > 0;) {
            if (bounds[k] <= t) {
                j = k;
                break;
            }
        }
        double start = bounds[j];
        double end = j + 1 < bounds.size() ? bounds[j + 1] : melody_end;
        double length = end - start;
        // With boundaries {0, 8} and a melody end of 16, t = 10 gives 0.25, t = 20 gives 1.5 and t
        // = -2 gives -0.25.
        values.push_back(length == 0.0 ? 0.0 : (t - start) / length);
    }
    return values;
}

}  // namespace cantor::engine

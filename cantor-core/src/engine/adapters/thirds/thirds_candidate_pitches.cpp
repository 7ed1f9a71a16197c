/*
 * Fills a candidate pool with chord tones in the octaves around a voice's reference pitches,
 * leaving range limits to the caller.
 */
#include "engine/adapters/thirds/thirds_candidate_pitches.hpp"

#include <cmath>

namespace cantor::engine {

void add_chord_tones_near(DistinctValues& pool, double own, double other, double melody,
                          std::optional<double> previous, const std::vector<double>& chord,
                          std::optional<double> root, std::optional<double> fifth) {
    std::vector<double> anchors = {own, other, melody};
    if (previous) anchors.push_back(*previous);
    for (double a : anchors) {
        const double n = std::floor(a / 12.0);
        const auto place = [&](double c) {
            const double q = pitch_class(c);
            // Seven octaves per tone: anchor 60 gives n = 5, so pitch class 7 yields 31, 43 and so
            // on up to 103.
            for (double k = n - 3.0; k <= n + 3.0; k += 1.0) pool.add(q + 12.0 * k);
        };
        for (double c : chord) place(c);
        if (root) place(*root);
        if (fifth) place(*fifth);
    }
}

}  // namespace cantor::engine

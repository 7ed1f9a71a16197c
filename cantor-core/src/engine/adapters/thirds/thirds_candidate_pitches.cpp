#include "engine/adapters/thirds/thirds_candidate_pitches.hpp"

#include <cmath>

namespace cantor::engine {

void add_moved_pitches(DistinctValues& pool, double own, std::optional<double> previous) {
    static const double kOffsets[] = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                      1,   2,   3,   4,   5,   7,   8,   9,  10, 12, 14, 16, 19, 24};
    pool.add(own);
    for (double o : kOffsets) {
        pool.add(own + o);
        if (previous) pool.add(*previous + o);
    }
    if (previous) pool.add(*previous);
}

void add_chord_tones_near(DistinctValues& pool, double own, double other, double melody,
                          std::optional<double> previous, const std::vector<double>& chord,
                          std::optional<double> root, std::optional<double> fifth) {
    std::vector<double> anchors = {own, other, melody};
    if (previous) anchors.push_back(*previous);
    for (double a : anchors) {
        const double n = std::floor(a / 12.0);
        const auto place = [&](double c) {
            const double q = pitch_class(c);
            for (double k = n - 3.0; k <= n + 3.0; k += 1.0) pool.add(q + 12.0 * k);
        };
        for (double c : chord) place(c);
        if (root) place(*root);
        if (fifth) place(*fifth);
    }
}

}  // namespace cantor::engine

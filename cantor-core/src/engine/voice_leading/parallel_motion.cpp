#include "engine/voice_leading/parallel_motion.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

ParallelPerfect parallel_perfect(double a0, double b0, double a1, double b1) {
    if (!std::isfinite(a0) || !std::isfinite(b0) || !std::isfinite(a1) || !std::isfinite(b1)) {
        return ParallelPerfect::none;
    }
    return parallel_perfect_semitones(llround_finite(a0), llround_finite(b0), llround_finite(a1), llround_finite(b1));
}

int parallel_perfects_between(std::span<const double> before, std::span<const double> after) {
    const std::size_t parts = std::min(before.size(), after.size());
    int count = 0;
    for (std::size_t a = 0; a < parts; ++a) {
        for (std::size_t b = a + 1; b < parts; ++b) {
            count += is_parallel_perfect(before[a], before[b], after[a], after[b]) ? 1 : 0;
        }
    }
    return count;
}

ParallelPerfect parallel_perfect_at(const SoundingGrid& grid, std::size_t event, std::size_t a, std::size_t b) {
    if (event == 0 || event >= event_count(grid)) return ParallelPerfect::none;
    return parallel_perfect(sounding_pitch(grid, event - 1, a), sounding_pitch(grid, event - 1, b),
                            sounding_pitch(grid, event, a), sounding_pitch(grid, event, b));
}

std::vector<ParallelFinding> parallel_perfects_in(const SoundingGrid& grid) {
    std::vector<ParallelFinding> found;
    const std::size_t parts = grid.parts.size();
    for (std::size_t e = 1; e < event_count(grid); ++e) {
        for (std::size_t a = 0; a < parts; ++a) {
            for (std::size_t b = a + 1; b < parts; ++b) {
                const ParallelPerfect kind = parallel_perfect_at(grid, e, a, b);
                if (kind != ParallelPerfect::none) found.push_back(ParallelFinding{e, a, b, kind});
            }
        }
    }
    return found;
}

}  // namespace cantor::engine

#include "engine/voice_leading/parallel_motion.hpp"

#include <cmath>

namespace cantor::engine {

namespace {

long long semitone(double pitch) { return std::llround(pitch); }

long long interval_class(long long a, long long b) { return (a > b ? a - b : b - a) % 12; }

long long pitch_class_of(long long p) { return ((p % 12) + 12) % 12; }

}  // namespace

ParallelPerfect parallel_perfect(double a0, double b0, double a1, double b1) {
    if (!std::isfinite(a0) || !std::isfinite(b0) || !std::isfinite(a1) || !std::isfinite(b1)) {
        return ParallelPerfect::none;
    }
    const long long pa0 = semitone(a0), pb0 = semitone(b0), pa1 = semitone(a1), pb1 = semitone(b1);
    const long long move_a = pa1 - pa0, move_b = pb1 - pb0;
    if (move_a == 0 || move_b == 0 || (move_a > 0) != (move_b > 0)) return ParallelPerfect::none;
    if (pitch_class_of(pa1) == pitch_class_of(pa0)) return ParallelPerfect::none;
    const long long before = interval_class(pa0, pb0), after = interval_class(pa1, pb1);
    if (before != after) return ParallelPerfect::none;
    if (before == 7) return ParallelPerfect::fifths;
    if (before == 0) return ParallelPerfect::octaves;
    return ParallelPerfect::none;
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

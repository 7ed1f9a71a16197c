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

}  // namespace cantor::engine

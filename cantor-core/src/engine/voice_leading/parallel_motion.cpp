/*
 * Finds parallel fifths and octaves in two ways: by part, where a pair keeps its indices across
 * the move, and by heard line, where each event's pitches are first sorted from the top. Both end
 * in the same whole-semitone test, so they differ only in which voices they pair. The grid scans
 * compare each event with the one before it and keep no state between calls.
 */
#include "engine/voice_leading/parallel_motion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

ParallelPerfect parallel_perfect(double a0, double b0, double a1, double b1) {
    // A rest arrives as NaN, so this check must come before the rounding, which takes finite
    // values only.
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
    // Event 0 has to return here: event - 1 is unsigned and would wrap to a huge index.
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

namespace {

// The sounding pitches of a row, from the highest down; how many (at most kMostHeardLines).
std::size_t heard_lines(std::span<const long long> row, std::array<long long, kMostHeardLines>& lines) {
    std::size_t n = 0;
    for (const long long p : row) {
        if (p == kRestSemitone) continue;
        // Until the array is full, i is the free slot after the last line; once full, it is the
        // lowest line, which a higher pitch pushes out. Equal pitches both stay, so a unison fills
        // two lines.
        std::size_t i = std::min(n, kMostHeardLines - 1);
        if (n == kMostHeardLines && !(p > lines[i])) continue;
        for (; i > 0 && p > lines[i - 1]; --i) lines[i] = lines[i - 1];
        lines[i] = p;
        n = std::min(n + 1, kMostHeardLines);
    }
    return n;
}

}  // namespace

std::uint64_t heard_parallels_between(std::span<const long long> before, std::span<const long long> now) {
    std::array<long long, kMostHeardLines> was{}, is{};
    // Parts 60, 67 moving to 69, 62 cross, so by part there is no parallel; sorted, they read 67,
    // 60 to 69, 62, a fifth kept, and bit 0 is set.
    const std::size_t lines = std::min(heard_lines(before, was), heard_lines(now, is));
    std::uint64_t found = 0;
    std::size_t bit = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        for (std::size_t j = i + 1; j < lines; ++j, ++bit) {
            if (parallel_perfect_semitones(was[i], was[j], is[i], is[j]) != ParallelPerfect::none)
                found |= std::uint64_t{1} << bit;
        }
    }
    return found;
}

std::size_t heard_parallel_perfects_in(const SoundingGrid& grid) {
    const std::size_t parts = grid.parts.size();
    std::vector<double> pitches(parts);
    std::vector<long long> before(parts), now(parts);
    std::size_t count = 0;
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        sounding_pitches(grid, e, pitches);
        for (std::size_t p = 0; p < parts; ++p)
            now[p] = std::isfinite(pitches[p]) ? llround_finite(pitches[p]) : kRestSemitone;
        if (e > 0) count += static_cast<std::size_t>(std::popcount(heard_parallels_between(before, now)));
        // The swap reuses both buffers; the old values left in now are all overwritten at the next
        // event.
        std::swap(before, now);
    }
    return count;
}

}  // namespace cantor::engine

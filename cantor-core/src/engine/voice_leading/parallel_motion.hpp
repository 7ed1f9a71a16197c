// Parallel perfect intervals between two parts, as a musician hears them. The style-rules guard, the
// voice searches, the repairs and the sonority report all ask here, so they agree on what a parallel is.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {

enum class ParallelPerfect { none, fifths, octaves };

// What two parts form when they move from (a0, b0) to (a1, b1): parallel fifths or parallel octaves
// (unisons and compound octaves included) when both move the same way, to new pitch classes, with the
// same perfect interval class (|a - b| mod 12 is 7, or 0) before and after. Pitches are MIDI numbers,
// read to the nearest whole semitone; the order of the two parts does not matter.
ParallelPerfect parallel_perfect(double a0, double b0, double a1, double b1);

inline bool is_parallel_perfect(double a0, double b0, double a1, double b1) {
    return parallel_perfect(a0, b0, a1, b1) != ParallelPerfect::none;
}

// The same test on pitches already read to whole semitones, for callers that test many pairs of one
// event: parallel_perfect rounds and asks here.
inline ParallelPerfect parallel_perfect_semitones(long long a0, long long b0, long long a1, long long b1) {
    const long long move_a = a1 - a0, move_b = b1 - b0;
    if (move_a == 0 || move_b == 0 || (move_a > 0) != (move_b > 0)) return ParallelPerfect::none;
    if ((move_a % 12) == 0) return ParallelPerfect::none;  // the same pitch class again
    const long long before = (a0 > b0 ? a0 - b0 : b0 - a0) % 12, after = (a1 > b1 ? a1 - b1 : b1 - a1) % 12;
    if (before != after) return ParallelPerfect::none;
    if (before == 7) return ParallelPerfect::fifths;
    if (before == 0) return ParallelPerfect::octaves;
    return ParallelPerfect::none;
}

// The pairs of parts that move in parallel fifths or octaves from one chord to the next: `before` and
// `after` hold one pitch a part, in the same part order (NaN where a part rests). For the passes that
// choose a chord at a time and weigh its motion from the one before.
int parallel_perfects_between(std::span<const double> before, std::span<const double> after);

// Whether a unison, before or after the move, can make parallel octaves.
enum class Unisons { count, ignore };

// The as-written test on moves and interval classes already worked out (|a - b| fmod 12 before and
// after the move), for the searches that keep the classes of every pair of a vertical: both parts
// move the same way and keep one perfect class. Unisons count.
inline ParallelPerfect parallel_perfect_of_classes(double move_a, double move_b, double class_before,
                                                   double class_after) {
    if (move_a == 0.0 || move_b == 0.0 || (move_a > 0.0) != (move_b > 0.0)) return ParallelPerfect::none;
    if (class_before != class_after) return ParallelPerfect::none;
    if (class_before == 7.0) return ParallelPerfect::fifths;
    if (class_before == 0.0) return ParallelPerfect::octaves;
    return ParallelPerfect::none;
}

// The same test on the pitches as written, unrounded, where a part that leaps an octave between two
// equal perfect intervals counts too: the reading of the stages that count parallels on exact pitches
// (the candidate constraints and the sampler, the repair's step counts, the four-part and
// redistributed-stack costs; the chain's parallel-perfect repair ignores unisons).
inline ParallelPerfect parallel_perfect_as_written(double a0, double b0, double a1, double b1,
                                                   Unisons unisons = Unisons::count) {
    const double move_a = a1 - a0, move_b = b1 - b0;
    // Most pairs stop at the motion, before any interval is worked out.
    if (move_a == 0.0 || move_b == 0.0 || (move_a > 0.0) != (move_b > 0.0)) return ParallelPerfect::none;
    const ParallelPerfect kind = parallel_perfect_of_classes(move_a, move_b, fmod12(std::fabs(a0 - b0)),
                                                             fmod12(std::fabs(a1 - b1)));
    if (kind == ParallelPerfect::octaves && unisons == Unisons::ignore && (a0 == b0 || a1 == b1)) {
        return ParallelPerfect::none;
    }
    return kind;
}

inline bool is_parallel_perfect_as_written(double a0, double b0, double a1, double b1,
                                           Unisons unisons = Unisons::count) {
    return parallel_perfect_as_written(a0, b0, a1, b1, unisons) != ParallelPerfect::none;
}

// The reading of the sonority checks and the fault counts of a single note: the moves as written, the
// interval |a - b| read to the nearest semitone (halves away from zero). It parts from the as-written
// reading only on pitches off the semitone; a pitch that is not finite takes no part.
inline ParallelPerfect parallel_perfect_interval_rounded(double a0, double b0, double a1, double b1) {
    const double move_a = a1 - a0, move_b = b1 - b0;
    if (move_a == 0.0 || move_b == 0.0 || (move_a > 0.0) != (move_b > 0.0)) return ParallelPerfect::none;
    const double before = std::fabs(a0 - b0), after = std::fabs(a1 - b1);
    if (!std::isfinite(before) || !std::isfinite(after)) return ParallelPerfect::none;
    return parallel_perfect_of_classes(move_a, move_b, std::fmod(std::round(before), 12.0),
                                       std::fmod(std::round(after), 12.0));
}

inline bool is_parallel_perfect_interval_rounded(double a0, double b0, double a1, double b1) {
    return parallel_perfect_interval_rounded(a0, b0, a1, b1) != ParallelPerfect::none;
}

// Whether |a - b| as written is a perfect fifth or an octave (unison included) in any octave.
inline bool is_perfect_interval_as_written(double a, double b) {
    const double c = std::fmod(std::fabs(a - b), 12.0);
    return c == 0.0 || c == 7.0;
}

// Similar motion between perfect intervals, as written: both parts move the same way from a fifth or
// an octave to a fifth or an octave, the same one or not (a fifth to an octave counts). The reading of
// the counterpoint checks and of the searches that weigh a single added voice against the others.
inline bool moves_between_perfects_as_written(double a0, double b0, double a1, double b1) {
    const double move_a = a1 - a0, move_b = b1 - b0;
    if (move_a == 0.0 || move_b == 0.0 || (move_a > 0.0) != (move_b > 0.0)) return false;
    return is_perfect_interval_as_written(a0, b0) && is_perfect_interval_as_written(a1, b1);
}

// What parts `a` and `b` form moving into `event` from the event before; none at the first event or
// where either part rests at either event.
ParallelPerfect parallel_perfect_at(const SoundingGrid& grid, std::size_t event, std::size_t a, std::size_t b);

struct ParallelFinding {
    std::size_t event = 0;  // the event the parts move into
    std::size_t part_a = 0; // part_a < part_b; part 0 is the melody
    std::size_t part_b = 0;
    ParallelPerfect kind = ParallelPerfect::none;
    bool operator==(const ParallelFinding&) const = default;
};

// Every parallel fifth and octave of a whole answer between any two parts, in event order, then by
// part pair.
std::vector<ParallelFinding> parallel_perfects_in(const SoundingGrid& grid);

// The parallels a listener hears between two events, read by pitch rather than by part: at each event the
// parts sounding, from the highest down, make heard lines (the highest on line 0, the next on line 1, ...),
// and two lines move in parallel as two parts do. `before` and `now` hold one pitch a part, to the semitone,
// kRestSemitone for a part that rests. As bits, one a pair of lines (i < j, the pairs of line 0 first, then
// of line 1, ...); lines past kMostHeardLines are not read.
inline constexpr long long kRestSemitone = std::numeric_limits<long long>::min();
inline constexpr std::size_t kMostHeardLines = 11;
std::uint64_t heard_parallels_between(std::span<const long long> before, std::span<const long long> now);

// The parallel fifths and octaves of a whole answer on its heard lines, the melody's among them.
std::size_t heard_parallel_perfects_in(const SoundingGrid& grid);

}  // namespace cantor::engine

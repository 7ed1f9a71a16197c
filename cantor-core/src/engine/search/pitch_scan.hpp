// Bounded walks over pitches held as 64-bit floats: every candidate scan of the voice search steps
// by 1 from a bound, so a non-finite or absurd bound must not turn into an endless loop.
#pragma once
#include <cmath>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

// Widest scan the engine accepts; MIDI pitches span 128 semitones.
inline constexpr double kMaxPitchScanSpan = 4096.0;

// Calls f(p) for p = lo, lo + 1, ... while p <= hi. A non-finite bound walks nothing; a finite
// span wider than kMaxPitchScanSpan, or one where a step of 1 no longer advances, ends the
// request instead of hanging it.
template <typename F>
void scan_pitches(double lo, double hi, F&& f) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return;
    if (hi - lo > kMaxPitchScanSpan) invariant_failed("pitch scan range too wide");
    for (double p = lo; p <= hi; p += 1.0) {
        // Beyond 2^53 adding 1 no longer moves a double; such a walk would never end.
        if (!(p + 1.0 > p)) invariant_failed("pitch scan does not advance");
        f(p);
    }
}

// Calls f(p) for p = from, from + 12, ... while p <= hi: the octave walks of the adapters. A
// non-finite start or bound walks nothing; a span wider than kMaxPitchScanSpan ends the request.
template <typename F>
void scan_octaves(double from, double hi, F&& f) {
    if (!std::isfinite(from) || !std::isfinite(hi) || from > hi) return;
    if (hi - from > kMaxPitchScanSpan) invariant_failed("octave walk range too wide");
    for (double p = from; p <= hi; p += 12.0) f(p);
}

// Adds `step` to `value` while `keep_going(value)` holds, at most 1024 times; a value that never
// settles (non-finite input) ends the request.
template <typename Pred>
double step_while(double value, double step, Pred&& keep_going) {
    for (int guard = 0; keep_going(value); ++guard) {
        if (guard >= 1024) invariant_failed("octave adjustment does not settle");
        value += step;
    }
    return value;
}

}  // namespace cantor::engine

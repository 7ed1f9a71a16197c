// Parallel perfect intervals between two parts, as a musician hears them. The style-rules guard, the
// voice searches, the repairs and the sonority report all ask here, so they agree on what a parallel is.
#pragma once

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

}  // namespace cantor::engine

// How the style-rules guard and its run re-choice (restack_run) name the texture they mend: a note by its
// part and index, parts as bits, how a note keeps to the melody's notes beside the line, each note's first and
// last event in the sounding grid, and an event's pitches read to the semitone.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/base/js_numeric.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {

// A note of the texture: part 0 is the melody, part p >= 1 the voice p - 1; the guard never moves the melody.
struct NoteRef {
    std::size_t part = 0;
    std::size_t note = 0;
};

// Parts as bits: the melody and up to 63 voices.
using PartMask = std::uint64_t;
constexpr std::size_t kMaxParts = 64;
constexpr PartMask part_bit(std::size_t part) { return PartMask{1} << part; }

// How a voice note keeps to the melody's notes sounding beside the line on its side of it: its side of each
// of them, between them and the line, either (under the line and meeting none of them), or doubling one of
// them as the passes wrote it.
enum class Beside : char { sides, between, either, doubling };

// A part that rests, read to the semitone.
constexpr long long kRest = kRestSemitone;

inline long long semitone_of(double pitch) { return std::isfinite(pitch) ? llround_finite(pitch) : kRest; }

// Whether parts a and b move in parallel fifths or octaves from the event read as `before` to the one read
// as `now` (both to the semitone); a part resting at either is in no parallel.
inline bool moves_in_parallel(std::span<const long long> before, std::span<const long long> now, std::size_t a,
                              std::size_t b) {
    if (before[a] == kRest || before[b] == kRest || now[a] == kRest || now[b] == kRest) return false;
    return parallel_perfect_semitones(before[a], before[b], now[a], now[b]) != ParallelPerfect::none;
}

// The texture as the guard reads it: the sounding grid of the melody and the voices, and per part, per
// note, the first and last event it sounds in (-1 for a note the grid never hears).
struct GuardTexture {
    const SoundingGrid& grid;
    const std::vector<std::vector<std::int32_t>>& first;
    const std::vector<std::vector<std::int32_t>>& last;
    std::size_t parts = 0;
    std::size_t events = 0;
};

// The pitch note r holds now.
inline double pitch_in(const GuardTexture& texture, const NoteRef& r) { return (*texture.grid.parts[r.part])[r.note].pitch; }

}  // namespace cantor::engine

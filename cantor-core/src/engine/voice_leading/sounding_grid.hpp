// What sounds at every onset of any part: the melody and each added voice sampled as a musician hears
// them, one event per onset. The style-rules guard and the sonority report read the voice-leading rules
// over it, so both hear the same events.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// Part 0 is the melody, part k the added voice k - 1. The grid borrows the note lists: pitches read
// through it follow later changes to the notes, so a caller may move a pitch and read again; adding or
// removing notes needs a new grid.
struct SoundingGrid {
    std::vector<const std::vector<Note>*> parts;
    std::vector<double> times;          // the sampling time of each event, ascending
    std::vector<std::int32_t> sounding; // event-major: the index of the note each part sounds, or -1
};

// Onsets less than `onset_window` beats after an event's first onset join that event (humanised
// timing spreads one written onset over a few milliseconds); the event is sampled at its last onset.
// A part sounds the latest note started by then that has not ended (both with a 1e-6 beat tolerance); of
// notes starting together, the highest (of equal pitches the longest, then the one listed last).
// Each part's notes are in time order. Builds in O(notes log notes).
SoundingGrid sounding_grid(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                           double onset_window = 1e-6);

inline std::size_t event_count(const SoundingGrid& grid) { return grid.times.size(); }

// The index of the note `part` sounds at `event`, or -1 when it rests.
inline std::int32_t sounding_note(const SoundingGrid& grid, std::size_t event, std::size_t part) {
    return grid.sounding[event * grid.parts.size() + part];
}

// The pitch `part` sounds at `event`; NaN when it rests.
inline double sounding_pitch(const SoundingGrid& grid, std::size_t event, std::size_t part) {
    const std::int32_t note = sounding_note(grid, event, part);
    if (note < 0) return std::numeric_limits<double>::quiet_NaN();
    return (*grid.parts[part])[static_cast<std::size_t>(note)].pitch;
}

// Every part's pitch at `event` into `out` (one entry per part, NaN for a rest).
inline void sounding_pitches(const SoundingGrid& grid, std::size_t event, std::span<double> out) {
    for (std::size_t p = 0; p < grid.parts.size() && p < out.size(); ++p) out[p] = sounding_pitch(grid, event, p);
}

}  // namespace cantor::engine

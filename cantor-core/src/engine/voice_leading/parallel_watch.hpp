// Where a style forbids parallel fifths and octaves, the late passes that move notes (melody transparency,
// the contour revoice, the crowding relief, chord-tone coverage, the structural bass, the low-interval
// respread and, in Full Chords, the bass guard) take no pitch that makes one the voices did not make: with the melody or any other
// voice, into or out of any event the note sounds in, read over what sounds (the sounding grid).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {

// The answer's grid and, per part and note, the first and last event the note sounds in (-1 for a note
// the grid never hears). It borrows the melody and the voices' note lists: a pass may move pitches while
// it holds the watch, but adds, removes and retimes no note.
struct ParallelWatch {
    SoundingGrid grid;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> spans;
};

// A watch over the melody and the voices, or none where the style allows parallels (`forbidden` false):
// then every move is free.
std::optional<ParallelWatch> watch_parallels(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                             bool forbidden);

// A note of an added voice: the voice's index and the note's.
struct VoiceNote {
    std::size_t voice = 0;
    std::size_t note = 0;
};

// Whether writing `pitches` into the notes `moved` makes a parallel fifth or octave, between a moved note's
// part and any other part, that the voices as they stand do not make. The voices are those the watch was
// built over; they come back as they were. No watch: false.
bool makes_new_parallel(const std::optional<ParallelWatch>& watch, std::vector<Voice>& voices,
                        std::span<const VoiceNote> moved, std::span<const double> pitches);

// The same for one note.
bool makes_new_parallel(const std::optional<ParallelWatch>& watch, std::vector<Voice>& voices, std::size_t voice,
                        std::size_t note, double pitch);

}  // namespace cantor::engine

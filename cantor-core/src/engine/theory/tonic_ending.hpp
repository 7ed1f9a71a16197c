// Ending on the tonic: whether a melody's last note sounds the key's tonic, the chord states under
// it and the tonic triad its last sonority belongs to. The skeleton's ending resolution, the single
// voice's candidates there and the passes that own an added voice's last note (the counter line,
// the pedal, the open thirds) ask it before they bring that note home.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The key's tonic triad as pitch classes. The third is minor when the scale holds the class three
// semitones above the tonic (the key analysis's minor test), major otherwise.
struct TonicTriad {
    double root = 0.0;
    double third = 4.0;
    double fifth = 7.0;
    bool holds(double pitch) const;
};
TonicTriad tonic_triad(double tonic, std::span<const double> scale);

// The melody note with the greatest start (the later one in the list of equal starts), or null for
// an empty melody.
const Note* last_melody_note(std::span<const Note> melody);

// Whether the last melody note's pitch class is the tonic's.
bool melody_ends_on_tonic(std::span<const Note> melody, double tonic);

// The chord state sounding when the last melody note starts at t: the one with the greatest position
// not later than t + 1e-6 (of equal positions the later in the list); the states after it are placed
// while that note is held. Nothing when every state starts later.
std::optional<std::size_t> final_state_index(std::span<const ChordState> states, double t);

// The first chord state sounding with the last melody note when that note is the tonic: the final
// state, then those placed while it is held. The state count when the melody ends elsewhere or
// every state starts later.
std::size_t tonic_ending_state(std::span<const ChordState> states, std::span<const Note> melody, double tonic);

// The note of a line sounding when the last melody note starts at t: struck by t + 1e-6 and still
// sounding at t; of several, the last in the list.
std::optional<std::size_t> line_note_at_ending(std::span<const Note> line, double t);

// Sounds `pitch` from t on in place of line[index]: a note struck at t takes the pitch; one held
// into t is split there and only its part from t on does, so the notes it sounded with before keep it.
void sound_from(std::vector<Note>& line, std::size_t index, double t, double pitch);

}  // namespace cantor::engine

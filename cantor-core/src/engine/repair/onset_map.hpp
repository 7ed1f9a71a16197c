// Onset maps: a voice's notes keyed by their exact start time, as the repair passes and counts
// that pair notes across voices by equal onsets use them. A map is a list in the order in which
// its onsets first appear; a later note with the same start replaces the entry in place
// (the last note at a start wins, at the place of the first). Onsets compare by exact equality.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct OnsetPitch {
    double onset = 0;
    double pitch = 0;
};
using OnsetPitchMap = std::vector<OnsetPitch>;

struct OnsetNote {
    double onset = 0;
    std::size_t noteIndex = 0;
};
using OnsetNoteMap = std::vector<OnsetNote>;

// Onset to pitch for the notes in list order.
OnsetPitchMap onset_pitch_map(const std::vector<Note>& notes);

// Onset to the index of the note in `notes`.
OnsetNoteMap onset_note_map(const std::vector<Note>& notes);

// The pitch at exactly `onset`, or none.
std::optional<double> onset_pitch_at(const OnsetPitchMap& map, double onset);

// The note index at exactly `onset`, or none.
std::optional<std::size_t> onset_note_at(const OnsetNoteMap& map, double onset);

// Sets the pitch at `onset`, appending the pair when the onset is not in the map yet.
void set_onset_pitch(OnsetPitchMap& map, double onset, double pitch);

// The distinct values of `values` (exact equality), sorted ascending with a stable sort;
// not-a-number values go last.
std::vector<double> sorted_distinct_onsets(std::vector<double> values);

}  // namespace cantor::engine

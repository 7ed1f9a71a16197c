// Phrase position for the tension curve: where each time lies inside the phrase that holds it,
// 0 at the phrase start towards 1 at its end. The voice generators ask it for their chord slots.
#pragma once
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// Start plus duration of the last melody note; 0 for an empty melody.
double melody_end(const std::vector<Note>& melody);

// One value per time: (t - phrase start) / (phrase length), 0 for a phrase of zero length, not
// clamped. `boundary_positions` are the phrase boundaries' positions in beats, ascending; the last
// phrase runs to `melody_end`. A time belongs to the last boundary at or before it (the first
// boundary when none is). No boundaries reads as the single default boundary at 0.
std::vector<double> tension_values(const std::vector<double>& times, const std::vector<double>& boundary_positions,
                                   double melody_end);

}  // namespace cantor::engine

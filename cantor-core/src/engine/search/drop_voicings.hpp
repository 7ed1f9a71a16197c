// Open spacing of the added voices: at every chord the second (third, or second and fourth)
// highest note drops an octave, and the pitches go back to the voices in registral order.
// Post-generation repair runs it first, with its configured spacing mode ("close" changes nothing).
#pragma once
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// A new list: notes are matched across voices by index; with fewer than two voices or "close"
// the copy is unchanged. Any other unknown mode drops nothing but still raises pitches to 24.
std::vector<Voice> apply_drop_voicing(const std::vector<Voice>& voices, const std::string& spacingMode);

// Pitches highest first -> dropped pitches, highest first.
std::vector<double> drop_voicing_pitches(const std::vector<double>& pitches, const std::string& spacingMode);

}  // namespace cantor::engine

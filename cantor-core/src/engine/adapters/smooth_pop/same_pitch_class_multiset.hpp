// Whether two chords hold the same pitch classes with the same multiplicities, whatever their
// order and octave; the basic-triads and smooth-pop passes compare neighbouring slots' chords.
#pragma once
#include <vector>

namespace cantor::engine {

// False for lists of different lengths. A NaN pitch ends the request, as in every sort that must
// order it.
bool same_pitch_class_multiset(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace cantor::engine

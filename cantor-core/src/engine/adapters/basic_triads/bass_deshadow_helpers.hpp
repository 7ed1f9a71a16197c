// The pitch walk of the basic-triads bass deshadow, for its tests.
#pragma once
#include <vector>

namespace cantor::engine::bass_deshadow {

std::vector<double> class_pitches_between(double c, double low, double high);

}  // namespace cantor::engine::bass_deshadow

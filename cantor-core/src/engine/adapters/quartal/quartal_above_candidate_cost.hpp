// The cost of one candidate pitch for a voice of the quartal two-voice-above clean-up, chosen afresh
// at one melody slot. Its scale matters, not only its order: the clean-up compares it directly with
// the top-gap keys of other candidates of the same list.
#pragma once
#include <vector>

namespace cantor::engine {

// The interval to the melody (fourths and fifths best, rubs worst; a fractional interval pays 60),
// the distance from the present pitch, rubs within a sixth or a fourth, a fall to or under the
// melody the caller has not allowed, crowding near a high melody and a class outside the chord.
double quartal_above_candidate_cost(double melody_pitch, double present_pitch, bool below_allowed,
                                    const std::vector<double>& chord_pitch_classes, double x);

}  // namespace cantor::engine

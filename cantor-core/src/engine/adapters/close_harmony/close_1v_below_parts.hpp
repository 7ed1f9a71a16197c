// The scoring side of the close-harmony clean-up of one voice below the melody: the key that ranks
// raw candidate pitches and the price of a move between two positions.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine::close_1v_below {

// One priced pitch of one position.
struct BelowCandidate {
    double pitch = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
    bool above = false;  // pitch > melody_pitch
};

// Lower ranks first: consonant distances to the melody, small moves from the voice's own and
// previous pitch, no crossing above the melody (dear over a melody above 60), chord tones.
double close_1v_below_candidate_key(double candidate, double melody, double current, std::optional<double> previous,
                                    std::optional<double> previous_melody,
                                    const std::optional<std::vector<double>>& chord);

// The price of moving from `from` (the earlier position) to `to`: motion, leaps (dearer with a
// melody leap of 10 or more), a change of side and, as a small reward, a kept interval class.
double close_1v_below_transition_cost(const BelowCandidate& from, const BelowCandidate& to);

}  // namespace cantor::engine::close_1v_below

// Picks one pitch per event of a counter-line from the event's candidates, maximising node scores
// plus transition scores (leap limits, stepwise motion, contour, motion against the melody) by
// dynamic programming over (candidate, repeated-pitch) states. Used by the counter-melody composer.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// Score of a pitch at an event index.
using PathNodeScore = std::function<double(double pitch, std::size_t index)>;
// Placement of an event index.
using PathSideRule = std::function<Side(std::size_t index)>;

struct SingleVoicePath {
    std::vector<double> pitches;  // one per event, each from that event's candidates
    double score = 0;
    bool operator==(const SingleVoicePath&) const = default;
};

// The best path, or nothing when there are no events, an event has no candidates, or every path
// breaks a leap limit. Among equal scores the earliest-created state wins. `melody` holds the
// melody pitch in force at each event's onset; `repeat_score` is added from the second repeat
// of a pitch in a row. A node score that is not a number counts as an unusable path (-infinity).
// A melody list shorter than the events, or a pitch that is not finite, ends the request.
std::optional<SingleVoicePath> solve_single_voice_path(const std::vector<std::vector<double>>& candidates,
                                                       const PathNodeScore& node_score, const PathSideRule& side_rule,
                                                       std::span<const double> melody, double repeat_score);

}  // namespace cantor::engine

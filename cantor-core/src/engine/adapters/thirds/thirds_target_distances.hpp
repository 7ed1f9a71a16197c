// The exact distances in semitones between an added voice and the melody that "simple-harmony-3rds"
// allows, by placement, voice count and the voice's side and position (adapter chain table).
#pragma once
#include <optional>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// A shared constant list, or nothing when no row applies.
std::optional<const std::vector<double>*> thirds_target_distances(Side placement, double voice_count, Side voice_side,
                                                                  bool position_known,
                                                                  double side_position);

}  // namespace cantor::engine

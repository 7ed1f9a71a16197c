// The exact distances in semitones between an added voice and the melody that "simple-harmony-3rds"
// allows, by placement, voice count and the voice's side and position (adapter chain table).
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace cantor::engine {

// A shared constant list, or nothing when no row applies.
std::optional<const std::vector<double>*> thirds_target_distances(std::string_view placement, double voice_count,
                                                                  std::string_view voice_side, bool position_known,
                                                                  double side_position);

}  // namespace cantor::engine

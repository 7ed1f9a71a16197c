// Counterpoint repair of one freshly composed voice of the counterpoint route (crossings,
// parallels, spacing, unrecovered leaps, scale membership). This first form returns the voice as
// it came.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

// A copy of the voice with corrected pitches; at most `maxIterations` passes.
std::vector<Note> repair_counterpoint(const std::vector<Note>& melody, const std::vector<Note>& voice,
                                      const std::vector<double>& scalePitchClasses, const VoiceRange& range,
                                      double maxIterations, const std::vector<std::vector<Note>>& earlierVoices,
                                      const std::string& side);

}  // namespace cantor::engine

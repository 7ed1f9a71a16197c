/*
 * Hands back an unchanged copy of the voice, ignoring the melody, scale, range, pass limit,
 * earlier voices and side.
 */
#include "engine/counterpoint_repair.hpp"

namespace cantor::engine {

std::vector<Note> repair_counterpoint(const std::vector<Note>&, const std::vector<Note>& voice, const std::vector<double>&,
                                      const VoiceRange&, double, const std::vector<std::vector<Note>>&,
                                      const std::string&) {
    return voice;
}

}  // namespace cantor::engine

// The counter-melody composer of the "counterpoint" style. The adapter chain's stage wrapper
// replaces the first added voice's notes with the line it composes.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapter_chain_types.hpp"

namespace cantor::engine {

// The context carries the melody, tonic, scale, side "below" and, in `constants`, the floor,
// the ceiling, the bar length 4.0 and 0.
std::vector<Note> compose_counter_melody(const std::vector<Voice>& voices, std::size_t count,
                                         const AdapterContext& context);

}  // namespace cantor::engine

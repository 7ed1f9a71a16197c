// Breaks long repeated notes in the second of two "quartal-voicings" voices above the melody:
// from the third note of a run on, every second note moves to a nearby pitch a sixth from the
// melody, above the first voice and clean against it.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Context: tonic, slot records, side test and other-side bound (bound to the bounds), style,
// side, melody, scale, the pivot as a count, the bass floor and the voice floor (constant 0).
void quartal_style_adapter(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

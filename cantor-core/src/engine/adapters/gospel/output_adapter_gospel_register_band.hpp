// Passes of gospel and open harmony that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void gospel_band_bass_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void gospel_band_floor_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void gospel_band_low_melody_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void output_adapter_gospel_register_band(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// A pass of the shared output adapters that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void repair_format_bridge_voices(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

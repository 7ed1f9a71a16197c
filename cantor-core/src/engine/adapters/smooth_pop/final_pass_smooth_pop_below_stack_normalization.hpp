// A pass of smooth pop, three-voice finalization that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void final_pass_smooth_pop_below_stack_normalization(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// Passes of smooth pop, three-voice finalization that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void output_adapter_smooth_pop_3v_below_finalization(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void smooth_pop_3v_below_second_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

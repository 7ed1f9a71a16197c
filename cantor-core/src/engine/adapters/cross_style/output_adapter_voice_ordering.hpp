// Voice-order normalisation of the chord styles: the tail of the adapter chain replaces its
// voices with the list this gives back, in which no two voices cross.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// With fewer than 2 voices the voices come back unchanged.
std::vector<Voice> output_adapter_voice_order_normalization(const std::vector<Voice>& voices, std::size_t count,
                                                            const AdapterContext& context);

}  // namespace cantor::engine

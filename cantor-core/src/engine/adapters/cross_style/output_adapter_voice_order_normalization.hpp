// Voice order normalisation: at every onset shared by two or more added notes the pitches are
// handed out again by the voices' mean pitches, so a voice lower on average never sounds above a
// higher one there. The chain's last call for the chord styles; its list replaces the voices.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// A changed copy of the voices; with fewer than 2 voices an unchanged copy. The context is not
// read. Pitches that are not numbers sort after every number, and so does a voice whose mean is not.
std::vector<Voice> output_adapter_voice_order_normalization(const std::vector<Voice>& voices, std::size_t count,
                                                            const AdapterContext& context);

}  // namespace cantor::engine

// A pass of basic triads, one and three voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct BasicTriads1vAboveTransitionParams {
    double inner_floor = 40.0;       // the lowest pitch the voice may take
    double upper_reference = 96.0;   // the high reference the ceiling above the melody is read against
};

void output_adapter_basic_triads_1v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

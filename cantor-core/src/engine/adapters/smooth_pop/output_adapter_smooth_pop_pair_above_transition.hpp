// A pass of smooth pop, sequences and transitions that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct SmoothPopPairAboveTransitionParams {
    double lower_limit = 40.0;       // the lowest pitch a voice may take
    double pair_ceiling = 84.0;      // the pair's ceiling under an ordinary melody
    double pair_high_limit = 96.0;   // the pair's ceiling over a high melody
};

void output_adapter_smooth_pop_pair_above_transition(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

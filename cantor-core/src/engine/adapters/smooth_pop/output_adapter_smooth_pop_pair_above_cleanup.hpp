// A pass of smooth pop, sequences and transitions that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct SmoothPopPairAboveParams {
    double voice_floor = 40.0;                // the lowest pitch a voice may take
    double soft_ceiling = 84.0;               // the ceiling a voice keeps under unless the melody is high
    double reference_top = 96.0;              // the high reference the ceilings over a high melody are read against
    bool diminished_tritone_allowed = false;  // whether a diminished chord's tritone may stand between the voices
};

void output_adapter_smooth_pop_pair_above_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// A pass of close harmony, one and two voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct CloseHarmony2vBelowParams {
    double voice_floor = 40.0;  // the floor of the voice that is not the bass
};

void output_adapter_close_harmony_2v_below_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

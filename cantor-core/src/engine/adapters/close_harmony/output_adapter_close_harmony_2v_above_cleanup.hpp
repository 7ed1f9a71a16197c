// A pass of close harmony, one and two voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct CloseHarmony2vAboveParams {
    double melody_ceiling = 88.0;  // the least ceiling over the melody
    double upper_ceiling = 96.0;   // the least ceiling of the upper voice
    double voice_floor = 40.0;     // the lowest pitch a voice may take
};

void output_adapter_close_harmony_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// A pass of basic triads, two voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct BasicTriads2vAboveParams {
    double floor = 40.0;    // the lowest pitch a voice may take
    double ceiling = 96.0;  // the highest, unless the side's own ceiling is higher
};

void output_adapter_basic_triads_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

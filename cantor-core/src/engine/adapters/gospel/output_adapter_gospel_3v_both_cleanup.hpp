// A pass of gospel and open harmony that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Gospel3vBothParams {
    double top_limit = 96.0;            // the highest pitch of the top voice
    std::optional<double> inner_floor;  // the floor of a voice that is not the bass; absent, the lower band's top
};

void output_adapter_gospel_3v_both_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

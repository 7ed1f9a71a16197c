// Passes of close harmony, one and two voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct CloseChordRevoiceParams {
    double ceiling = 127.0;  // the highest pitch a re-voiced note may take
};

void close_chord_revoice_pick(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void output_adapter_close_harmony_chord_revoice(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

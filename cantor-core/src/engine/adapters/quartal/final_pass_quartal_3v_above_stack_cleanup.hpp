// Three quartal voices, two over the melody and one under it: at every position the two upper
// voices are checked against the chord, the melody and each other, and re-chosen one at a time,
// then together, then over a widened set. Voice 2 is only a reference. The chain runs it in its
// gated block and again in the quartal finalisation.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void final_pass_quartal_3v_above_stack_cleanup(std::vector<Voice>& voices, std::size_t count,
                                               const AdapterContext& context);

}  // namespace cantor::engine

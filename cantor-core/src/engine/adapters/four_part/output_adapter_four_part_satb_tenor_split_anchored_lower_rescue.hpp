// A pass of the four-part chorale adapters that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Tenor melody with one added voice on each side: where the two voices move in parallel unisons,
// octaves or fifths into a melody note, the lower one holds its previous pitch when that pitch is
// a chord tone under the melody and clear of the upper voice.
void output_adapter_four_part_satb_tenor_split_anchored_lower_rescue(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

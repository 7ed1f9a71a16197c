// The joint re-voicing of the voice search as a chain step: the counterpoint pair above the melody.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/counterpoint/joint_voicing.hpp"  // JointVoicingParams

namespace cantor::engine {

void joint_voicing(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

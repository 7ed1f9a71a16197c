/*
 * Builds the search's context from the chain's context and forwards to the overload that takes it.
 */
#include "engine/counterpoint/joint_voicing_adapter.hpp"

#include "engine/counterpoint/joint_voicing.hpp"

namespace cantor::engine {

void joint_voicing(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    joint_voicing(voices, count, joint_voicing_context_from(context));
}

}  // namespace cantor::engine

// Fills an adapter context's style and side the way the chain's driver does: the text and the value
// read from it together, so a pass sees in a test what it sees in a run.
#pragma once
#include <string>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine::testing {

inline void set_style(AdapterContext& context, const std::string& id) {
    context.style_id = &id;
    context.style = parse_style_id(id);
}

inline void set_family_style(AdapterContext& context, const std::string& id) {
    context.family_style_id = &id;
    context.family_style = parse_style_id(id);
}

inline void set_side(AdapterContext& context, const std::string& side) {
    context.side = &side;
    context.side_kind = parse_side(side);
}

inline void set_placement(AdapterContext& context, const std::string& placement) {
    context.placement = &placement;
    context.placement_kind = parse_side(placement);
}

}  // namespace cantor::engine::testing

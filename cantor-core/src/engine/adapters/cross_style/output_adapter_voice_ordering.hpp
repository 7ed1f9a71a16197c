// Voice order of neighbouring voices: the pairwise exchange the side ordering of the early stage
// runs for each neighbouring pair.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// For each note of voice `first`, in order, the note of voice `second` sounding with it
// (overlap_partner_index) exchanges pitches with it when the pair is out of order: for "below"
// when the first is not above the second, for any other text when it is not below. A partner can
// be exchanged more than once. An index at or beyond the voice list ends the request.
void output_adapter_voice_ordering(std::vector<Voice>& voices, std::size_t count, std::size_t first,
                                   std::size_t second, Side side);

}  // namespace cantor::engine

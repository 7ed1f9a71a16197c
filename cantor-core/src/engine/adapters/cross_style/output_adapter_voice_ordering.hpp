// Voice order of neighbouring voices: the pairwise exchange the side ordering of the early stage
// runs, and the voice-order normalisation of the chord styles, whose list replaces the chain's
// voices at its tail so that no two voices cross.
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
                                   std::size_t second, std::string_view side);

// With fewer than 2 voices the voices come back unchanged.
std::vector<Voice> output_adapter_voice_order_normalization(const std::vector<Voice>& voices, std::size_t count,
                                                            const AdapterContext& context);

}  // namespace cantor::engine

// Voicing compaction: gaps of more than 13 semitones under the melody close by raising the lower
// part by octaves, and a repeated chord root keeps the bass in the octave of the previous slot.
// For "basic-triads", "gospel-voicings" and "smooth-pop-chords" in the chain's tail.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Context: bounds, style, melody, chord roots by position, lower (bass floor).
void output_adapter_voicing_compaction(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The (voice index, pitch) pairs at `slot` strictly under `melody_pitch`, in voice order.
std::vector<std::pair<std::size_t, double>> voices_below_melody_at(const std::vector<Voice>& voices, std::size_t slot,
                                                                   double melody_pitch);

}  // namespace cantor::engine

// An early, light touch-up of two quartal voices around the melody: a note a major second or a
// tritone from the melody moves to the first clean replacement, chord tones and near pitches first.
// The chain runs it once in its gated block.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void final_pass_quartal_2v_both_mild_smoothing(std::vector<Voice>& voices, std::size_t count,
                                               const AdapterContext& context);

// The candidate order: a chord tone (pitch class in `chord`) before a non-chord tone, then the
// nearer to `current`; equally near candidates keep their order under a stable sort.
bool chord_tone_then_nearest_is_less(double a, double b, double current, const std::vector<double>& chord);

}  // namespace cantor::engine

// Scale repair of "simple-harmony-octaves-fifths": added notes outside the key move to an in-key
// fourth, fifth or octave of the melody on their side, and an octave doubling whose neighbours use
// a fifth (or fourth) that is out of the key takes the other perfect shape. The chain calls it in
// its main block for that style.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// One or two voices, a melody with a note and a scale with a value; otherwise nothing changes.
void output_adapter_power_chords_scale_repair(std::vector<Voice>& voices, std::size_t count,
                                              const AdapterContext& context);

}  // namespace cantor::engine

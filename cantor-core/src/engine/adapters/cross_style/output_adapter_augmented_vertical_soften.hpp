// Augmented vertical soften: an augmented triad sounding between the melody and the added voices
// at a slot is broken by the cheapest single move (at most a fifth, onto a scale tone) of one
// added note. For "basic-triads" and "smooth-pop-chords", first in the chain's tail.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the default is the pass's own.
struct AugmentedVerticalSoftenParams {
    double upper_floor = 40.0;  // the floor of a voice the bass does not hold
};

// Context: bounds, style, melody, chord pitch classes by position, scale, lower (bass floor), and the
// parameters above.
void output_adapter_augmented_vertical_soften(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// Some member a has both a + 4 and a + 8 (as pitch classes) in the list.
bool has_augmented_triad(const std::vector<double>& classes);

}  // namespace cantor::engine

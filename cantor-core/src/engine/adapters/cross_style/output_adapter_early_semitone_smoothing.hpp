// Early semitone smoothing: early in the chain, notes of "gospel-voicings", "quartal-voicings"
// and "smooth-pop-chords" a semitone (or major seventh) from the melody move a few semitones to
// the nearest pitch that clears the clash and keeps to range, side, scale and spacing.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the default is the pass's own.
struct EarlySemitoneSmoothingParams {
    double upper_floor = 40.0;  // the floor of a voice the bass does not hold
};

// Context: above-voice count, bounds, style, side, melody, scale, pivot, lower (bass floor), the parameters
// above.
void output_adapter_early_semitone_smoothing(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// Split geometry of three "smooth-pop-chords" voices with two above the melody: keeps the voices
// stacked (lowest under the melody, two over it when room allows), removes harsh intervals, and
// re-voices a position by an exhaustive search over per-voice candidates when a test fails.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// True when a consonant pair of upper pitches exists over melody pitch m under ceilings c0, c1.
bool split_geometry_upper_pair_fits(const std::vector<double>* scale, double m, double c0, double c1);

// Context: tonic, above, slot records, bounds, style, side, melody, scale, then in `constants` the
// second-voice base ceiling 84, the upper-voice floor 40 and the reference pitch 96; the lowest-voice
// floor is the bounds' bass floor.
void output_adapter_smooth_pop_split_3v_above_geometry(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context);

}  // namespace cantor::engine

// Final range floor guard: every added note moves by whole octaves into the band of its style,
// side, voice and the melody note nearest in time. The chain runs it in its main block, in the
// basic-triads finalisation and once more late in the finalisation sequence.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct FinalRangeFloorGuardParams {
    double bass_register = 36.0;   // the floor of the basic-triads bass and of a low upper voice
    double upper_floor = 40.0;     // the floor of a voice the bass does not hold
    double upper_register = 96.0;  // the register line the high-note allowances are reckoned from
};

// Context: above-voice count, bounds, style (or family) id, side, melody, scale, chord pitch
// classes by position, pivot (bass index), lower (bass floor), and its parameters below.
void output_adapter_final_range_floor_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The band of one note: raised while under `floor` and no higher than `raise_limit`, lowered while
// over `ceiling`.
struct RangeBand {
    double floor = 0.0;
    double raise_limit = 0.0;
    double ceiling = 0.0;
};

// The band of voice `voice` against reference melody pitch `reference` (absent without a melody).
RangeBand final_range_band(const AdapterContext& context, std::size_t count, std::size_t voice,
                           std::optional<double> reference);

}  // namespace cantor::engine

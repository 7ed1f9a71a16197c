// Final range floor guard: every added note moves by whole octaves into the band of its style,
// side, voice and the melody note nearest in time. The chain runs it in its main block, in the
// basic-triads finalisation and once more late in the finalisation sequence.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Context: above-voice count, bounds, style (or family) id, side, melody, scale, chord pitch
// classes by position, pivot (bass index), lower (bass floor), constants 36, 38, 40, 96.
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

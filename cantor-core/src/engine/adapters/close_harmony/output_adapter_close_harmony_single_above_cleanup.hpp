// The one added voice "close-harmony" puts above the melody: notes at or under the melody, rubbing
// it, or floating far above a melody that is not high re-pitch to the best of a ranked pool of
// pitches around the note, the melody and the chord, when that is clearly cheaper.
// The chain calls it in its main block and from one stage wrapper.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct CloseHarmonySingleAboveParams {
    double floor = 40.0;  // the lowest pitch the voice may take
};

// Full cost of candidate x; `scale` holds pitch classes (absent: no scale term).
double close_harmony_single_above_cost(const std::optional<std::vector<double>>& scale, double x, double R, double S,
                                       bool high, const std::optional<std::vector<double>>& chord);

void output_adapter_close_harmony_single_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context);

}  // namespace cantor::engine

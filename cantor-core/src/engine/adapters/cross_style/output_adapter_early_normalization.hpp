// The chain's first stage on the generated voices: octave folding into each voice's register
// window, snapping out-of-scale notes to the nearest scale pitch class, and moving notes that lie
// on the wrong side of the melody across it.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// The candidate nearest to `current` on `side` of melody pitch `m` within [floor, ceiling]: with
// pitch classes, every class at the octaves of m's octave -4..+4; without, m±1..m±24. Ties keep
// the earlier candidate; nothing when no candidate fits.
std::optional<double> nearest_allowed_pitch(const std::optional<std::vector<double>>& pitch_classes, double m,
                                            double current, Side side, double floor, double ceiling);

// What the driver's row sets; without a voice floor the bounds' lower band's top serves.
struct EarlyNormalizationParams {
    std::optional<double> voice_floor;
};

// Context: above-voice count, bounds, melody, side, style, scale, pivot, upper, lower, the parameters above.
void early_register_normalization(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// The one added voice "basic-triads" puts above the melody: notes crossed to or under the melody,
// rubbing it from close above, floating over an octave above it, or off the chord within a fourth
// re-pitch to the best of a ranked pool when clearly cheaper; settled chord tones that cannot be
// reached above the melody from their neighbours are held. Called in the main block and by three
// stage wrappers, each followed by the one-voice-above transition clean-up.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct BasicTriads1vAboveParams {
    double floor = 40.0;      // the lowest pitch the voice may take
    double high_base = 96.0;  // the high base the ceiling above the melody is read against
};

// What one run fixes: the floor F, the high base H, the ceiling J above the melody and the scale
// classes P (absent for no scale test).
struct BasicTriadsAboveRun {
    double floor = 40.0;
    double high_base = 96.0;
    double ceiling = 84.0;
    std::optional<std::vector<double>> scale;
};

// +infinity at or under the melody, outside [F, U] or off the scale.
double basic_triads_1v_above_cost(const BasicTriadsAboveRun& run, double x, double R, double S,
                                  const std::optional<std::vector<double>>& chord, bool widened);
// Best-ranked first, at most 18, never empty ([R] when nothing passes).
std::vector<double> basic_triads_1v_above_candidates(const BasicTriadsAboveRun& run, double R, double S,
                                                     const std::optional<std::vector<double>>& chord, bool widened);

void output_adapter_basic_triads_1v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context);

}  // namespace cantor::engine

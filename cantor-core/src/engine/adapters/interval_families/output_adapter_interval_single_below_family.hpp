// A pass of the interval families that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// The leap cost of the one-voice-below family: cheap under a sixth, dear from a seventh, prohibitive
// from an octave.
double below_family_leap_cost(double a, double b);

// What the driver's rows set; the defaults are the pass's own.
struct IntervalSingleBelowParams {
    double crossing_floor = 40.0;
};

// Re-voices the single added voice of "simple-harmony-3rds" below the melody in thirds.
void output_adapter_interval_single_below_family(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

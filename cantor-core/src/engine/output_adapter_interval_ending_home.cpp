/*
 * Leaves the voices unchanged for any input, since the body reads none of its parameters.
 */
#include "engine/output_adapter_interval_ending_home.hpp"

namespace cantor::engine {

void output_adapter_interval_ending_home(std::vector<Voice>&, const std::vector<Note>&, const std::vector<long long>&,
                                         long long, bool, double, double) {}

}  // namespace cantor::engine

/*
 * Returns an empty window list for any melody, and the window pass edits no voice.
 */
#include "engine/output_adapter_peak_yield.hpp"

namespace cantor::engine {

std::vector<PeakWindow> output_adapter_peak_yield(const std::vector<Note>&, const std::vector<std::size_t>&, double) {
    return {};
}

void peak_yield_window(std::vector<Voice>&, const PeakYieldContext&) {}

}  // namespace cantor::engine

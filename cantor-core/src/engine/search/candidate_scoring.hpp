// Deterministic best-candidate choice used by the blocked Gibbs refinement: draws nothing.
#pragma once
#include <vector>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

// The candidate with the highest score; the first one on ties. A NaN score never wins, and a NaN
// first score keeps index 0 unless a later score compares greater. Errors: no candidates, or
// lists of different lengths.
Result<double> select_candidate(const std::vector<double>& candidates, const std::vector<double>& scores);

}  // namespace cantor::engine

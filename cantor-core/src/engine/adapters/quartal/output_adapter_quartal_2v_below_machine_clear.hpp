// Two quartal voices under the melody repaired from the whole-output machine-clear scan: at every
// note where the first voice is out of range or rubs against the melody, both voices are re-voiced
// to the cheapest clean pair of chord tones below the melody. The chain runs it in a late stage.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void output_adapter_quartal_2v_below_machine_clear(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context);

// Narrows a voice's candidates in place, keeping their order: floor <= x <= ceiling, x strictly
// under `limit` (the melody) and, when `allowed` is given, a pitch class among it.
void quartal_below_candidate_window(std::vector<double>& candidates, double floor, double ceiling, double limit,
                                    const std::vector<double>* allowed);

}  // namespace cantor::engine

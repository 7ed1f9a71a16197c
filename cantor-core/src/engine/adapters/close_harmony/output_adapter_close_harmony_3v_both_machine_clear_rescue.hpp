// A pass of close harmony, three voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Keeps, in place and in order, the candidates under the melody inside [floor, upper] and, with a
// scale, on its pitch classes; duplicates stay.
void retain_rescue_candidates(std::vector<double>& candidates, double melody, double floor, double upper,
                              const std::optional<std::vector<double>>& scale);
void output_adapter_close_harmony_3v_both_machine_clear_rescue(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

// Melody transparency of the full-chords style: moves harmony notes out of the melody's band so
// the melody stays audible. generate-full runs it right after the adapter chain for every style;
// it tests its own gates. This first form keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

void output_adapter_full_chords_melody_transparency(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                                   const std::string& styleId,
                                                   const std::optional<std::string>& placement);

}  // namespace cantor::engine

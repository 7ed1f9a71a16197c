// Melody transparency of the full-chords style: where the nearest voice above the melody crowds it
// (a second, third or tritone) and another voice sits a sixth or octave above, the crowding voices
// are lifted by octaves so the nearest voice above is that sixth or octave. It tests its own gates. With
// `no_new_parallels` (the style forbids parallel fifths and octaves) a lift that makes one is not made.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

void output_adapter_full_chords_melody_transparency(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                                   StyleId style, Side placement, bool no_new_parallels);

}  // namespace cantor::engine

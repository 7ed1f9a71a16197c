// Full-chords ("basic-triads") third-clash repair: on strong beats where the melody note is
// foreign to the chord and a semitone or tritone from its third, voices sounding the third move
// to the nearest clean root or fifth on their side of the melody.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// 8 "augmented", 7 "major" and "minor", 6 "diminished", nothing otherwise.
std::optional<double> triad_fifth_interval(std::string_view quality);

// Context: style, melody, chord pitch classes by position, roots, qualities, scale.
void full_chords_third_clash_repair(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

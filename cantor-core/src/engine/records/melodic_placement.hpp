// Where a melodic line may lie against the melody, read from its configuration's placement text.
#pragma once

#include <optional>
#include <string>

namespace cantor::engine {

// Only "below" and "above" bind the line; "either", any other text and an absent placement leave it
// free on both sides.
enum class MelodicPlacement { Either, Below, Above };

inline MelodicPlacement parse_melodic_placement(const std::optional<std::string>& text) {
    if (text == "below") return MelodicPlacement::Below;
    if (text == "above") return MelodicPlacement::Above;
    return MelodicPlacement::Either;
}

}  // namespace cantor::engine

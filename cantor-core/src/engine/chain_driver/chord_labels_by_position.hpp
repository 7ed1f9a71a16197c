// The root pitch class and triad quality of the chord sounding at each melody note's start: the
// chord roots and qualities of the adapter chain's chord metadata.
#pragma once
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct ChordLabelsByPosition {
    std::vector<double> roots;             // pitch class in [0, 12) per position
    std::vector<std::string> qualities;    // "major", "minor" or "diminished"
};

// Without slots every root is the tonic as given (not reduced) and every quality "major"; a label
// outside the chord-label vocabulary gives the tonic's pitch class and "major".
ChordLabelsByPosition chord_labels_by_position(const std::vector<ChordSlot>& slots, const std::vector<double>& positions,
                                               double tonic);

}  // namespace cantor::engine

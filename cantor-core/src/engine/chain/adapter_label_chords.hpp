// The chord a Roman-numeral slot list gives at a time, as several chain passes read it: the last
// slot (in list order) with a known numeral whose start is at most the time plus 0.01 beat and not
// before the start of the slot that gave the chord so far. Slots without a start always qualify.
#pragma once
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct LabelChord {
    double root = 0.0;          // pitch class
    std::vector<double> tones;  // root, third, fifth as pitch classes
};

std::optional<LabelChord> label_chord_at(const std::vector<SlotRecord>& slots, double time, double tonic);
std::optional<LabelChord> label_chord_at(const std::vector<SlotLabel>& slots, double time, double tonic);

}  // namespace cantor::engine

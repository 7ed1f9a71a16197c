// Side ordering of the chain's early stage: the added voices sorted by their distance from the
// melody, named "harmony-1", "harmony-2", ... in that order, then stacked pair by neighbouring pair
// on each side of the melody. The chain uses the list it hands back from then on.
#pragma once
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Mean |pitch - reference| over the voice's notes; +infinity for a voice without notes.
double melody_distance_key(const Voice& voice, double reference);

// True when `a` sorts before `b` by melody_distance_key; a NaN key never moves ahead.
bool melody_distance_order(const Voice& a, const Voice& b, double reference);

// Sorting and renaming need a melody with a note and a side other than "both"; the pair passes
// need a side. The context gives melody, side and above-voice count (1 when absent, for "both").
std::vector<Voice> order_voices_by_side(std::vector<Voice> voices, const AdapterContext& context);

}  // namespace cantor::engine

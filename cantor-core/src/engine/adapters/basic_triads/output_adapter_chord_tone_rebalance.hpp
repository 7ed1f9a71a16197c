// Chord-tone rebalance of three "basic-triads" voices asked for as two above the melody and one
// below: a slot whose pitches leave the chord or scale, rub the melody or each other, or space the
// lower voice badly is re-voiced by the cheapest combination of register candidates when that is
// clearly cheaper or covers the chord with fewer non-chord tones. Called in the chain's main block.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct ChordToneRebalanceParams {
    double upper_floor = 40.0;  // the floor of a voice that is not the bass
};

using VoiceTriple = std::array<double, 3>;  // voices 0 and 1 above the melody, 2 below

// True when some value equals no entry of the list (an empty list passes nothing); false for no
// values.
bool any_outside_pitch_list(const std::vector<double>& values, const std::vector<double>& list);

// Cost of the triple [a, b, c] against the current one at melody pitch X (lower is better).
// `excused` marks the upper voices allowed at or under the melody; `allowed` the scale classes.
double chord_tone_rebalance_cost(const VoiceTriple& candidate, const VoiceTriple& current, double X,
                                 const std::vector<double>& triad, const std::array<bool, 2>& excused,
                                 const std::optional<std::vector<double>>& allowed, double lowest_floor);

void output_adapter_chord_tone_rebalance(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

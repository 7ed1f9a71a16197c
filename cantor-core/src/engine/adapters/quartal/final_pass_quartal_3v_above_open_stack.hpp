// Three quartal voices all above the melody rebuilt as open stacks: at every onset three pitches
// over the melody with gaps of 3 to 9 semitones, within the bound against the melody
// (voice_leading/melody_bound), scored by gaps, chord and scale fit and clashes, then one stack per
// onset chosen for smooth motion. The chain reaches it in the quartal
// finalisation unless the engine switch turns it off.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void final_pass_quartal_3v_above_open_stack(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct OpenStackTriple {
    long long lowest = 0;
    long long middle = 0;
    long long highest = 0;
    double cost = 0.0;
};

// The cost of a stack over melody m, or nothing when the stack is not allowed. `scale` holds
// reduced pitch classes or is null for no scale.
std::optional<double> open_stack_triple_cost(const std::array<long long, 3>& stack, long long melody,
                                             const std::vector<long long>& chord, const std::vector<long long>* scale);

// The third pitch above `pitch` whose class is in the scale (a diatonic fourth in a seven-note scale).
long long third_scale_step_above(long long pitch, const std::vector<long long>& scale);

}  // namespace cantor::engine

// Below stack polish: the voices under the melody in "gospel-voicings", "smooth-pop-chords" and
// "quartal-voicings" lose crossings, low seconds and bare low octaves pair by pair, are spaced
// under a high melody, keep gospel chord tones, and shed low dissonances; every written pitch
// passes one acceptance test. The chain runs it in its early block and in the quartal branch.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the default is the pass's own.
struct BelowStackPolishParams {
    double upper_floor = 40.0;  // the floor of a voice the bass does not hold
};

// Context: tonic, above-voice count, chord labels, bounds, style, side, melody, scale, pivot (bass
// index), lower (bass floor), and the parameters above.
void output_adapter_below_stack_polish(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The voices under the melody, top first: all for "below"; for "both" from the above-voice count
// (1 when absent, clamped into [0, count] and truncated) to the last voice; none otherwise.
std::vector<std::size_t> below_stack_indices(Side side, std::optional<double> above, std::size_t count);

// The five pitches of p's class in the octaves floor(r / 12) - 2 .. + 2, lowest first.
std::array<double, 5> octave_placements(double p, double r);

// |a - b| mod 12 is 1, 2, 10 or 11.
bool is_second_or_seventh(double a, double b);

}  // namespace cantor::engine

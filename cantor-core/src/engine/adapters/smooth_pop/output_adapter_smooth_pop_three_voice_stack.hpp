// Split-stack re-voicing of three "smooth-pop-chords" voices asked for as two above the melody and
// one below: where the stack leaves the scale, rubs the melody or the upper pair rubs itself, the
// cheapest admissible stack from short candidate lists replaces it when it saves enough. Called in
// the chain's gated block after the upper minor-second clean-up.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the default is the pass's own.
struct SmoothPopThreeVoiceStackParams {
    double common_floor = 40.0;  // the floor of a voice other than the lowest
};

using PitchStack = std::array<double, 3>;  // voices 0, 1 (above the melody) and 2 (below)

// Key of candidate v for a voice at x: movement, a non-triad tone, and crowding the melody.
double three_voice_stack_candidate_order(double v, double x, double m, const std::vector<double>& triad, bool below);

// 1 to 12 pitches for voice k around x, the melody and the triad, on its side, best first.
std::vector<double> three_voice_stack_candidates(const AdapterContext& context,
                                                 const std::optional<std::vector<double>>& scale, std::size_t voice,
                                                 double x, double m, const std::vector<double>& triad, bool below);

double three_voice_stack_cost(const std::optional<std::vector<double>>& scale, const PitchStack& stack,
                              const PitchStack& current, double m, const std::vector<double>& triad);

void output_adapter_smooth_pop_three_voice_stack(std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context);

}  // namespace cantor::engine

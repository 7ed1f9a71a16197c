// The candidates and the cost of the basic-triads clean-up of a three-voice stack under the
// melody. Voice 0 is the top of the stack, 1 the middle, 2 the bottom.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::three_voice_below_stack {

using Classes = std::optional<std::vector<double>>;
using Stack = std::array<double, 3>;

struct StackWindow {
    double below_ceiling = 84.0;  // the side ceiling below
    double above_ceiling = 84.0;  // the side ceiling above (the high-melody values)
    double bottom_floor = 36.0;
    double upper_floor = 40.0;
};

double below_stack_voice_floor(std::size_t k, double m, const StackWindow& w);
double below_stack_voice_ceiling(std::size_t k, double m, const StackWindow& w);

// 1 to 18 pitches for voice k with current pitch x under melody m, best first; [x] when nothing
// lies in the window, under the melody and in the scale.
std::vector<double> below_stack_voice_candidates(std::size_t k, double x, double m, const std::vector<double>& chord,
                                                 const Classes& scale, const StackWindow& w);

struct StackChord {
    const std::vector<double>* pitch_classes = nullptr;
    std::optional<double> root;
    std::optional<double> fifth;
};

double below_stack_cost(const Classes& scale, const Stack& s, const Stack& current, double m, const StackChord& chord);

}  // namespace cantor::engine::three_voice_below_stack

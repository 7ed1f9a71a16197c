// The first two passes of the redistributed family: per slot with a chord, keep its stack or list
// up to 18 better ones; then choose one stack per slot for the whole passage with the sequence
// optimiser and write the choice only when it clearly beats the current voicing.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"

namespace cantor::engine::redistributed {

struct RedistributedSlot {
    std::vector<double> chord_pitch_classes;
    std::vector<RedistributedStack> candidate_stacks;  // best first; empty when no stack has a finite cost
    std::size_t slot_index = 0;
    double melody_pitch = 0.0;
    RedistributedStack current_stack;
    BelowFlags below_flags{};
};

// The whole passage must gain at least this much before the optimiser's choice is written.
inline constexpr double kSequenceGain = 28.0;

// One record per slot with a chord, in slot order; reads the voices only.
std::vector<RedistributedSlot> collect_slot_stack_candidates(const std::vector<Voice>& voices,
                                                             const RedistributedWork& work);

// Writes the cheapest stack sequence over the records when it improves on the current one by at
// least kSequenceGain.
void optimise_stack_sequence(std::vector<Voice>& voices, const RedistributedWork& work,
                             const std::vector<RedistributedSlot>& records);

}  // namespace cantor::engine::redistributed

// The local repairs of the redistributed family, run after the sequence pass on the voices as they
// stand: upper voices that jump an octave over a barely moving melody, stacks that still leap an
// octave, and an upper voice or bass that stands still over a moving melody under one chord.
#pragma once
#include <optional>
#include <vector>

#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"

namespace cantor::engine::redistributed {

// The list, then each anchor (a, b, then c when given) followed by the anchor plus each of the
// steps -12 .. 12 (-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12), each value once.
std::vector<double> extend_with_anchor_steps(const std::vector<double>& pitches, double a, double b,
                                             std::optional<double> c);

// Re-chooses the two upper voices of slot j - 1 where one of them leaps from at or below the melody
// to an octave or more above it at slot j while the melody moves by at most 3.
void repair_upper_octave_leaps(std::vector<Voice>& voices, const RedistributedWork& work);

// Re-chooses the whole stack of a slot where some voice leaps an octave or more from the slot before.
void repair_leap_stacks(std::vector<Voice>& voices, const RedistributedWork& work);

// Moves a repeated upper voice or bass at a slot whose melody steps by 1 to 5 under the same chord,
// accepting a stack up to 262 dearer than the current one.
void vary_repeated_voices(std::vector<Voice>& voices, const RedistributedWork& work);

}  // namespace cantor::engine::redistributed

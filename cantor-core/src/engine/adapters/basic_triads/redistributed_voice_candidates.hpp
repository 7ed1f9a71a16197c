// Short, ordered candidate lists for one voice of the redistributed three-voice layout at one slot,
// and the filters and sort keys they are built with. The slot candidates and the repairs of the
// redistributed family call these instead of searching every pitch.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"

namespace cantor::engine::redistributed {

// How a voice's candidates are priced against the melody: the melody is the anchor, the voice's
// pitch c the target and its neighbour the secondary pitch; the bass lies under the anchor.
redistributed_candidates::AnchorCostInputs voice_anchor_cost_inputs(double c, std::optional<double> neighbour, double m,
                                                                    bool bass, std::size_t voice, bool below,
                                                                    const std::vector<double>& chord);

// At most 10 pitches for voice k (0 lower, 1 upper, 2 bass with `bass` set) at a slot, best first;
// never empty (the current pitch c when nothing passes).
std::vector<double> redistributed_voice_candidates(const RedistributedWork& work, std::size_t voice, double c,
                                                   double m, const std::vector<double>& chord, bool bass, bool below,
                                                   std::optional<double> neighbour);

// The list widened by steps and chord tones around one or two anchors, re-ordered by motion and cut
// to 12; never empty (the current stack's pitch of the voice when nothing passes).
std::vector<double> widened_voice_candidates(const RedistributedWork& work, const std::vector<double>& start,
                                             std::size_t voice, bool bass, bool below, double anchor,
                                             std::optional<double> second_anchor, const RedistributedStack& current,
                                             double m, const std::vector<double>& chord);

}  // namespace cantor::engine::redistributed

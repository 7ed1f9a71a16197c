// Short, ordered candidate lists for one voice of the redistributed three-voice layout at one slot,
// and the filters and sort keys they are built with. The slot candidates and the repairs of the
// redistributed family call these instead of searching every pitch.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"

namespace cantor::engine::redistributed {

// The pitches in [low, high] on the voice's side of the melody m (the bass strictly under it, an
// upper voice allowed below only off the melody itself, otherwise strictly over it) and in the
// scale when one is given; pool order kept.
std::vector<double> voice_candidate_filter(const std::vector<double>& pool, double low, double high, bool bass,
                                           bool below, double m, const std::optional<std::vector<double>>& scale);

// Ascending key: motion from c, a quarter of the distance to the neighbour, the fit to the voice's
// distances from the melody, and a surcharge off the chord.
double voice_candidate_sort_key(double x, double c, std::optional<double> neighbour, double m, bool bass,
                                std::size_t voice, bool below, const std::vector<double>& chord);

// Ascending key of the widened lists: motion from the stack's own pitch plus leap costs to the anchors,
// an exact octave to an anchor paying extra.
double widened_candidate_sort_key(double x, double anchor, std::optional<double> second_anchor,
                                  const RedistributedStack& current, std::size_t voice);

// The pitches at most 15 under the top pitch m, in order.
std::vector<double> pitches_within_15_of_top(const std::vector<double>& pitches, double m);

// The pitches an upper voice may take by the side rule of its below flag (0 for the lower voice,
// 1 for the upper one) and the scale; order kept.
std::vector<double> retain_lower_pool(const std::vector<double>& pitches, const BelowFlags& flags, double m,
                                      const std::optional<std::vector<double>>& scale);
std::vector<double> retain_upper_pool(const std::vector<double>& pitches, const BelowFlags& flags, double m,
                                      const std::optional<std::vector<double>>& scale);

// The stacks of the first n sorted entry indices, in that order.
std::vector<RedistributedStack> take_stacks_by_index(const std::vector<std::size_t>& sorted, std::size_t n,
                                                     const std::vector<RedistributedStack>& stacks);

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

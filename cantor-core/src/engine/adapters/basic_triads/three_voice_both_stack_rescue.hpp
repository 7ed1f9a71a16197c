// What the per-slot stack rescue of the basic-triads three-voice both-sides clean-up prices and
// searches with: the stack cost (which the upper-pair sequence also reads), the fault test and the
// candidate pitches of one voice.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"
#include "engine/adapters/basic_triads/three_voice_both_services.hpp"

namespace cantor::engine::three_voice_both {

using Stack = std::array<double, 3>;  // top, middle, bass

double middle_floor(const BothCleanupWork& work, double m);
double bass_floor_under(const BothCleanupWork& work, double m);

// The clean-up's values that the three-voice stack cost reads, for one melody note; borrows `chord`.
ThreeVoiceStackFacts stack_facts(const BothCleanupWork& work, double m, const std::vector<double>& chord,
                                 std::optional<double> root);

// three_voice_stack_cost over the clean-up's values.
double rescue_stack_cost(const BothCleanupWork& work, const Stack& candidate, const Stack& current, double m,
                         const std::vector<double>& chord, std::optional<double> root);

// 1 to 12 pitches of one voice, best first; [b] when the window keeps none.
std::vector<double> rescue_voice_candidates(const BothCleanupWork& work, std::size_t voice, double b, double m,
                                            const std::vector<double>& chord, bool above, std::optional<double> root);

// True when the stack breaks one of the rescue's fault rules.
bool stack_needs_rescue(const Stack& x, double m, const std::vector<double>& chord);

}  // namespace cantor::engine::three_voice_both

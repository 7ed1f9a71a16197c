// The stack cost, the ascending voicing search and the per-voice candidates of the basic-triads
// clean-up of three or more voices above the melody. Position 0 is the lowest selected voice.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::three_voice_above {

using Classes = std::optional<std::vector<double>>;

// The triad of the last known numeral starting no later than t + 0.01 (the later of equal
// starts wins), over the tonic; nothing when none qualifies.
std::optional<std::vector<double>> slot_chord_triad(const std::vector<SlotLabel>& labels, double t, double tonic);

// What every cost of one slot shares besides the voicing itself.
struct AboveCostInputs {
    const std::vector<double>* present = nullptr;  // P, at least as long as the voicing
    double melody = 0.0;
    const std::vector<double>* triad = nullptr;  // root, third, fifth; null when the slot has none
    bool crossing = false;                       // some present pitch at or below the melody
    const std::vector<double>* others = nullptr;  // pitches of the voices not re-voiced
    const Classes* allowed = nullptr;
};

double above_stack_cost(const std::vector<double>& s, const AboveCostInputs& in);

// Depth-first over one candidate per position, strictly ascending; replaces the best voicing with
// every voicing cheaper by more than 1e-6, so the first of equals wins.
void search_ascending_voicings(const std::vector<std::vector<double>>& candidates, std::vector<double>& best,
                               double& best_cost, const AboveCostInputs& in);

double candidate_rank_key(double c, double p, double m, bool below, std::size_t j, std::size_t n);

// Up to 14 distinct pitches for voice position j of n, best first; possibly empty.
std::vector<double> build_voice_candidates(double p, double m, const std::vector<double>* triad, const Classes& allowed,
                                           double floor, double ceiling, std::size_t j, std::size_t n);

}  // namespace cantor::engine::three_voice_above

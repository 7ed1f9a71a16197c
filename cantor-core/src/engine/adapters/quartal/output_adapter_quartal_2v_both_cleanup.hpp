// Two quartal voices around a melody in the extreme top register (every pitch at 96 or above):
// voice 0 goes above the melody and voice 1 below it, chosen together by a search over the slots.
// The chain runs it in the quartal finalisation; the extreme-top fallback runs it on trial copies.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void output_adapter_quartal_2v_both_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// One priced (upper, lower) choice of a slot; the melody pitch rides along for the transition cost.
struct QuartalPairCandidate {
    double upper = 0.0;
    double lower = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
};

struct QuartalBothSlot {
    double melody = 0.0;
    double upper_current = 0.0;
    double lower_current = 0.0;
    std::vector<double> chord;                 // pitch classes, possibly empty
    std::optional<std::vector<double>> scale;  // allowed pitch classes, absent for no restriction
    double upper_low = 0.0, upper_high = 0.0, lower_low = 0.0, lower_high = 0.0;
};

// Ranking keys of one voice's candidates (lower first).
double quartal_both_upper_rank(const QuartalBothSlot& slot, double x);
double quartal_both_lower_rank(const QuartalBothSlot& slot, double y);
// +infinity unless lower < melody < upper.
double quartal_both_pair_cost(const QuartalBothSlot& slot, double x, double y);
// At most 18 pairs in ascending cost (stable: upper-major generation order on ties).
std::vector<QuartalPairCandidate> quartal_both_slot_pairs(const QuartalBothSlot& slot);
double quartal_both_transition_cost(const QuartalPairCandidate& previous, const QuartalPairCandidate& current);

}  // namespace cantor::engine

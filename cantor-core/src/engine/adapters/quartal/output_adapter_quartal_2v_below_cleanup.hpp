// Two quartal voices under the melody: a global search over scored pairs when a slot breaks a
// rule, a local repair of slots still at fault, and an order fix so voice 0 holds the higher
// pitch. The chain runs it in its main stage and again in the quartal finalisation.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Quartal2vBelowParams {
    double floor = 40.0;       // the floor of a voice the bass does not hold
    std::optional<double> top;  // the upper voice's cap under a high melody, when the context sets no top pitch
};

void output_adapter_quartal_2v_below_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct BelowPairState {
    double upper = 0.0;
    double lower = 0.0;
    double cost = 0.0;
    double melody = 0.0;
};

// What the pricing reads of one slot.
struct BelowSlotFacts {
    double melody = 0.0;
    double time = 0.0;
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> chord;                 // pitch classes, possibly empty
    std::optional<std::vector<double>> scale;  // allowed pitch classes
};

double upper_gap_score(double g, double melody);
double lower_gap_score(double g, double x, double melody);
double quartal_below_pair_cost(double x0, double x1, double r0, double r1, const BelowSlotFacts& slot);
double quartal_below_transition_cost(const BelowPairState& a, const BelowPairState& b);
std::vector<double> quartal_below_voice_candidates(int voice, double current, const BelowSlotFacts& slot,
                                                   const AdapterContext& context);

}  // namespace cantor::engine

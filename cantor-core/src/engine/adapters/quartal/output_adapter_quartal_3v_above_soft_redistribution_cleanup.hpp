// Three quartal voices, two above the melody and one under it: slot by slot, a triple that is not
// already a sound quartal voicing moves to the cheapest admissible one when that saves enough.
// The chain runs it in its main block and in the quartal finalisation.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Quartal3vAboveSoftRedistributionParams {
    double upper_ceiling = 84.0;
    double other_floor = 40.0;
};

void output_adapter_quartal_3v_above_soft_redistribution_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                                 const AdapterContext& context);

struct QuartalRedistributionWindow {
    double other_floor = 40.0;
    double bottom_floor = 28.0;
    double below_ceiling = 84.0;
    double upper_ceiling = 84.0;
    std::optional<std::vector<double>> scale;
};

std::vector<double> quartal_redistribution_voice_candidates(const QuartalRedistributionWindow& w, std::size_t voice,
                                                            double x, double melody,
                                                            const QuartalTransitionChord& chord, bool high);
double quartal_redistribution_voicing_cost(const QuartalRedistributionWindow& w, const QuartalTriple& t,
                                           const QuartalTriple& reference, double melody,
                                           const QuartalTransitionChord& chord, bool high, double time);

}  // namespace cantor::engine

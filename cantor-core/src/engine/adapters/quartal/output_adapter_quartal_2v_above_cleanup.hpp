// Two quartal voices stacked over the melody (voice 0 the lower, voice 1 the upper): a defect scan,
// a search over ranked pair options per slot, then slot repair, leap smoothing and an order fix.
// Near the top of the register a voice may drop under the melody into a top-gap layout. The chain
// runs it in its main block and in the quartal finalisation; the extreme-top fallback runs it too.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void output_adapter_quartal_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct QuartalAbovePairOption {
    double lower = 0.0;
    double upper = 0.0;
    double cost = 0.0;
    double melody = 0.0;
};

// What the pricing reads at one slot: the melody, the chord, the scale and each voice's window.
struct QuartalAboveSlot {
    double melody = 0.0;
    std::vector<double> chord;                  // pitch classes, possibly empty
    const std::vector<double>* scale = nullptr;  // pitch classes; null for no restriction
    double floor[2] = {40.0, 40.0};
    double ceiling[2] = {108.0, 108.0};
};

// Never empty: the current pitch alone when nothing passes the filter.
std::vector<double> quartal_above_voice_candidates(const QuartalAboveSlot& slot, int voice, double current,
                                                   bool below_allowed);
bool clean_pair_above_exists(const QuartalAboveSlot& slot, double p0, double p1);
// +infinity when inadmissible.
double quartal_above_pair_cost(const QuartalAboveSlot& slot, double a, double b, double c0, double c1, bool b0,
                               bool b1);
double quartal_above_transition_cost(const QuartalAbovePairOption& u, const QuartalAbovePairOption& v);

}  // namespace cantor::engine

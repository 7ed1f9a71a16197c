#include "engine/adapters/basic_triads/one_voice_below_candidate_order.hpp"

#include <cmath>
#include <limits>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine::one_voice_below_order {

std::vector<double> keep_below_candidates(const std::vector<double>& candidates, double low, double high, double m,
                                          const Classes& scale) {
    std::vector<double> out;
    for (double x : candidates)
        if (low <= x && x <= high && x != m && (!scale || contains_value(*scale, pitch_class(x)))) out.push_back(x);
    return out;
}

double below_candidate_order_key(const BelowOrderInputs& in, double x) {
    const double m = in.melody, b = std::fabs(x - m);
    const bool above = x > m;
    static const std::vector<double> kAboveLow{3, 4, 5, 7, 8, 9}, kAboveHigh{3, 4, 5, 7, 8},
        kBelowLow{5, 7, 8, 9, 12, 15}, kBelowHigh{3, 4, 5, 7, 8, 9, 12};
    const bool low_melody = m <= 52.0;
    const std::vector<double>& set = above ? (low_melody ? kAboveLow : kAboveHigh) : (low_melody ? kBelowLow : kBelowHigh);
    double key = 28.0 * interval_fit(b, set) + std::fabs(x - in.current);
    if (above) key += in.chord_tone_below ? 220.0 : 110.0;
    if (b == 1.0 || b == 6.0) key += above ? 1200.0 : 1700.0;
    else if (b == 2.0) key += above ? 360.0 : 600.0;
    if (!above && b < 3.0) key += 1600.0;
    if (in.chord && !in.chord->empty()) {
        const double c = pitch_class(x);
        if (!contains_value(*in.chord, c) && !(in.root && c == *in.root) && !(in.fifth && c == *in.fifth))
            key += above ? 56.0 : 180.0;
    }
    return key;
}

void below_candidate_order(std::vector<double>& candidates, const BelowOrderInputs& in) {
    stable_order_by_cost(candidates, [&](double x) { return below_candidate_order_key(in, x); });
}

}  // namespace cantor::engine::one_voice_below_order

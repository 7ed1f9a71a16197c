/*
 * Places the partner pitch on its side of the melody, then tests it against floor, ceiling and
 * strict side.
 */
#include "engine/theory/interval_partner_range.hpp"

#include <algorithm>

namespace cantor::engine {

bool interval_partner_in_range(const PartnerRange& range, double interval, bool relax) {
    const bool above = range.side == Side::Above;
    const double t = above ? range.melody + interval : range.melody - interval;
    double ceiling = range.ceiling.value_or(108.0);
    // From a ceiling of 72, t = 76 lifts it to 76, while t = 110 lifts it only to 108 and fails.
    if (relax) ceiling = std::max(ceiling, std::min(108.0, t));
    const double floor = range.floor.value_or(0.0);
    if (!(floor <= t && t <= ceiling)) return false;
    return above ? t > range.melody : t < range.melody;
}

}  // namespace cantor::engine

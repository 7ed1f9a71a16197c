// Whether an interval from the melody gives a partner pitch inside a voice's range, strictly on its
// side: the range test of the interval families' queries and the export validation.
#pragma once
#include <optional>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct PartnerRange {
    Side side = Side::None;         // above puts the partner above the melody; any other side below
    double melody = 0.0;            // melody pitch x
    std::optional<double> ceiling;  // the ceiling source's value; 108 without one
    std::optional<double> floor;    // the floor the caller's options give (a below voice's override); 0 without one
};

// t = x + c for the side above, x - c otherwise; true when floor <= t <= ceiling and t lies strictly
// on its side. `relax` raises the ceiling to max(ceiling, min(108, t)).
bool interval_partner_in_range(const PartnerRange& range, double interval, bool relax);

}  // namespace cantor::engine

// Decides per event whether the counter-melody keeps its side of the melody or crosses to the
// other side: only when its first-pass pitch has left the comfortable register of its side and
// the other side offers a consonant scale tone near the line. Changes no pitch.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "engine/counterpoint/counterpoint_complementary_rhythm.hpp"
#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// What the placement reads; views owned by the caller.
struct HybridPlacementRequest {
    std::span<const CounterEvent> events;
    std::span<const double> line;  // first-pass pitch per event
    std::span<const Note> melody;
    std::span<const double> scale;
    double low = 0;
    double high = 0;
    double beats_per_bar = 4;
    Side side = Side::None;
    Side opposite = Side::None;
};

// Side of event i: the opposite side when the first-pass pitch is out of its side's register
// (at or above 105 for `Above`, below 36 otherwise) and the other side has room; else the side.
// An index outside the events or the line ends the request.
Side hybrid_placement_side(std::size_t i, const HybridPlacementRequest& request);

// Whether some scale tone on the opposite side of melody pitch m (m + 1 up to min(high, 105) for
// `Above`, max(low, 36) up to m - 1 otherwise) lies within `neighbour_reach` of a
// neighbour (when the test is on and there are neighbours) and is consonant (class 3, 4, 7, 8
// or 9) with m and with every strong melody pitch.
bool opposite_side_has_room(Side opposite, double m, std::span<const double> strong,
                            std::span<const double> scale, double low, double high,
                            std::span<const double> neighbours, bool neighbour_test, double neighbour_reach);

}  // namespace cantor::engine

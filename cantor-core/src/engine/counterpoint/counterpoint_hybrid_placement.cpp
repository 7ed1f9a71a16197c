/*
 * Tests whether an event of the counter line should cross to the other side of the melody. An
 * event within its register returns at once; otherwise the melody around it and the neighbouring
 * first-pass pitches are collected, and a scan looks for one usable tone on the opposite side.
 * Decisions read only the request, so events can be asked for in any order.
 */
#include "engine/counterpoint/counterpoint_hybrid_placement.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"

namespace cantor::engine {

namespace {

bool consonant_class(double k) { return k == 3 || k == 4 || k == 7 || k == 8 || k == 9; }

}  // namespace

bool opposite_side_has_room(Side opposite, double m, std::span<const double> strong,
                            std::span<const double> scale, double low, double high,
                            std::span<const double> neighbours, bool neighbour_test, double neighbour_reach) {
    const bool above = opposite == Side::Above;
    const double from = above ? m + 1 : js_max(low, 36);
    const double to = above ? js_min(high, 105) : m - 1;
    const std::vector<double> scale_classes = pitch_classes(scale);
    bool found = false;
    scan_pitches(from, to, [&](double q) {
        // The callback cannot end the scan, so it skips the remaining pitches once one has passed.
        if (found) return;
        if (!contains_value(scale_classes, pitch_class(q))) return;
        // A lone event has no neighbours and skips this test; otherwise being near one of them is
        // enough.
        if (neighbour_test && !neighbours.empty() &&
            std::none_of(neighbours.begin(), neighbours.end(),
                         [&](double n) { return std::fabs(q - n) <= neighbour_reach; }))
            return;
        if (!consonant_class(side_interval_class(q, m, opposite))) return;
        for (double r : strong)
            if (!consonant_class(side_interval_class(q, r, opposite))) return;
        found = true;
    });
    return found;
}

Side hybrid_placement_side(std::size_t i, const HybridPlacementRequest& request) {
    if (i >= request.events.size() || i >= request.line.size())
        invariant_failed("hybrid placement asked for an event it was not given");
    const double p = request.line[i];
    const bool out_of_register = request.side == Side::Above ? p >= 105 : p < 36;
    if (!out_of_register) return request.side;

    const CounterEvent& event = request.events[i];
    const double t = event.start;
    // The small offset lets a melody note that starts a rounding error after the event count as
    // the one in force.
    const double m = melody_pitch_in_force(request.melody, t + 1e-6);
    const std::vector<double> strong =
        strong_melody_pitches(request.melody, t, t + event.duration, request.beats_per_bar);
    std::vector<double> neighbours;
    // Neighbours come from the first-pass line, not from sides already decided. With a neighbour
    // at 104 and a melody pitch of 100, a crossing below must land on 95 to 99.
    if (i > 0) neighbours.push_back(request.line[i - 1]);
    if (i + 1 < request.events.size()) {
        if (i + 1 >= request.line.size()) invariant_failed("hybrid placement has no first-pass pitch for an event");
        neighbours.push_back(request.line[i + 1]);
    }
    if (opposite_side_has_room(request.opposite, m, strong, request.scale, request.low, request.high, neighbours, true,
                               9))
        return request.opposite;
    return request.side;
}

}  // namespace cantor::engine

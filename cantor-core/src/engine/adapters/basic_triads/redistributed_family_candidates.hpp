// The candidate costs, filters and voicing utilities of the basic-triads re-voicing of three voices
// with the voices redistributed around the melody (two above, the third below).
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace cantor::engine::redistributed_candidates {

using Classes = std::optional<std::vector<double>>;
using Voicing = std::array<double, 3>;

double leap_motion_cost(double d, bool third_voice);

// Leap from the reference r, distance from the voice's target, leap from an optional second
// reference v. A voice index above 2 ends the request with an engine error.
double redistributed_motion_cost(double x, double r, std::optional<double> v, const std::array<double, 3>& targets,
                                 std::size_t voice);

struct AnchorCostInputs {
    double anchor = 0.0;  // A
    double target = 0.0;  // T
    std::optional<double> secondary;  // V
    bool below_anchor = false;
    bool later_voice = false;  // voice 1 or 2
    bool either_side = false;
    const std::vector<double>* chord = nullptr;  // P
};
double redistributed_anchor_cost(const AnchorCostInputs& in, double x);

// Stable, ascending; a cost that is not a number compares false both ways.
void redistributed_motion_order(std::vector<double>& candidates, double r, std::optional<double> v,
                                const std::array<double, 3>& targets, std::size_t voice);
void redistributed_anchor_order(std::vector<double>& candidates, const AnchorCostInputs& in);

std::vector<double> collect_in_window_on_side(const std::vector<double>& candidates, double low, double high,
                                              bool below, bool either_side, double reference, const Classes& allowed);
// The pitches p with top - p <= 15 (every pitch above the top too).
std::vector<double> pitches_within_15_of_top(const std::vector<double>& pitches, double top);

// In place: p != reference when the voice's side flag is set (either side), else p > reference;
// and an allowed class.
void keep_first_voice_side_candidates(std::vector<double>& candidates, const std::array<bool, 2>& side_flags,
                                      double reference, const Classes& allowed);
void keep_second_voice_side_candidates(std::vector<double>& candidates, const std::array<bool, 2>& side_flags,
                                       double reference, const Classes& allowed);

// Copies of the records at the first n ranked positions; a position outside the list ends the
// request with an engine error.
template <typename Record>
std::vector<Record> copy_indexed_records(std::vector<std::size_t> positions, std::size_t n,
                                         const std::vector<Record>& records) {
    std::vector<Record> out;
    for (std::size_t k = 0; k < positions.size() && k < n; ++k) {
        check_invariant(positions[k] < records.size(), "a ranked position names a voicing");
        out.push_back(records[positions[k]]);
    }
    positions.clear();
    return out;
}
template <typename Record>
std::vector<Record> take_ranked_voicings(std::vector<std::size_t> positions, std::size_t n,
                                         const std::vector<Record>& voicings) {
    return copy_indexed_records(std::move(positions), n, voicings);
}

// |first[k] - second[offset + k]| per entry of the first; an index past the second ends the
// request with an engine error.
std::vector<double> pairwise_abs_differences(const std::vector<double>& first, const std::vector<double>& second,
                                             std::size_t offset);

}  // namespace cantor::engine::redistributed_candidates

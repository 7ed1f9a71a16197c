/*
 * Prices one candidate pitch for a voice against a reference pitch and the voice's previous pitch,
 * where a lower result is better. Hard limits come first and return infinity, so the weighted
 * terms after them only rank pitches that may be used. Those terms are a sum, and a good candidate
 * can go below zero.
 */
#include "engine/adapters/four_part/four_part_lower_voice_cost.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {
namespace {

bool contains(const std::vector<double>& classes, double pc) {
    return std::find(classes.begin(), classes.end(), pc) != classes.end();
}

bool allowed(const SatbLowerVoiceLimits& limits, double pitch) {
    return !limits.allowed_pitch_classes || contains(*limits.allowed_pitch_classes, pitch_class(pitch));
}

}  // namespace

double satb_lower_voice_cost(const SatbLowerVoiceLimits& limits, double a, double b, double c,
                             const std::optional<std::vector<double>>& chord_pitch_classes) {
    constexpr double kForbidden = std::numeric_limits<double>::infinity();
    const bool above = a > c;
    if (a < limits.floor || a == c) return kForbidden;
    if (above ? a > limits.above_ceiling : a > limits.below_ceiling) return kForbidden;
    if (!allowed(limits, a)) return kForbidden;
    if (above && c > 60.0) return kForbidden;

    // The fourth and fifth (5 and 7) count as good distances only under a reference of 52 or
    // lower. Distances are not folded by octave: 15 is 6 away from 9 and costs 168.
    static constexpr double kLowOffsets[] = {3, 4, 5, 7, 8, 9};
    static constexpr double kHighOffsets[] = {3, 4, 8, 9};
    const std::span<const double> offsets = c <= 52.0 ? std::span<const double>(kLowOffsets)
                                                      : std::span<const double>(kHighOffsets);
    const double d = std::abs(a - c);
    const double ic = std::fmod(d, 12.0);

    double nearest = kForbidden;
    for (const double k : offsets) nearest = std::min(nearest, std::abs(d - k));
    double cost = 1.05 * std::abs(a - b) + 28.0 * nearest;

    if (!above) {
        cost += -8.0;
    } else {
        // Going above the reference costs more when a consonant place under it was free.
        const bool room_below = std::any_of(offsets.begin(), offsets.end(), [&](double k) {
            const double under = c - k;
            return under >= limits.floor && under <= limits.below_ceiling && allowed(limits, under);
        });
        cost += room_below ? 150.0 : 96.0;
    }

    // A distance of 1, 6 or 11 takes this surcharge; 2, 10, 13 and 14 fall to the milder branch.
    if (d <= 12.0 && (ic == 1.0 || ic == 6.0 || ic == 11.0)) {
        cost += above ? 1300.0 : 1800.0;
    } else if (ic == 1.0 || ic == 2.0 || ic == 10.0 || ic == 11.0) {
        if (d <= 10.0) cost += above ? 320.0 : 520.0;
        else if (d <= 16.0) cost += above ? 180.0 : 260.0;
    }

    if (!above && d > 12.0) cost += 18.0 * (d - 12.0);
    if (above && d > 10.0) cost += 18.0 * (d - 10.0);

    // With reference 64, previous 62 and candidate 60, the sum is 2.1 - 8 = -5.9, and a chord tone
    // brings it to -17.9.
    if (chord_pitch_classes && !chord_pitch_classes->empty())
        cost += contains(*chord_pitch_classes, pitch_class(a)) ? -12.0 : 20.0;
    return cost;
}

}  // namespace cantor::engine

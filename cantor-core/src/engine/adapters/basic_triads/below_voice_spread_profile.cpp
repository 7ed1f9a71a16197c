/*
 * Supplies the distance profile for two voices below the melody, the cost that ranks one voice's
 * candidates against it, and filters that drop candidates by range and scale. A caller points the
 * cost environment at gap lists such as those of the profile. The functions keep no state.
 */
#include "engine/adapters/basic_triads/below_voice_spread_profile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"

namespace cantor::engine {

namespace {

bool contains(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

std::vector<double> shift_and_clamp_intervals(const std::vector<double>& values, double shift, double lo, double hi) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double x : values) {
        const double sum = x + shift;
        const double capped = std::isnan(sum) ? hi : std::min(hi, sum);
        // The lower limit is applied last, so it wins if the two limits ever cross.
        out.push_back(std::max(lo, capped));
    }
    return out;
}

std::optional<BelowSpreadProfile> two_voice_below_spread_profile(StyleId style, std::string_view spread,
                                                                 std::string_view closeness) {
    if (style != StyleId::BasicTriads) return std::nullopt;
    BelowSpreadProfile p;
    // The values follow the field order of the struct: upper, lowest and third gaps, then the
    // upper, lowest and high-melody reaches. Reordering the fields would silently change the
    // profile.
    if (spread == "open") p = {{5, 7, 8, 9, 12}, {10, 12, 14, 16, 19}, {7, 9, 12, 14}, 15, 22, 13};
    else if (spread == "normal") p = {{3, 4, 5, 7}, {7, 8, 9, 10, 12}, {5, 7, 8, 9, 12}, 12, 18, 10};
    else if (spread == "compact") p = {{3, 4, 5, 7}, {5, 7, 8, 9, 10}, {5, 7, 8, 9}, 10, 15, 9};
    else return std::nullopt;
    const double shift = closeness == "roomy" ? 3.0 : closeness == "hug" ? -2.0 : 0.0;
    if (shift != 0.0) {
        // Must run before upper_reach is updated below, or the shift would count twice in the
        // limit. For "compact" with "hug", {3, 4, 5, 7} becomes {3, 3, 3, 5}. The third gaps and
        // the lowest reach are not shifted.
        p.upper_gaps = shift_and_clamp_intervals(p.upper_gaps, shift, 3.0, p.upper_reach + shift);
        p.lowest_gaps = shift_and_clamp_intervals(p.lowest_gaps, shift, 5.0, p.lowest_reach);
        p.upper_reach = std::max(p.upper_reach + shift, 3.0);
        p.high_melody_upper_reach = std::max(p.high_melody_upper_reach + shift, 3.0);
    }
    return p;
}

double below_candidate_cost(const BelowCandidateEnvironment& env, double x) {
    const bool upper = env.voice == 0;
    const double g = env.melody - x, pc = pitch_class(x);
    double base = 0.0;
    if (!env.chord_pitch_classes || !contains(*env.chord_pitch_classes, pc)) base = 50.0;
    else if (!upper && env.root && env.fifth && pc != *env.root && pc != *env.fifth) base = 6.0;
    // Only the list of the voice being ranked is read, so that pointer must be set.
    const std::vector<double>& gaps = upper ? *env.upper_gaps : *env.lowest_gaps;
    double key = base + std::fabs(x - env.current) + (upper ? 20.0 : 12.0) * interval_fit(g, gaps);
    if (upper) {
        if (g < 3.0) key += 260.0;
    } else {
        if (g < 7.0) key += 180.0;
        // Comes on top of the closeness charge: 6 under the melody adds 180 + 320 = 500, while 13
        // under adds 180.
        if (interval_remainder_in(std::fabs(g), {1.0, 6.0, 11.0})) key += g <= 12.0 ? 320.0 : 180.0;
    }
    return key;
}

std::vector<double> keep_lowest_voice_candidates(const std::vector<double>& candidates, double upper, double melody,
                                                 double lowest_voice_floor,
                                                 const std::function<double(double, const char*)>& ceiling,
                                                 const std::optional<std::vector<double>>& scale,
                                                 const std::vector<double>& second) {
    const double floor = melody <= 42.0   ? 29.0
                         : melody <= 46.0 ? 31.0
                         : melody <= 50.0 ? 33.0
                         : melody <= 55.0 ? 35.0
                                          : lowest_voice_floor;
    std::vector<double> out;
    for (double x : candidates) {
        // The negated comparisons also drop a pitch that is not a number. The ceiling callback
        // runs again for each candidate that passes the first two tests.
        if (!(x < upper) || !(x >= floor) || !(x <= ceiling(1.0, "below"))) continue;
        // The second list only widens a given scale; without a scale it is not consulted.
        if (scale && !contains(*scale, pitch_class(x)) && !contains(second, pitch_class(x))) continue;
        out.push_back(x);
    }
    return out;
}

void keep_scale_candidates_above(std::vector<double>& candidates, double reference, double floor, double ceiling,
                                 const std::optional<std::vector<double>>& scale) {
    // The reference pitch itself is removed, while both range limits are kept. Survivors stay in
    // order.
    std::erase_if(candidates, [&](double x) {
        return !(x > reference && x >= floor && x <= ceiling) || (scale && !contains(*scale, pitch_class(x)));
    });
}

}  // namespace cantor::engine

// What the basic-triads clean-up of two voices below the melody and the final machine-clear rescue
// share: the preferred distances of each voice under the melody by spread and closeness, the cost
// that ranks one voice's candidates, and two candidate filters.
// Other names: `below_voicing_profile` is two_voice_below_spread_profile, `filter_root_bass_candidates`
// is keep_lowest_voice_candidates and `keep_candidates_above_melody` is keep_scale_candidates_above.
#pragma once
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct BelowSpreadProfile {
    std::vector<double> upper_gaps;   // voice 0 under the melody
    std::vector<double> lowest_gaps;  // voice 1 under the melody
    std::vector<double> third_gaps;
    double upper_reach = 0.0;
    double lowest_reach = 0.0;
    double high_melody_upper_reach = 0.0;  // voice 0 under a melody of 65 and up
};

// Absent unless the style is "basic-triads" and the spread "open", "normal" or "compact" (exact);
// closeness "roomy" shifts the upper distances by +3, "hug" by -2.
std::optional<BelowSpreadProfile> two_voice_below_spread_profile(StyleId style, std::string_view spread,
                                                                 std::string_view closeness);
// Each x becomes max(lo, min(hi, x + shift)); a NaN sum gives hi before the lower limit.
std::vector<double> shift_and_clamp_intervals(const std::vector<double>& values, double shift, double lo, double hi);

struct BelowCandidateEnvironment {
    double melody = 0.0;
    const std::vector<double>* chord_pitch_classes = nullptr;
    int voice = 0;  // 0 the upper of the two, 1 the lowest
    std::optional<double> root, fifth;
    const std::vector<double>* upper_gaps = nullptr;
    const std::vector<double>* lowest_gaps = nullptr;
    double current = 0.0;
};
// Lower is better: chord membership, distance to the voice's gaps, harshness and closeness to the
// melody, and the move from the current pitch.
double below_candidate_cost(const BelowCandidateEnvironment& env, double x);

// Below `upper`, at or over the floor for the melody (29/31/33/35 up to a melody of 55, the given
// floor above), at most the ceiling the callback gives voice 1 on side "below", and in the scale
// or the second class list when a scale is given.
std::vector<double> keep_lowest_voice_candidates(const std::vector<double>& candidates, double upper, double melody,
                                                 double lowest_voice_floor,
                                                 const std::function<double(double, const char*)>& ceiling,
                                                 const std::optional<std::vector<double>>& scale,
                                                 const std::vector<double>& second);
// Above the reference, within [floor, ceiling], in the scale when given; in place.
void keep_scale_candidates_above(std::vector<double>& candidates, double reference, double floor, double ceiling,
                                 const std::optional<std::vector<double>>& scale);

}  // namespace cantor::engine

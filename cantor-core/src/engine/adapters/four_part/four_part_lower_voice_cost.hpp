// The lower-voice cost the close-harmony one-voice clean-up ranks its candidates with: a voice that
// normally sits under a reference pitch, preferring consonant distances to it and small steps.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

struct SatbLowerVoiceLimits {
    double floor = 0.0;          // lowest pitch allowed
    double above_ceiling = 0.0;  // highest pitch for a candidate above the reference
    double below_ceiling = 0.0;  // highest pitch for a candidate at or below the reference
    std::optional<std::vector<double>> allowed_pitch_classes;
};

// +infinity for a forbidden candidate; `chord_pitch_classes` rewards chord tones when present and
// non-empty.
double satb_lower_voice_cost(const SatbLowerVoiceLimits& limits, double candidate, double previous,
                             double reference, const std::optional<std::vector<double>>& chord_pitch_classes);

}  // namespace cantor::engine

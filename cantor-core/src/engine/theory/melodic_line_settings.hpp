// The "melodic-line" candidate strategy's settings with every absent value filled by its default;
// the voice search resolves a profile's configuration once before it scores anything.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

struct ResolvedMelodicLineConfig {
    std::vector<double> checkpointBeats;     // [0, 2]
    double beatsPerMeasure = 4.0;
    std::vector<double> consonantIntervals;  // [-9, -8, -4, -3, 0, 3, 4, 8, 9]
    double minMelodySpacing = 2.0;
    double melodicWindow = 12.0;
    double dissonantStepPenalty = -6.0;
    double dissonantLeapPenalty = -12.0;
    double dissonantResolutionBonus = 6.0;
    double staticNotePenalty = -6.0;
    double checkpointDissonancePenalty = -40.0;
    std::string placement;                   // "either"
    bool operator==(const ResolvedMelodicLineConfig&) const = default;
};

// Each set field is taken unchanged (an empty list stays empty, nothing is clamped); every other
// field, and every field of an absent configuration, takes its default.
ResolvedMelodicLineConfig resolve_melodic_line_config(const std::optional<MelodicLineConfig>& config);

}  // namespace cantor::engine

/*
 * Resolves the settings by reading an absent configuration as an empty one, so a single fallback
 * per field covers both cases.
 */
#include "engine/theory/melodic_line_settings.hpp"

namespace cantor::engine {

ResolvedMelodicLineConfig resolve_melodic_line_config(const std::optional<MelodicLineConfig>& config) {
    // Static and const like the caller's value, so the reference below binds to either one without
    // a copy.
    static const MelodicLineConfig kNone{};
    const MelodicLineConfig& c = config ? *config : kNone;
    ResolvedMelodicLineConfig r;
    // The numeric defaults repeat the struct's member initialisers and must change together with
    // them; the two lists and the placement get theirs only here.
    r.checkpointBeats = c.checkpointBeats.value_or(std::vector<double>{0, 2});
    r.beatsPerMeasure = c.beatsPerMeasure.value_or(4.0);
    r.consonantIntervals = c.consonantIntervals.value_or(std::vector<double>{-9, -8, -4, -3, 0, 3, 4, 8, 9});
    r.minMelodySpacing = c.minMelodySpacing.value_or(2.0);
    r.melodicWindow = c.melodicWindow.value_or(12.0);
    r.dissonantStepPenalty = c.dissonantStepPenalty.value_or(-6.0);
    r.dissonantLeapPenalty = c.dissonantLeapPenalty.value_or(-12.0);
    r.dissonantResolutionBonus = c.dissonantResolutionBonus.value_or(6.0);
    r.staticNotePenalty = c.staticNotePenalty.value_or(-6.0);
    r.checkpointDissonancePenalty = c.checkpointDissonancePenalty.value_or(-40.0);
    r.placement = c.placement.value_or("either");
    return r;
}

}  // namespace cantor::engine

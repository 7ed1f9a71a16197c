/*
 * Picks a voice's score multiplier from a per-voice list, and gives the profile records named
 * entry points for JSON reading and writing. The readers and writers only forward to the generic
 * record templates; the keys and members come from the RecordSpec specialisations in the header,
 * so a new setting needs no change here.
 */
#include "engine/records/voice_leading_profile.hpp"

#include <algorithm>

namespace cantor::engine {

double voice_role_multiplier(const std::optional<std::vector<double>>& multipliers, std::size_t voice,
                             std::size_t voice_count) {
    if (!multipliers || multipliers->empty()) return 1.0;
    const std::vector<double>& list = *multipliers;
    // The general rule min(voice, L - 2) names no entry for a one-entry list: every voice shares it.
    if (list.size() == 1) return list.front();
    // Adding 1 to the voice avoids the unsigned wrap that voice_count - 1 would have at zero. An
    // index past the end also takes the last entry.
    if (voice + 1 >= voice_count) return list.back();
    // The list has two or more entries here, so the subtraction cannot wrap. {1, 0.8, 0.5} over
    // four voices gives 1, 0.8, 0.8, 0.5.
    return list[std::min(voice, list.size() - 2)];
}

Result<VoiceRoleConfig> read_voice_role_config(const Json& value) { return read_from_value<VoiceRoleConfig>(value); }
Result<MelodicLineConfig> read_melodic_line_config(const Json& value) {
    return read_from_value<MelodicLineConfig>(value);
}
Result<DissonanceResolutionConfig> read_dissonance_resolution_config(const Json& value) {
    return read_from_value<DissonanceResolutionConfig>(value);
}
Result<DiverseVoicingConfig> read_diverse_voicing_config(const Json& value) {
    return read_from_value<DiverseVoicingConfig>(value);
}
Result<VoiceLeadingProfile> read_voice_leading_profile(const Json& value) {
    return read_from_value<VoiceLeadingProfile>(value);
}
Result<VoiceLeadingProfile> read_voice_leading_profile_text(std::string_view text) {
    return read_from_text<VoiceLeadingProfile>(text);
}

Json voice_role_config_to_value(const VoiceRoleConfig& config) { return to_json_value(config); }
Json melodic_line_config_to_value(const MelodicLineConfig& config) { return to_json_value(config); }
Json dissonance_resolution_config_to_value(const DissonanceResolutionConfig& config) { return to_json_value(config); }
Json diverse_voicing_config_to_value(const DiverseVoicingConfig& config) { return to_json_value(config); }

}  // namespace cantor::engine

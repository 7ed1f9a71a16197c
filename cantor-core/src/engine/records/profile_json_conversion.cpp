/*
 * Applies the generic record conversions to VoiceLeadingProfile, so callers can convert through
 * two plain, non-template functions.
 */
#include "engine/records/profile_json_conversion.hpp"

namespace cantor::engine {

Json voice_leading_profile_to_value(const VoiceLeadingProfile& profile) { return to_json_value(profile); }

Result<VoiceLeadingProfile> voice_leading_profile_from_value(const Json& value) {
    return read_from_value<VoiceLeadingProfile>(value);
}

}  // namespace cantor::engine

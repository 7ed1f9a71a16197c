// Conversion of a voice-leading profile to a JSON value and back. The shell-fill and hybrid routes
// derive their inner-voice profile by laying innerVoiceProfileOverrides over the written value and
// reading the result back; these two functions are the only conversions that merge relies on.
#pragma once
#include "engine/records/record_json.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

// An object holding every required and every present setting (absent ones have no entry), nested
// records as objects, then the catch-all entries. Non-finite floats become null. Cannot fail.
Json voice_leading_profile_to_value(const VoiceLeadingProfile& profile);

// Reads a profile from a JSON value (object only); error texts carry no position. Reading back
// what voice_leading_profile_to_value wrote gives an equal profile when every float is finite.
Result<VoiceLeadingProfile> voice_leading_profile_from_value(const Json& value);

}  // namespace cantor::engine

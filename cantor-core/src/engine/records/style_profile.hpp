// The complete style profile that the user interface sends with every generation request: id,
// display name, voice-leading profile, and the spacing and tension settings carried as JSON.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/records/record_json.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

struct StyleProfile {
    std::string id;
    std::string name;
    VoiceLeadingProfile voiceLeading;
    Json spacing;  // held unchanged, null included
    Json tension;  // held unchanged; only useExtensions is ever read
    bool operator==(const StyleProfile&) const = default;
};

Result<StyleProfile> read_style_profile(const Json& value);
Result<StyleProfile> read_style_profile_text(std::string_view text);

// The skeleton configuration's useExtensions for a request of style `preset`: for "close-harmony",
// "gospel-voicings" and "quartal-voicings" the boolean member useExtensions of an object tension,
// else unset; false for every other style.
std::optional<bool> style_use_extensions(const StyleProfile& profile, std::string_view preset);

template <>
struct RecordSpec<StyleProfile> {
    static constexpr std::string_view name = "StyleProfile";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("id", &StyleProfile::id, Absent::required), field("name", &StyleProfile::name, Absent::required),
        field("voiceLeading", &StyleProfile::voiceLeading, Absent::required),
        field("spacing", &StyleProfile::spacing, Absent::required),
        field("tension", &StyleProfile::tension, Absent::required));
};

}  // namespace cantor::engine

/*
 * Reads style profiles from JSON and derives a style's useExtensions setting from the profile's
 * tension.
 */
#include "engine/records/style_profile.hpp"

namespace cantor::engine {

Result<StyleProfile> read_style_profile(const Json& value) { return read_from_value<StyleProfile>(value); }
Result<StyleProfile> read_style_profile_text(std::string_view text) { return read_from_text<StyleProfile>(text); }

std::optional<bool> style_use_extensions(const StyleProfile& profile, std::string_view preset) {
    if (preset != "close-harmony" && preset != "gospel-voicings" && preset != "quartal-voicings") return false;
    if (!profile.tension.is_object()) return std::nullopt;
    auto it = profile.tension.find("useExtensions");
    // A useExtensions of 1 or "true" counts as unset, not as true, so get<bool> below only meets a
    // boolean.
    if (it == profile.tension.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

}  // namespace cantor::engine

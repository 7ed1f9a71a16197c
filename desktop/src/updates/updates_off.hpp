// The refusal of an update check in a build without the maker's update key, in the same words
// wherever it is made (the desktop's updater, the plug-in's native check).
#pragma once

namespace lumivox {

inline constexpr const char* kUpdatesOffText = "no update key is configured in this build, so updates are off";

}  // namespace lumivox

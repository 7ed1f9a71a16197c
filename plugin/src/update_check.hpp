// The update check's fetch and the product's fixed links. The download host is a setting
// (LUMIVOX_UPDATE_HOST, for tests a loopback address); the fetch speaks HTTPS only (plain HTTP
// only to a loopback host), follows at most five redirects and only to HTTPS, and reads no more
// than its cap.
#pragma once
#include <functional>
#include <string>

namespace lumivox::plugin {

inline constexpr std::size_t kManifestMaxCodePoints = 65536;

// The download host's base address, without a trailing "/".
std::string update_host();

// Whether this build offers updates: as the desktop's, only when it has the maker's update key
// (LUMIVOX_UPDATE_PUBLIC_KEY, from the build or the environment). The installer that the panel
// links to replaces the application and the plug-in together, so one setting serves both.
bool updates_enabled();

// The answer of an update check that this build refuses: {"error": the desktop's words}.
std::string update_refusal_json();

// The target of a link key ("support", "update", "releases"), or "" for any other key.
std::string link_target(const std::string& key);

// The manifest text at `url`, or "" on any failure or when it is longer than the cap.
// `should_stop` is asked while the transfer runs; true ends it with "".
std::string fetch_update_manifest(const std::string& url, std::function<bool()> should_stop = {});

}  // namespace lumivox::plugin

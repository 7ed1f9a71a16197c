// The application context: configuration, access rules and the embedded page, built once per
// process at start-up (on its own thread) and read by the shell.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "context/asset_table.hpp"

namespace lumivox::desktop {

struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
};

struct UpdaterSettings {
    std::string base_url;          // HTTPS address of the download host
    std::string manifest_url;      // the signed manifest
    std::string public_key;        // minisign public key (base64 key line)
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig main_window;
    std::string description;
    std::string csp;
    UpdaterSettings updater;
    std::string opener_allow_prefix;  // web addresses the opener may open
    std::string fs_scope_root;        // file operations are limited to paths below it
    std::span<const EmbeddedAsset> assets;
};

// Builds the context. Settings come with their built-in defaults, overridable by the environment
// (LUMIVOX_UPDATE_BASE_URL, LUMIVOX_UPDATE_PUBLIC_KEY, LUMIVOX_WEBSITE) so that tests and
// installations can point them elsewhere without rebuilding.
AppContext generated_app_context();

}  // namespace lumivox::desktop

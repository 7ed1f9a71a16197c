// Private folders of the user: created with mode 0700, refused when the name is a link, not a
// folder, or not the user's own, so no other account can plant or read files in them.
#pragma once
#include <string>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

// $XDG_RUNTIME_DIR, or the user's cache folder when the session has none.
std::string user_runtime_dir();
// $XDG_CACHE_HOME, or $HOME/.cache.
std::string user_cache_dir();
// $XDG_CONFIG_HOME, or $HOME/.config.
std::string user_config_dir();

// Creates (with missing parents) and checks `path` as a private folder; gives the OS error text.
cantor::engine::Status ensure_private_dir(const std::string& path);

}  // namespace lumivox::desktop

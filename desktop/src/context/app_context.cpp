/*
 * Fills in the application's fixed settings, lets environment variables replace some of them, and
 * attaches the embedded page, throwing when there is none.
 */
#include "context/app_context.hpp"

#include <cstdlib>
#include <stdexcept>

namespace lumivox::desktop {

namespace {
std::string setting(const char* env, const char* fallback) {
    const char* v = std::getenv(env);
    // A variable set to nothing counts as unset.
    return v && *v ? v : fallback;
}
}  // namespace

AppContext generated_app_context() {
    AppContext c;
    c.product_name = "Lumivox";
    c.version = "1.0.9";
    c.identifier = "com.vorozarediz.lumivox.desktop";
    c.main_window = {"main", "index.html", "Lumivox", 1440, 900, 1024, 700};
    c.description = "Music theory and harmony generation from monophonic melodies.";
    c.csp = content_security_policy();
    c.updater.base_url = setting("LUMIVOX_UPDATE_BASE_URL", "https://downloads.lumivox.app/desktop");
    // Built from the base address, so an override moves both.
    c.updater.manifest_url = c.updater.base_url + "/latest-linux.json";
    c.updater.public_key = setting("LUMIVOX_UPDATE_PUBLIC_KEY", "");
    // The closing slash ends the host name, so a longer host with the same beginning does not
    // match the prefix.
    c.opener_allow_prefix = setting("LUMIVOX_WEBSITE", "https://lumivox.app") + std::string("/");
    const char* home = std::getenv("HOME");
    c.fs_scope_root = home && *home ? home : "/nonexistent";
    c.assets = embedded_assets();
    if (c.assets.empty()) throw std::runtime_error("the page's assets are missing from the build");
    return c;
}

}  // namespace lumivox::desktop

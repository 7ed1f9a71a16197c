/*
 * Derives the user's base folders from the environment, each with a fallback, and makes a folder
 * private in two stages: create whatever is missing, then check what really stands at the path.
 */
#include "commands/private_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox::desktop {

using cantor::engine::error_text;

namespace {
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // An empty or relative value is passed over for the fallback.
    if (v && v[0] == '/') return v;
    return fallback;
}
std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/";
}
}  // namespace

std::string user_cache_dir() { return env_or("XDG_CACHE_HOME", home() + "/.cache"); }
std::string user_config_dir() { return env_or("XDG_CONFIG_HOME", home() + "/.config"); }
std::string user_runtime_dir() { return env_or("XDG_RUNTIME_DIR", user_cache_dir()); }

cantor::engine::Status ensure_private_dir(const std::string& path) {
    // Parents are ordinary folders; only the last one is ours to lock down.
    for (std::size_t pos = 1; pos < path.size(); ++pos) {
        // Starting at 1 skips the root: "/a/b/c" makes "/a" and "/a/b" here, "c" below.
        if (path[pos] != '/') continue;
        std::string parent = path.substr(0, pos);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return error_text(std::strerror(errno));
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return error_text(std::strerror(errno));
    struct stat st {};
    // With stat, a link to a folder would pass as the folder itself.
    if (lstat(path.c_str(), &st) != 0) return error_text(std::strerror(errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return error_text(path + " is not a folder");
    if (st.st_uid != geteuid()) return error_text(path + " belongs to another user");
    // An existing folder keeps its old mode through mkdir, so 0755, say, is narrowed to 0700 here.
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return error_text(std::strerror(errno));
    return cantor::engine::ok_status();
}

}  // namespace lumivox::desktop

#include "old_view_storage.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lumivox::plugin {
namespace {

// The web view program's name, which WebKit gave its folders.
constexpr const char* kViewProgramName = "lumivox-panel-view";

// $VARIABLE when it names an absolute folder, else ~/UNDER_HOME; empty without a home.
std::string user_folder(const char* variable, const char* under_home) {
    if (const char* set = std::getenv(variable); set != nullptr && set[0] == '/') return set;
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) + "/" + under_home : std::string();
}

bool inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool is_process_id(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

// Whether process folder `process` (/proc/PID) has a descriptor open inside `folder`, or a
// mapping of a file there (SQLite maps its shared-memory files).
bool process_uses(const std::string& process, const std::string& folder) {
    if (DIR* fds = opendir((process + "/fd").c_str())) {
        bool found = false;
        while (const dirent* fd = readdir(fds)) {
            if (!is_process_id(fd->d_name)) continue;
            char target[4096];
            const ssize_t n = readlink((process + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && inside(std::string(target, static_cast<std::size_t>(n)), folder)) {
                found = true;
                break;
            }
        }
        closedir(fds);
        if (found) return true;
    }
    std::ifstream maps(process + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find(" /");
        if (path != std::string::npos && inside(line.substr(path + 1), folder)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> old_view_storage_folders() {
    std::vector<std::string> folders;
    for (const std::string& home : {user_folder("XDG_DATA_HOME", ".local/share"), user_folder("XDG_CACHE_HOME", ".cache")}) {
        if (!home.empty()) folders.push_back(home + "/" + kViewProgramName);
    }
    return folders;
}

bool folder_in_use(const std::string& folder) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return true;  // no way to tell
    bool used = false;
    while (const dirent* entry = readdir(processes)) {
        if (is_process_id(entry->d_name) && process_uses(std::string("/proc/") + entry->d_name, folder)) {
            used = true;
            break;
        }
    }
    closedir(processes);
    return used;
}

std::vector<std::string> remove_unused_folders(const std::vector<std::string>& folders) {
    std::vector<std::string> removed;
    for (const std::string& folder : folders) {
        std::error_code error;
        // A link in its place is no folder of the view's.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) continue;
        // Open files are named by their real paths.
        const std::string real = std::filesystem::canonical(folder, error).string();
        if (error || folder_in_use(real)) continue;
        std::filesystem::remove_all(folder, error);
        if (!error) removed.push_back(folder);
    }
    return removed;
}

}  // namespace lumivox::plugin

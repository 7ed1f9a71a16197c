/*
 * Opens the FluidSynth library and searches the machine for a SoundFont. The library's result is
 * stored on first use and shared by the whole process. The SoundFont search keeps nothing, so a
 * font installed later is found by the next call. It runs in steps: soundfont_places reads the
 * environment, soundfont_candidates turns the places into ordered paths without touching the disk,
 * and find_soundfont tests those paths.
 */
#include "synth_loading.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "fluidsynth_safe/runtime_library.hpp"

#ifndef LUMIVOX_INSTALL_PREFIX
#define LUMIVOX_INSTALL_PREFIX "/usr/local"
#endif

namespace lumivox::plugin {
namespace {

bool is_file(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Order of preference within one folder. The folder order weighs more: MuseScore_General.sf2 in
// the user's folder wins over Lumivox.sf2 under /usr.
const char* const kSoundFontNames[] = {"Lumivox.sf2", "MuseScore_General.sf2"};

}  // namespace

LibraryLoad open_fluidsynth(const std::string& plugin_folder, const std::string& system_name) {
    const std::string beside = plugin_folder + "/" + kFluidSynthLibrary;
    std::string error;
    if (is_file(beside)) {
        if (fluidsynth_safe::load_runtime_library(beside, &error)) return {true, {}};
        // A library that lies beside the plug-in but does not load ends the attempt; the system's
        // is not tried, and the message names the failure of the local one.
        return {false, std::string(kFluidSynthLibrary) + " failed to load (" + error + ")"};
    }
    if (fluidsynth_safe::load_runtime_library(system_name, &error)) return {true, {}};
    return {false, std::string(kFluidSynthLibrary) + " is not beside the plugin (" + plugin_folder +
                       ") and the system's failed to load (" + error + ")"};
}

const LibraryLoad& load_fluidsynth_library() {
    // A failed load is final for the process, as a host keeps the module loaded.
    static const LibraryLoad load = open_fluidsynth(plugin_module_folder(), kFluidSynthLibrary);
    return load;
}

std::string plugin_module_folder() {
    Dl_info info{};
    // The address of this very function makes dladdr report the shared object that contains it.
    if (dladdr(reinterpret_cast<const void*>(&plugin_module_folder), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    // Links are resolved so that the search happens beside the real file: a plug-in linked from
    // the user's folder to /opt/lumivox/x.so gives "/opt/lumivox". If realpath fails, the path as
    // loaded is used. The buffer it allocates must be freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved != nullptr) {
        path = resolved;
        std::free(resolved);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

SoundFontPlaces soundfont_places() {
    SoundFontPlaces places;
    if (const char* env = std::getenv("LUMIVOX_SOUNDFONT"); env != nullptr && *env != '\0') {
        places.environment_soundfont = env;
    }
    // A relative XDG_DATA_HOME is ignored and HOME is used. With no absolute path in either, the
    // folder stays empty and soundfont_candidates leaves it out.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        places.user_data_folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        places.user_data_folder = std::string(home) + "/.local/share";
    }
    // The build's prefix may repeat one of the other two; soundfont_candidates drops the duplicate
    // folder.
    places.install_prefixes = {LUMIVOX_INSTALL_PREFIX, "/usr/local", "/usr"};
    return places;
}

std::vector<std::string> soundfont_candidates(const SoundFontPlaces& places) {
    std::vector<std::string> folders;
    if (!places.user_data_folder.empty()) folders.push_back(places.user_data_folder + "/lumivox/soundfonts");
    for (const std::string& prefix : places.install_prefixes) {
        // Only absolute prefixes count, and each folder is searched once.
        if (prefix.empty() || prefix.front() != '/') continue;
        std::string folder = prefix + "/share/lumivox/soundfonts";
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    folders.push_back(places.system_soundfont_folder);
    std::vector<std::string> candidates;
    for (const std::string& folder : folders) {
        for (const char* name : kSoundFontNames) candidates.push_back(folder + "/" + name);
    }
    // Tried in the system folder alone, after both names have been tried in each folder.
    candidates.push_back(places.system_soundfont_folder + "/default-GM.sf2");
    return candidates;
}

std::string find_soundfont(const SoundFontPlaces& places) {
    if (places.environment_soundfont && is_file(*places.environment_soundfont)) return *places.environment_soundfont;
    for (const std::string& candidate : soundfont_candidates(places)) {
        if (is_file(candidate)) return candidate;
    }
    return {};
}

}  // namespace lumivox::plugin

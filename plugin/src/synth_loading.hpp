// Where the preview synthesiser comes from: FluidSynth opened once per process (beside the
// plug-in first, then the system's), and the SoundFont found on the machine.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumivox::plugin {

inline constexpr const char* kFluidSynthLibrary = "libfluidsynth.so.3";
inline constexpr const char* kSoundFontNotFound = "SoundFont not found; install Lumivox or set LUMIVOX_SOUNDFONT";

// Outcome of opening FluidSynth: loaded, or the reason it is not.
struct LibraryLoad {
    bool loaded = false;
    std::string failure;
};

// Opens `library_name` from `plugin_folder` when it lies there, otherwise the system's.
// `system_name` is what the system resolves (kFluidSynthLibrary; tests pass a missing name).
LibraryLoad open_fluidsynth(const std::string& plugin_folder, const std::string& system_name);

// The process-wide load: the first call opens, every later call answers the same.
const LibraryLoad& load_fluidsynth_library();

// Folder of the module that holds this code (the plug-in's own file, not the host's program).
std::string plugin_module_folder();

// What the SoundFont search looks at; `environment` stands in for the process environment.
struct SoundFontPlaces {
    std::optional<std::string> environment_soundfont;  // LUMIVOX_SOUNDFONT
    std::string user_data_folder;                      // $XDG_DATA_HOME or ~/.local/share
    std::vector<std::string> install_prefixes;         // where the desktop application installs
    std::string system_soundfont_folder = "/usr/share/sounds/sf2";
};

// The places of this machine: the environment, the user's data folder, the desktop application's
// install prefixes (the build's, /usr/local, /usr).
SoundFontPlaces soundfont_places();

// The candidates in search order: the names ("Lumivox.sf2", "MuseScore_General.sf2") in the
// user's lumivox/soundfonts, then in each absolute install prefix's share/lumivox/soundfonts (each
// folder once), then in the system SoundFont folder, last the system's General MIDI SoundFont.
std::vector<std::string> soundfont_candidates(const SoundFontPlaces& places);

// LUMIVOX_SOUNDFONT when it names a file, else the first candidate that is a file, else "".
std::string find_soundfont(const SoundFontPlaces& places);

}  // namespace lumivox::plugin

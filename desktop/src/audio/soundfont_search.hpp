// Where "audio_init" finds its SoundFont: the shipped names in the "soundfonts" folder of the
// resource folder and of the build-time source folder, then the system's General MIDI SoundFont.
#pragma once
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace lumivox::audio {

inline constexpr const char* kSystemSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

// The candidates in search order: for each name ("Lumivox.sf2", "MuseScore_General.sf2"), each
// base folder's soundfonts/<name>; then `system_soundfont`.
std::vector<std::string> soundfont_candidates(const std::vector<std::string>& base_folders,
                                              const std::string& system_soundfont);

// The first candidate that exists as any entry, or the "not found" text listing every candidate
// tried. A found path that is not valid UTF-8 gives "soundfont path not UTF-8: " + path.
cantor::engine::Result<std::string> find_soundfont(const std::vector<std::string>& base_folders,
                                                   const std::string& system_soundfont = kSystemSoundFont);

bool is_valid_utf8(const std::string& text);

}  // namespace lumivox::audio

// What the panel learns about where it runs, and the update preferences it keeps outside any host
// project (one file per user, shared by every host).
#pragma once
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumivox::plugin {

// The plug-in format's name ("VST3", "LV2", "Standalone", ...), empty for an unknown one.
std::string wrapper_name(juce::AudioProcessor::WrapperType type);

// {"wrapper":...,"host":...,"kind":"effect"} on one line.
std::string host_info_json(juce::AudioProcessor::WrapperType type);

// <user configuration folder>/Lumivox/update-prefs.json
juce::File update_prefs_file();

// The stored text, or "{}" when there is none (missing, a folder, or empty).
std::string read_update_prefs();

// Replaces the file's text (bare line feeds stored as CR LF); a failed write keeps the old file.
void write_update_prefs(const std::string& text);

}  // namespace lumivox::plugin

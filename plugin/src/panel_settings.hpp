// The panel's settings, kept by the plug-in for every instance and every opening of the editor:
// one JSON object of the panel's storage keys and their texts, in the user's configuration folder.
// The file is replaced whole (written beside it, then moved over it), so a failed write leaves
// the settings as they were; reads and writes of all instances in the process take turns.
#pragma once
#include <string>

#include <juce_core/juce_core.h>

namespace lumivox::plugin {

// <user configuration folder>/Lumivox/panel-settings.json
juce::File panel_settings_file();

// The stored object as one-line JSON text; "{}" when there is none or it does not read as an
// object. Members whose value is not a text are left out.
std::string read_panel_settings();

// Stores `value` (a text) under `key`, or removes the key when `value` is not a text, and
// rewrites the file. False for an empty key or when the file could not be written.
bool write_panel_setting(const std::string& key, const juce::var& value);

}  // namespace lumivox::plugin

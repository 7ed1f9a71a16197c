// The plug-in's project folder (Documents/Lumivox) and the file operations the panel asks for by
// project name. Names are bare ".lvx" file names; every operation stays inside the folder (no
// link is followed out of it) and a save replaces the old file only once the new one is whole.
#pragma once
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

namespace lumivox::plugin {

// Documents/Lumivox, created (with parents) on every call.
juce::File project_folder();

// The file a project name stands for, or nothing when the name is refused.
std::optional<juce::File> resolve_project_file(const std::string& name);

// A one-line JSON array of {file, savedAt, size}; "[]" when there is none.
std::string list_projects_json();
// The file's text, or "" when the name is refused or names no readable file.
std::string read_project(const std::string& name);
// Bare line feeds are stored as CR LF. False for a refused name or empty content.
bool write_project(const std::string& name, const std::string& content);
bool delete_project(const std::string& name);
// False when anything already exists under the new name.
bool rename_project(const std::string& from, const std::string& to);

// `text` with every line feed not preceded by a carriage return written as CR LF.
std::string with_crlf_line_ends(const std::string& text);

}  // namespace lumivox::plugin

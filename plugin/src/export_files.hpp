// Files the panel exports or drags out: decoded from strict base64 and written into a private
// folder of the user's (mode 0700, never a fixed name in the shared temporary folder), where
// files older than a day are cleared away; an export is then saved where its dialog points.
#pragma once
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

#include "engine/base/engine_error.hpp"

namespace lumivox::plugin {

// <runtime folder>/lumivox-exports, created private; an invalid File when it cannot be.
juce::File export_folder();

// Strict RFC 4648 base64 (groups of four, "=" only as fill); nothing for any other text.
std::optional<juce::MemoryBlock> decode_strict_base64(const std::string& text);

// Writes the decoded bytes as `name` (legal file name, "Lumivox harmony" when empty) with
// `extension` appended unless it already ends so; the written file, or why it could not be
// written (in the file commands' words: "could not write PATH: REASON").
cantor::engine::Result<juce::File> write_export_temp_file(const std::string& base64, const std::string& name,
                                                          const std::string& extension);

// Saves the written export as `chosen`, the file the save dialog gave, making its folder and any
// folder above it when missing (the dialog opens in the Music folder, which a system may not
// have); a link chosen is saved through to its file. Replaces the file whole or not at all.
cantor::engine::Status save_export_copy(const juce::File& written, const juce::File& chosen);

// Removes export files last changed more than `max_age` ago.
void prune_export_folder(const juce::File& folder, juce::RelativeTime max_age);

}  // namespace lumivox::plugin

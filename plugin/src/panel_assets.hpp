// The panel's web files: where they lie beside the plug-in, how a request path maps into that
// folder (never out of it), their MIME types, and the page shown when they are missing.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace lumivox::plugin {

struct PanelResource {
    std::vector<char> data;
    std::string mime_type;
};

// The file of the module (shared object or program) this code runs in.
juce::File plugin_module_file();

// The file Resources/`relative_path` in the module's folder or up to three folders above it (where
// each bundle format keeps its resources), or an invalid File.
juce::File find_bundle_resource(const juce::File& module_file, const juce::String& relative_path);

// Resources/ui holding an index.html in the module's folder or up to three folders above it;
// else the development folder (LUMIVOX_PANEL_ASSETS, or the source tree's plugin/ui-dist in a
// debug build); else an invalid File.
juce::File find_panel_assets_folder(const juce::File& module_file);

// Exact, case-sensitive table; application/octet-stream for anything else.
std::string mime_type_for_extension(const std::string& extension);

// The answer to a request path ("/" is the index). Paths that are absolute after the leading
// "/", hold a ".." step, or lead out of the folder through a link give nothing.
std::optional<PanelResource> panel_resource(const std::string& request_path, const juce::File& module_file);

// The page that reports missing assets.
std::string missing_assets_page(const juce::File& module_file);

}  // namespace lumivox::plugin

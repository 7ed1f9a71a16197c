/*
 * Turns a request path into the bytes and type of a panel file. The panel folder is searched for
 * anew at each request, starting from the module's own location, and the path is then resolved
 * inside it in two stages: first the text of the path is tested, then the place it really leads to
 * once links are followed. When no index can be served, a built-in page takes its place; other
 * paths without a file give nothing.
 */
#include "panel_assets.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace lumivox::plugin {
namespace {

bool exists_as_file(const juce::File& f) { return f.existsAsFile(); }

juce::File development_folder() {
    // A relative value is ignored, so the result does not depend on the host's working directory.
    // When set, the variable wins over the built-in development folder.
    if (const char* env = std::getenv("LUMIVOX_PANEL_ASSETS"); env != nullptr && env[0] == '/') return juce::File(env);
#if !defined(NDEBUG) && defined(LUMIVOX_DEV_PANEL_ASSETS)
    return juce::File(LUMIVOX_DEV_PANEL_ASSETS);
#else
    return {};
#endif
}

// "app.min.js" gives "js"; a name without a dot, or ending in one, gives an empty text.
std::string extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1);
}

// The canonical form of `path` when it names an existing file inside `root` (itself canonical).
std::optional<std::filesystem::path> inside(const std::filesystem::path& root, const std::filesystem::path& path) {
    // canonical follows every link and fails on a path that does not exist, so a missing file ends
    // here as well.
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    // With root /p/ui, /p/ui/js/a.js becomes js/a.js and is kept, while /p/key becomes ../key and
    // is refused. Comparing whole steps also keeps /p/ui2 from passing as part of /p/ui.
    auto rel = real.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return real;
}

}  // namespace

juce::File plugin_module_file() {
    Dl_info info{};
    // Asks the loader which module holds this very function, so inside a host the answer is the
    // plug-in's shared object and not the host program.
    if (dladdr(reinterpret_cast<const void*>(&plugin_module_file), &info) == 0 || info.dli_fname == nullptr) return {};
    return juce::File(info.dli_fname);
}

juce::File find_bundle_resource(const juce::File& module_file, const juce::String& relative_path) {
    juce::File dir = module_file.getParentDirectory();
    // For X/Contents/arch/m.so the first round looks in X/Contents/arch/Resources and the second
    // in X/Contents/Resources; two more rounds reach X and its parent.
    for (int i = 0; i < 4; ++i) {
        if (dir.getFullPathName().isEmpty() || !dir.isDirectory()) break;
        const juce::File candidate = dir.getChildFile("Resources").getChildFile(relative_path);
        if (exists_as_file(candidate)) return candidate;
        const juce::File parent = dir.getParentDirectory();
        // The root folder is its own parent, so the climb ends there.
        if (parent == dir) break;
        dir = parent;
    }
    return {};
}

juce::File find_panel_assets_folder(const juce::File& module_file) {
    if (const juce::File index = find_bundle_resource(module_file, "ui/index.html"); index != juce::File()) {
        return index.getParentDirectory();
    }
    const juce::File dev = development_folder();
    if (dev != juce::File() && exists_as_file(dev.getChildFile("index.html"))) return dev;
    return {};
}

std::string mime_type_for_extension(const std::string& extension) {
    static const std::pair<const char*, const char*> table[] = {
        {"html", "text/html"}, {"js", "text/javascript"},     {"css", "text/css"},   {"svg", "image/svg+xml"},
        {"json", "application/json"}, {"woff2", "font/woff2"}, {"png", "image/png"},
    };
    for (const auto& [ext, mime] : table) {
        if (extension == ext) return mime;
    }
    return "application/octet-stream";
}

std::optional<PanelResource> panel_resource(const std::string& request_path, const juce::File& module_file) {
    const std::string path = request_path == "/" ? "/index.html" : request_path;
    const juce::File folder = find_panel_assets_folder(module_file);
    if (folder != juce::File()) {
        const auto slash = path.find('/');
        // Drops just the first slash: "/js/a.js" becomes "js/a.js", while "//etc/x" becomes
        // "/etc/x" and is refused below as absolute.
        const std::string relative = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        const std::filesystem::path rel(relative);
        bool climbs = false;
        for (const auto& step : rel) climbs = climbs || step == "..";
        std::error_code ec;
        const auto root = std::filesystem::canonical(folder.getFullPathName().toStdString(), ec);
        // The test for an absolute path has to come before root / rel, since joining an absolute
        // path would replace root altogether.
        if (!relative.empty() && !rel.is_absolute() && !climbs && !ec) {
            if (auto real = inside(root, root / rel); real && std::filesystem::is_regular_file(*real, ec)) {
                PanelResource out;
                // The type comes from the resolved file's name, so a link is typed by its target.
                out.mime_type = mime_type_for_extension(extension_of(real->filename().string()));
                juce::MemoryBlock bytes;
                if (juce::File(real->string()).loadFileAsData(bytes)) {
                    const auto* begin = static_cast<const char*>(bytes.getData());
                    out.data.assign(begin, begin + bytes.getSize());
                }
                return out;
            }
        }
    }
    if (path == "/index.html") {
        const std::string page = missing_assets_page(module_file);
        return PanelResource{std::vector<char>(page.begin(), page.end()), "text/html"};
    }
    return std::nullopt;
}

std::string missing_assets_page(const juce::File& module_file) {
    std::string where;
    // The path becomes part of an HTML text, where these three characters would be read as markup.
    for (char c : module_file.getFullPathName().toStdString()) {
        if (c == '<') where += "&lt;";
        else if (c == '>') where += "&gt;";
        else if (c == '&') where += "&amp;";
        else where += c;
    }
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Lumivox</title></head>"
           "<body style=\"background:#141420;color:#eee;font-family:system-ui;padding:24px\">"
           "<h2>Lumivox panel assets are missing</h2>"
           "<p>This build is incomplete: the plugin bundle has no <code>Contents/Resources/ui</code>. "
           "Reinstalling Lumivox should fix it.</p>"
           "<p style=\"color:#a0a0b0;font-size:12px\">Looked next to: " + where +
           "<br>Developers: run <code>scripts/build.sh</code> (it builds the panel into <code>plugin/ui-dist</code>), "
           "then rebuild the plug-in.</p></body></html>";
}

}  // namespace lumivox::plugin

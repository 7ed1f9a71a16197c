// The page's files, embedded at build time as brotli data sorted by path, and the lookup that the
// shell's asset scheme and the browser bridge serve them with.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivox::desktop {

struct EmbeddedAsset {
    const char* key;  // path below the page root, with a leading "/"
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// Generated at build time.
std::span<const EmbeddedAsset> embedded_assets();
// "sha256-..." digests of the page's inline scripts.
std::vector<std::string> embedded_script_digests();

struct ServedAsset {
    std::string key;   // the key that was found
    std::string mime;  // content type
    std::string body;  // decompressed
};

// MIME type from the extension, then from the content for files without a known one.
std::string asset_mime_type(std::string_view key, std::string_view body);

// Looks `path` up (query and fragment ignored): the path, then "<path>.html", then
// "<path>/index.html", then "/index.html"; each miss is logged with the fallback taken.
std::optional<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view path);
inline std::optional<ServedAsset> lookup_asset(std::string_view path) { return lookup_asset(embedded_assets(), path); }

// The content-security policy sent with the page.
std::string content_security_policy();

}  // namespace lumivox::desktop

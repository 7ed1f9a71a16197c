/*
 * Finds the page's embedded files by request path, unpacks them with Brotli and names their type,
 * and builds the page's content security policy. lookup_asset tries several keys in turn and
 * unpacks the first one found.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "commands/log.hpp"

namespace lumivox::desktop {

namespace {
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A binary search, so the table must be sorted by key in byte order. The result points into the
// table.
const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return std::string_view(a.key) < k; });
    if (it == table.end() || std::string_view(it->key) != key) return nullptr;
    return &*it;
}

std::optional<std::string> decompress(const EmbeddedAsset& a) {
    // Brotli needs the room in advance and reports the size it wrote, which must equal the
    // recorded one exactly.
    std::string out(a.original_size, '\0');
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(a.size, a.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != a.original_size)
        return std::nullopt;
    return out;
}
}  // namespace

std::string asset_mime_type(std::string_view key, std::string_view body) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".jpg", "image/jpeg"}, {".otf", "font/otf"}, {".ttf", "font/ttf"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"}, {".sf2", "application/octet-stream"},
    };
    for (const auto& [ext, mime] : types)
        if (ends_with(key, ext)) return mime;
    // Reached only when no known ending matched; then the first bytes of the content decide.
    std::string_view head = body.substr(0, std::min<std::size_t>(body.size(), 64));
    if (head.find("<!doctype html") == 0 || head.find("<!DOCTYPE html") == 0 || head.find("<html") == 0)
        return "text/html; charset=utf-8";
    if (head.size() >= 4 && head.substr(1, 3) == "PNG") return "image/png";
    return "application/octet-stream";
}

std::optional<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    // Cuts off the query and the fragment; without either, find_first_of returns npos and the
    // whole path stays.
    path = path.substr(0, path.find_first_of("?#"));
    std::string p(path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path));
    std::string base = p;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // "/help/" is tried as "/help/", "/help.html", "/help/index.html" and last "/index.html", so
    // an unknown path gets the main page.
    const std::string candidates[] = {p, base + ".html", base + "/index.html", "/index.html"};
    for (std::size_t i = 0; i < 4; ++i) {
        const EmbeddedAsset* a = find(table, candidates[i]);
        if (!a) {
            if (i < 3 && log_enabled(LogLevel::Debug))
                log_line(LogLevel::Debug, "assets", "asset " + candidates[i] + " not found, trying " + candidates[i + 1]);
            continue;
        }
        auto body = decompress(*a);
        // An entry that does not unpack ends the search, so the main page is not served in its
        // place.
        if (!body) return std::nullopt;
        // Braces evaluate from left to right, so the type is read from the body before the body is
        // moved.
        ServedAsset out{a->key, asset_mime_type(a->key, *body), std::move(*body)};
        return out;
    }
    return std::nullopt;
}

std::string content_security_policy() {
    std::string scripts = "'self'";
    // Each digest goes in single quotes, as the policy's syntax asks, and lets the inline script
    // with that hash run without allowing others.
    for (const auto& d : embedded_script_digests()) scripts += " '" + d + "'";
    return "default-src 'self'; script-src " + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
           "media-src 'self' blob:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
           "form-action 'none'; frame-ancestors 'none'";
}

}  // namespace lumivox::desktop

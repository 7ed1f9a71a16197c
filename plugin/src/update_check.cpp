/*
 * Downloads the update manifest with libcurl under limits on size, time and protocol, and answers
 * the panel's questions about links and whether updates are on. fetch_update_manifest blocks until
 * the transfer ends; meanwhile curl calls take with the received bytes and stop_asked for
 * cancellation, both working on locals of that call. Size is checked twice, in bytes during the
 * transfer and in code points afterwards. The host and key variables are read from the environment
 * again on each call.
 */
#include "update_check.hpp"

#include <curl/curl.h>

#include <cstdlib>

#include "cantor_ffi/utf8.hpp"
#include "updates/updates_off.hpp"

namespace lumivox::plugin {
namespace {

constexpr const char* kDefaultHost = "https://downloads.tervanelabs.com";
constexpr const char* kSupportAddress = "mailto:support@tervanelabs.com";
// The page the panel's "Full release history" names.
constexpr const char* kReleaseHistory = "https://lumivox.app/releases";
// A code point takes at most four bytes: more than this many bytes can never fit the cap.
constexpr std::size_t kMaxBytes = kManifestMaxCodePoints * 4;

bool loopback_http(const std::string& url) {
    return url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://127.0.0.1/", 0) == 0;
}

struct Body {
    std::string text;
    bool too_long = false;
};

std::size_t take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    // Lets in one byte more than 65536 * 4 = 262144. Valid UTF-8 of 262145 bytes holds at least
    // 65537 code points, so the later count still refuses it.
    if (body->text.size() + n > kMaxBytes + 1) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->text.append(data, n);
    return n;
}

int stop_asked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& should_stop = *static_cast<std::function<bool()>*>(user);
    // A non-zero result makes curl abort the transfer. The function is tested first because
    // calling an empty std::function throws.
    return should_stop && should_stop() ? 1 : 0;
}

std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: "é" is C3 A9, and only C3
    // adds one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string update_host() {
    std::string host = kDefaultHost;
    // An empty variable counts as unset. Trailing slashes are then cut, as link_target adds its
    // own.
    if (const char* env = std::getenv("LUMIVOX_UPDATE_HOST"); env != nullptr && *env != '\0') host = env;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

bool updates_enabled() {
    const char* env = std::getenv("LUMIVOX_UPDATE_PUBLIC_KEY");
    // Tests only that a key is present; its content is not looked at. An empty variable does not
    // switch off a key from the build.
    return (env != nullptr && *env != '\0') || *LUMIVOX_UPDATE_PUBLIC_KEY_DEFAULT != '\0';
}

// The text goes in without JSON escaping, so it must hold no quotes, backslashes or control
// characters.
std::string update_refusal_json() { return std::string("{\"error\": \"") + kUpdatesOffText + "\"}"; }

std::string link_target(const std::string& key) {
    if (key == "support") return kSupportAddress;
    if (key == "update") return update_host() + "/Lumivox-setup.exe";
    if (key == "releases") return kReleaseHistory;
    return {};
}

std::string fetch_update_manifest(const std::string& url, std::function<bool()> should_stop) {
    if (url.rfind("https://", 0) != 0 && !loopback_http(url)) return {};
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return {};
    Body body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback_http(url) ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // Bounds the whole transfer, redirects included; the five seconds above cover connecting
    // alone.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps curl from using signals for its timeouts, which would disturb a multi-threaded host.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &take);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Without this curl never calls the progress function, and should_stop would go unasked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stop_asked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &should_stop);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || body.too_long) return {};
    // Repair comes before the count, since replacing bad bytes can change the number of code
    // points.
    std::string text = cantor::ffi::is_valid_utf8(body.text) ? body.text : cantor::ffi::repair_utf8(body.text);
    if (code_points(text) > kManifestMaxCodePoints) return {};
    return text;
}

}  // namespace lumivox::plugin

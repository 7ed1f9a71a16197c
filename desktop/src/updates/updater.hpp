// Updates: the back end fetches the signed update manifest itself over HTTPS, accepts only the
// manifest's version when it is newer than the running one, downloads the file that the manifest
// binds (name, size, SHA-256) into a private folder, and later hands only that recorded,
// re-checked file to the system's default handler.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

struct UpdateSettings {
    std::string base_url;        // https address of the download host
    std::string public_key;      // minisign public key
    std::string ca_file;         // extra certificate authority file (tests); empty: system roots
    std::string running_version;
    std::string platform = "linux-x86_64";
    std::string download_dir;    // private folder for the download
};

// Settings from the environment (LUMIVOX_UPDATE_BASE_URL, LUMIVOX_UPDATE_PUBLIC_KEY,
// LUMIVOX_UPDATE_CA_FILE) over the built-in defaults.
UpdateSettings update_settings();

// Whether this build can update itself: only with the maker's key can a manifest be trusted.
bool updates_enabled(const UpdateSettings& settings);

struct UpdateManifestEntry {
    std::string version;
    std::string notes;
    std::string file;    // plain file name
    std::uint64_t size = 0;
    std::string sha256;  // lowercase hex
};

// "2.4.0"-style: exactly three non-empty parts of ASCII digits.
bool is_update_version(const std::string& version);
// Compares two such versions numerically (leading zeros allowed): <0, 0, >0.
int compare_versions(const std::string& a, const std::string& b);

// Fetches "<base>/latest-linux.json" and its ".minisig", checks the signature and reads the
// entry of this platform.
cantor::engine::Result<UpdateManifestEntry> fetch_update_manifest(const UpdateSettings& settings);

struct DownloadedUpdate {
    std::string path;
    std::uint64_t bytes = 0;
};

using ProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// The whole download for "download_update_package": version check, manifest, download, checks.
cantor::engine::Result<DownloadedUpdate> download_update(const UpdateSettings& settings, const std::string& version,
                                                         const ProgressFn& progress);

// The verified download of this process (path and digest), for the launch.
struct VerifiedUpdate {
    std::string path;
    std::string sha256;
};
std::optional<VerifiedUpdate> verified_update();
void forget_verified_update();

// Checks that `path` is the recorded download and that its content still has the recorded digest.
cantor::engine::Status check_update_for_launch(const std::string& path);

std::string sha256_hex(const std::string& data);

// Running programs that hold the installed plug-in file mapped ({process, app, pid}); never fails.
struct PluginInUse {
    std::string process;
    std::optional<std::string> app;
    std::uint32_t pid = 0;
};
std::vector<std::string> installed_plugin_files();
std::vector<PluginInUse> find_plugin_holders(const std::vector<std::string>& plugin_files, const std::string& proc_root = "/proc");

}  // namespace lumivox::desktop

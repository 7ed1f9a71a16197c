/*
 * Finds, downloads and re-checks updates, and finds processes that have the installed plug-in
 * mapped. The manifest's signature is checked before its contents are used, and the size and
 * SHA-256 it gives then decide whether a package is accepted. A package is written under a
 * temporary name and renamed only after those checks; its path and hash go into a mutex-guarded
 * slot. check_update_for_launch compares the file on disk with that slot again, so a launch needs
 * an earlier successful download in the same process.
 */
#include "updates/updater.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/private_dir.hpp"
#include "updates/minisign.hpp"
#include "updates/updates_off.hpp"

namespace lumivox::desktop {

using cantor::engine::error_text;
using cantor::engine::ok_status;

namespace {

// A variable that is set but empty counts as not set.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Writes two lower-case digits per byte, high half first, so 0xAB gives ab. Checksums are compared
// as text, so the case must stay in step with what the manifest check accepts.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Common, restrictive transfer settings: https only (also after redirects), bounded redirects,
// connect, low-speed and total time-outs.
CURL* new_transfer(const UpdateSettings& s, const std::string& url, long total_timeout_s) {
    // A local static, so libcurl is set up once, before the first handle is made, even if two
    // threads get here together.
    static CurlGlobal global;
    CURL* c = curl_easy_init();
    if (!c) return nullptr;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // Gives up when fewer than 1024 bytes a second arrive for 60 seconds, so a stalled server does
    // not hold the transfer until the total time-out.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, total_timeout_s);
    // Turns HTTP answers of 400 and above into a curl error; without it an error page would be
    // taken for the file.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for time-outs, which does not go well with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ("Lumivox/" + s.running_version).c_str());
    if (!s.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str());
    return c;
}

struct SmallBody {
    std::string data;
    std::size_t cap;
};

// Returning less than was offered makes curl stop with a write error. That is how a body that
// would grow past the cap is cut off.
size_t collect(char* ptr, size_t size, size_t n, void* user) {
    auto* b = static_cast<SmallBody*>(user);
    if (b->data.size() + size * n > b->cap) return 0;
    b->data.append(ptr, size * n);
    return size * n;
}

cantor::engine::Result<std::string> fetch_small(const UpdateSettings& s, const std::string& url) {
    CURL* c = new_transfer(s, url, 60);
    if (!c) return error_text("the HTTP client did not start");
    // Manifest and signature are held in memory, so each may be at most 1 MiB.
    SmallBody body{{}, 1u << 20};
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // The buffer starts out empty, so its first byte tells whether curl left a detailed message;
    // if not, the general text for the code is used.
    if (rc != CURLE_OK) return error_text(*err ? err : curl_easy_strerror(rc));
    return body.data;
}

// The name is joined to both the server address and the download directory. With no slash allowed
// it stays in that directory, and with no leading dot it can be neither .. nor a temporary
// .download- file.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_' || ch == '+')) return false;
    return true;
}

// Guards verified_slot, which the download, the launch check and forget_verified_update share. The
// slot must only be touched with this mutex held.
std::mutex& verified_mutex() {
    static std::mutex m;
    return m;
}
std::optional<VerifiedUpdate>& verified_slot() {
    static std::optional<VerifiedUpdate> v;
    return v;
}

std::atomic<bool> download_running{false};

// Hash of everything readable from `fd`, or the error.
cantor::engine::Result<std::string> hash_fd(int fd) {
    // Reads in 64 KiB pieces from the descriptor's current position to the end, so a fresh
    // descriptor is needed to hash a whole file. The caller keeps ownership and closes it.
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        // A read broken off by a signal is tried again and is not an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error_text(std::strerror(errno));
        if (n == 0) break;
        crypto_hash_sha256_update(&st, buf.data(), static_cast<unsigned long long>(n));
    }
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, out);
    return hex(out, sizeof out);
}

}  // namespace

// Reads the environment anew on each call, so a change takes effect with the next command. An
// empty CA file leaves curl's usual certificates in place.
UpdateSettings update_settings() {
    UpdateSettings s;
    s.base_url = env_or("LUMIVOX_UPDATE_BASE_URL", "https://downloads.lumivox.app/desktop");
    // The maker's key is a setting of the build; without one no update is accepted.
    s.public_key = env_or("LUMIVOX_UPDATE_PUBLIC_KEY", LUMIVOX_UPDATE_PUBLIC_KEY_DEFAULT);
    s.ca_file = env_or("LUMIVOX_UPDATE_CA_FILE", "");
    s.running_version = "1.0.9";
    s.download_dir = user_cache_dir() + "/com.vorozarediz.lumivox.desktop/update";
    return s;
}

std::string sha256_hex(const std::string& data) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return hex(out, sizeof out);
}

// Accepts exactly three parts of digits split by dots. 2.4 stops after two parts, 2..0 has an
// empty part, and 2.4.0-beta fails at the dash in its third part. Length and leading zeros are not
// limited.
bool is_update_version(const std::string& version) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) return false;
        for (char ch : part)
            if (ch < '0' || ch > '9') return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 3;
}

// Expects versions that passed is_update_version. Parts are compared as digit strings, so a very
// long number cannot overflow: after leading zeros are dropped the longer one is larger, and equal
// lengths compare as text. For 1.0.9 and 1.0.10 the last parts have lengths 1 and 2, giving -1.
int compare_versions(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    for (int i = 0; i < 3; ++i) {
        std::string pa, pb;
        std::getline(sa, pa, '.');
        std::getline(sb, pb, '.');
        // A part made only of zeros finds no other digit; the min turns that into its full length,
        // so 0 and 00 both become empty and compare equal.
        pa.erase(0, std::min(pa.find_first_not_of('0'), pa.size()));
        pb.erase(0, std::min(pb.find_first_not_of('0'), pb.size()));
        if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
        if (pa != pb) return pa < pb ? -1 : 1;
    }
    return 0;
}

bool updates_enabled(const UpdateSettings& s) { return !s.public_key.empty(); }

// The checks run from the outside in: key and address before any transfer, the signature before
// parsing, and the shape of the JSON before its values are read. A returned entry has a valid
// version, a plain file name and a lower-case checksum. Whether its version is newer is left to
// the caller.
cantor::engine::Result<UpdateManifestEntry> fetch_update_manifest(const UpdateSettings& s) {
    if (!updates_enabled(s)) return error_text(kUpdatesOffText);
    if (s.base_url.rfind("https://", 0) != 0) return error_text("the update address must be an https address");
    std::string url = s.base_url + "/latest-linux.json";
    auto manifest = fetch_small(s, url);
    if (!manifest.ok()) return error_text("could not fetch the update manifest: " + manifest.error());
    auto signature = fetch_small(s, url + ".minisig");
    if (!signature.ok()) return error_text("could not fetch the update manifest's signature: " + signature.error());
    // The signature covers the manifest's exact bytes, so it is checked on the text as received,
    // not on parsed JSON.
    auto verified = verify_minisign(s.public_key, *signature, *manifest);
    if (!verified.ok()) return error_text("the update manifest is not signed by us: " + verified.error());
    // Parsing without exceptions gives a discarded value on bad input, which the is_object test
    // then catches.
    auto j = nlohmann::json::parse(*manifest, nullptr, false);
    if (!j.is_object() || !j.contains("version") || !j["version"].is_string())
        return error_text("the update manifest is malformed");
    if (!j.contains("platforms") || !j["platforms"].is_object() || !j["platforms"].contains(s.platform))
        return error_text("the update manifest has no entry for the platform " + s.platform);
    const auto& p = j["platforms"][s.platform];
    // The size has to be an unsigned whole number; a negative or fractional one makes the entry
    // malformed.
    if (!p.is_object() || !p.contains("file") || !p["file"].is_string() || !p.contains("size") ||
        !p["size"].is_number_unsigned() || !p.contains("sha256") || !p["sha256"].is_string())
        return error_text("the update manifest's entry for " + s.platform + " is malformed");
    UpdateManifestEntry e;
    e.version = j["version"];
    e.notes = j.value("notes", "");
    e.file = p["file"];
    e.size = p["size"].get<std::uint64_t>();
    e.sha256 = p["sha256"];
    if (!is_update_version(e.version)) return error_text("the update manifest names no valid version");
    if (!plain_file_name(e.file)) return error_text("the update manifest names an unsafe file name");
    // Upper-case digits are refused because the downloaded file's hash is compared as lower-case
    // text.
    if (e.sha256.size() != 64 || e.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        return error_text("the update manifest's checksum is malformed");
    return e;
}

namespace {

// Shared by the two curl callbacks during one transfer. expected comes from the signed manifest
// and limits what is written; total comes from the server's header and is used for progress
// reports alone.
struct DownloadState {
    int fd = -1;
    std::uint64_t expected = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    std::uint64_t last_progress = 0;
    crypto_hash_sha256_state hash;
    std::string write_error;
    bool too_large = false;
    const ProgressFn* progress = nullptr;
};

size_t write_download(char* ptr, size_t size, size_t n, void* user) {
    auto* d = static_cast<DownloadState*>(user);
    size_t len = size * n;
    // Checked before writing, so no byte beyond the signed size reaches the disk. The flag records
    // the reason, since curl itself will only report a write error.
    if (d->downloaded + len > d->expected) {
        d->too_large = true;
        return 0;
    }
    size_t done = 0;
    // write may take only part of the data, so it is repeated until the whole block is on disk.
    // The hash is updated after that, with the same bytes in the same order.
    while (done < len) {
        ssize_t w = write(d->fd, ptr + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            d->write_error = std::strerror(errno);
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    crypto_hash_sha256_update(&d->hash, reinterpret_cast<unsigned char*>(ptr), len);
    d->downloaded += len;
    // Reports once at least 1 MiB has arrived since the last report, so the number of events
    // follows the size of the file and not that of curl's blocks.
    if (d->downloaded - d->last_progress >= (1u << 20)) {
        d->last_progress = d->downloaded;
        if (*d->progress) (*d->progress)(d->downloaded, d->total);
    }
    return len;
}

// curl calls this once per header line. It picks out Content-Length in any letter case and returns
// the full length for each line, as anything else would end the transfer.
size_t read_header(char* buf, size_t size, size_t n, void* user) {
    auto* d = static_cast<DownloadState*>(user);
    std::string line(buf, size * n);
    std::string lower;
    for (char ch : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.rfind("content-length:", 0) == 0) {
        std::string v = line.substr(15);
        v.erase(0, v.find_first_not_of(" \t"));
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.pop_back();
        if (!v.empty() && v.front() == '+') v.erase(0, 1);
        std::uint64_t total = 0;
        bool ok = !v.empty();
        for (char ch : v) {
            // The bound is tested before multiplying, so the next digit cannot make the 64-bit
            // value wrap. A value that is not a plain number leaves total at 0.
            if (ch < '0' || ch > '9' || total > (UINT64_MAX - 9) / 10) {
                ok = false;
                break;
            }
            total = total * 10 + static_cast<std::uint64_t>(ch - '0');
        }
        d->total = ok ? total : 0;
    }
    return size * n;
}

}  // namespace

cantor::engine::Result<DownloadedUpdate> download_update(const UpdateSettings& s, const std::string& version,
                                                         const ProgressFn& progress) {
    if (!is_update_version(version)) return error_text("refusing to download for version '" + version + "'");
    bool expected = false;
    // Claims the single download slot in one step: of two callers at once, one changes false to
    // true and the other is refused. A bad version has already returned by then and does not touch
    // the flag.
    if (!download_running.compare_exchange_strong(expected, true))
        return error_text("an update download is already running");
    // Declared only after the flag was won, so its destructor frees the slot on each later return
    // and a refused caller never clears another's claim.
    struct Release {
        ~Release() { download_running = false; }
    } release;

    auto manifest = fetch_update_manifest(s);
    if (!manifest.ok()) return error_text(manifest.error());
    // The caller names the version it wants, so a manifest that changed since the check cannot
    // bring in a different one unnoticed.
    if (manifest->version != version)
        return error_text("the update manifest offers version '" + manifest->version + "', not '" + version + "'");
    if (compare_versions(version, s.running_version) <= 0)
        return error_text("version " + version + " is not newer than this version (" + s.running_version + ")");

    if (auto made = ensure_private_dir(s.download_dir); !made.ok())
        return error_text("could not create " + s.download_dir + ": " + made.error());
    // One download at a time lives here: clear what an earlier one left.
    if (DIR* d = opendir(s.download_dir.c_str())) {
        // Removes plain files and links; without AT_REMOVEDIR a subdirectory stays where it is.
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlinkat(dirfd(d), e->d_name, 0);
        closedir(d);
    }
    // The recorded file has just been deleted, so its record must go too. A manifest refused
    // further up returns before this point and leaves an earlier update usable.
    forget_verified_update();

    std::random_device rd;
    // The temporary file lies in the same directory as the final one, so the rename at the end is
    // a single step within one file system.
    std::string part = s.download_dir + "/.download-" + std::to_string(rd()) + ".part";
    std::string final_path = s.download_dir + "/" + manifest->file;
    DownloadState st;
    // O_EXCL makes the open fail if the name is already taken, and O_NOFOLLOW refuses a link in
    // its place. The file is readable and writable by its owner alone.
    st.fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (st.fd < 0) return error_text("could not write " + part + ": " + std::strerror(errno));
    st.expected = manifest->size;
    st.progress = &progress;
    crypto_hash_sha256_init(&st.hash);

    CURL* c = new_transfer(s, s.base_url + "/" + manifest->file, 1800);
    if (!c) {
        close(st.fd);
        unlink(part.c_str());
        return error_text("could not download the update: the HTTP client did not start");
    }
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_download);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
    // Lets curl refuse early when the server announces too large a body. A limit of 0 means none
    // to curl, so for a signed size of 0 the check in write_download is what holds.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(manifest->size));
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    int closed = close(st.fd);
    auto fail = [&](std::string text) -> cantor::engine::Result<DownloadedUpdate> {
        unlink(part.c_str());
        return error_text(std::move(text));
    };
    // The callbacks' own reasons come before curl's code, because a callback that stops the
    // transfer shows up there merely as a write error.
    if (!st.write_error.empty()) return fail("could not write the update to disk: " + st.write_error);
    if (st.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return fail("the update download is larger than the signed manifest says");
    if (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE)
        return fail("the download was interrupted: " + std::string(*err ? err : curl_easy_strerror(rc)));
    if (rc != CURLE_OK) return fail("could not download the update: " + std::string(*err ? err : curl_easy_strerror(rc)));
    if (closed != 0) return fail("could not write the update to disk: " + std::string(std::strerror(errno)));
    // A closing report, so the last event carries the full count even if under 1 MiB came since
    // the one before. It is sent before the size and hash checks and does not mean that the file
    // was accepted.
    if (progress) progress(st.downloaded, st.total);
    if (st.downloaded == 0) return fail("the update download was empty");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st.hash, digest);
    // write_download refuses anything longer, so a difference here can only mean that bytes are
    // missing.
    if (st.downloaded != manifest->size) return fail("the update download is shorter than the signed manifest says");
    std::string sha = hex(digest, sizeof digest);
    if (sha != manifest->sha256) return fail("the downloaded update does not match the signed manifest's checksum");
    if (rename(part.c_str(), final_path.c_str()) != 0)
        return fail("could not write the update to disk: " + std::string(std::strerror(errno)));
    {
        // Recorded only after the rename, so the slot names a file that passed its checks and
        // already has its final name.
        std::lock_guard lock(verified_mutex());
        verified_slot() = VerifiedUpdate{final_path, sha};
    }
    return DownloadedUpdate{final_path, st.downloaded};
}

std::optional<VerifiedUpdate> verified_update() {
    std::lock_guard lock(verified_mutex());
    return verified_slot();
}

void forget_verified_update() {
    std::lock_guard lock(verified_mutex());
    verified_slot().reset();
}

// Checks and hashing use one open descriptor, so they all concern the same file even if the path
// is replaced meanwhile. A missing file, a link or something that is not a regular file is
// reported first, then a path other than the recorded one, then changed contents.
cantor::engine::Status check_update_for_launch(const std::string& path) {
    auto recorded = verified_update();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        return error_text("the downloaded installer is no longer there");
    }
    if (!recorded || recorded->path != path) {
        close(fd);
        return error_text("this is not the update that was downloaded and checked");
    }
    auto sha = hash_fd(fd);
    close(fd);
    if (!sha.ok()) return error_text("the downloaded update could not be read: " + sha.error());
    if (*sha != recorded->sha256) return error_text("the downloaded update changed since it was checked");
    return ok_status();
}

// Lists the installed plug-in files, with the directory from the environment first, then the
// user's, then the system ones. Candidates that do not exist are left out.
std::vector<std::string> installed_plugin_files() {
    std::vector<std::string> dirs;
    if (const char* d = std::getenv("LUMIVOX_VST3_DIR"); d && *d) dirs.push_back(d);
    if (const char* h = std::getenv("HOME"); h && *h) dirs.push_back(std::string(h) + "/.vst3");
    dirs.push_back("/usr/local/lib/vst3");
    dirs.push_back("/usr/lib/vst3");
    std::vector<std::string> out;
    for (const auto& d : dirs) {
        std::string p = d + "/Lumivox.vst3/Contents/x86_64-linux/Lumivox.so";
        char real[PATH_MAX];
        // realpath fails for a missing file and resolves links for the others. The resolved path
        // is needed because the kernel lists mapped files that way.
        if (realpath(p.c_str(), real)) out.push_back(real);
    }
    return out;
}

// Looks through a directory laid out like /proc and returns the processes that map one of the
// files, in rising order of pid. The files must be given as resolved paths, since they are
// compared whole. An empty list returns at once without reading any process.
std::vector<PluginInUse> find_plugin_holders(const std::vector<std::string>& files, const std::string& proc_root) {
    std::vector<PluginInUse> out;
    if (files.empty()) return out;
    DIR* proc = opendir(proc_root.c_str());
    if (!proc) return out;
    const auto self = static_cast<std::uint32_t>(getpid());
    std::vector<std::uint32_t> pids;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        // Keeps only names that are entirely a number above 0; other entries in the directory are
        // not processes.
        if (end && *end == '\0' && pid > 0 && pid <= UINT32_MAX) pids.push_back(static_cast<std::uint32_t>(pid));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    for (auto pid : pids) {
        if (pid == self) continue;
        std::ifstream maps(proc_root + "/" + std::to_string(pid) + "/maps");
        // A process may have ended since the listing, or its maps may not be readable for this
        // user; it is then skipped without an error.
        if (!maps) continue;
        std::string line;
        bool holds = false;
        while (!holds && std::getline(maps, line)) {
            // The fields before the path hold no slash, so the first one starts the path. Lines
            // for unnamed memory have none and are passed over.
            auto slash = line.find('/');
            if (slash == std::string::npos) continue;
            std::string mapped = line.substr(slash);
            for (const auto& f : files)
                if (mapped == f) holds = true;
        }
        if (!holds) continue;
        std::ifstream comm(proc_root + "/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
        // An empty name also covers a process that ended after its maps were read. The one name
        // found fills both text fields of the result.
        if (name.empty()) continue;
        out.push_back({name, name, pid});
    }
    return out;
}

}  // namespace lumivox::desktop

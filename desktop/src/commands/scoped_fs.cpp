#include "commands/scoped_fs.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/text_util.hpp"

namespace lumivox::desktop {

using cantor::engine::error_text;
using cantor::engine::ok_status;

namespace {
std::string os_error() { return std::strerror(errno); }

// The canonical form of the nearest folder above `path` that exists ("/" at the latest).
std::string nearest_existing_folder(std::string path) {
    char real[PATH_MAX];
    while (path.size() > 1) {
        auto slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        if (realpath(path.c_str(), real)) return real;
    }
    return "/";
}
}  // namespace

namespace {
// A leftover is removed only when nothing was written to it for this long, so that a file a save
// has only just created (and not yet locked) is never taken for one.
constexpr long kStaleAfterSeconds = 5;
// A page that never renames its copies holds no more than this many open at once.
constexpr std::size_t kMaxHeldSaves = 64;

bool take(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool take_digits(std::string_view& s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n > 0;
}

// ".lv-save-<digits>-<digits>.tmp", the end of a page's save copy's name.
bool take_save_copy_tail(std::string_view& s) {
    return take(s, ".lv-save-") && take_digits(s) && take(s, "-") && take_digits(s) && take(s, ".tmp");
}

// Whether `name` is a page's save copy of some file.
bool is_page_save_copy(std::string_view name) {
    auto at = name.rfind(".lv-save-");
    if (at == std::string_view::npos) return false;
    name.remove_prefix(at);
    return take_save_copy_tail(name) && name.empty();
}

// The bytes the page lets a save copy's name hold: where "<name><tail>" would be longer, the page
// keeps only the first whole pieces of the name (its code points, and the bytes that are not
// UTF-8 text one by one, as it is given them) that leave room for the tail.
constexpr std::size_t kCopyNameBytes = 255;

// Whether the page's save copy `copy` is one of the file named `base`: its name before the tail
// is `base`, or the start of it that the page's cut keeps (the longest that fits).
bool is_page_save_copy_of(std::string_view copy, std::string_view base) {
    const std::string_view head = copy.substr(0, copy.rfind(".lv-save-"));
    if (head == base) return true;
    if (head.empty() || head.size() >= base.size() || base.substr(0, head.size()) != head) return false;
    std::size_t at = 0;
    for (std::size_t piece : name_pieces(base)) {
        if (at == head.size()) return copy.size() <= kCopyNameBytes && copy.size() + piece > kCopyNameBytes;
        at += piece;
    }
    return false;  // a cut inside a piece
}

// The bytes written aside go under a name of their own in the target's folder, of one length
// whatever the target's name, so that a target name the system takes never fails for its copy.
constexpr std::string_view kPartialPrefix = ".lvx-tmp-";
constexpr std::size_t kPartialDigits = 16;

std::string partial_name() { return std::string(kPartialPrefix) + random_hex_token(kPartialDigits / 2); }

bool is_partial_write(std::string_view name) {
    if (!take(name, kPartialPrefix) || name.size() != kPartialDigits) return false;
    return name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Whether `name` is a temporary file of a save of the file named `base`: a page's save copy, or
// any write of this layer cut short in that folder (also one named as earlier versions did,
// after the file it was for).
bool is_save_leftover(std::string_view name, std::string_view base) {
    if (is_partial_write(name)) return true;
    if (is_page_save_copy(name)) return is_page_save_copy_of(name, base);
    if (!take(name, base)) return false;
    // Earlier versions wrote aside under the name of what they wrote, a page's copy among them.
    std::string_view copy_tail = name;
    if (take_save_copy_tail(copy_tail)) name = copy_tail;
    return take(name, kPartialPrefix) && take_digits(name) && name.empty();
}

// The page's save copies this process wrote and the page has not renamed or removed yet: their
// files stay open and locked until it does, or until the process ends.
struct HeldSaves {
    std::mutex mutex;
    std::map<std::string, int> fds;
};

HeldSaves& held_saves() {
    static HeldSaves held;
    return held;
}

void release_save(const std::string& path) {
    auto& held = held_saves();
    std::lock_guard lock(held.mutex);
    auto it = held.fds.find(path);
    if (it == held.fds.end()) return;
    close(it->second);
    held.fds.erase(it);
}

void hold_save(const std::string& path, int fd) {
    release_save(path);
    auto& held = held_saves();
    std::lock_guard lock(held.mutex);
    if (held.fds.size() >= kMaxHeldSaves) {
        close(held.fds.begin()->second);
        held.fds.erase(held.fds.begin());
    }
    held.fds.emplace(path, fd);
}
}  // namespace

ScopedFs::ScopedFs(std::string root) {
    char real[PATH_MAX];
    root_ = realpath(root.c_str(), real) ? real : root;
}

cantor::engine::Result<std::string> ScopedFs::resolve(const std::string& path) const {
    if (path.empty() || path.front() != '/') return error_text("the path must be absolute: " + path);
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    std::string name = p.substr(slash + 1);
    auto outside = [&path] { return error_text("the path is outside the allowed folders: " + path); };
    if (name == "." || name == "..") return outside();
    // Whatever is missing is judged by the nearest folder that exists, so that the answer for a
    // path outside never tells which folders or links exist there.
    char real[PATH_MAX];
    if (!realpath(parent.c_str(), real)) {
        std::string why = os_error();
        if (!within(nearest_existing_folder(parent))) return outside();
        return error_text("the folder of " + path + " cannot be found: " + why);
    }
    std::string folder = real;
    std::string canonical = folder + (folder == "/" ? "" : "/") + name;
    // A last part that is a link is judged by where it leads.
    struct stat st {};
    if (!name.empty() && lstat(canonical.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!realpath(canonical.c_str(), real)) {
            char target[PATH_MAX];
            ssize_t n = readlink(canonical.c_str(), target, sizeof target - 1);
            std::string to = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "/";
            if (to.front() != '/') to = folder + "/" + to;
            if (!within(nearest_existing_folder(to))) return outside();
            return error_text("the link " + path + " leads nowhere");
        }
        canonical = real;
    }
    if (name.empty()) canonical = folder;
    if (!within(canonical)) return outside();
    return canonical;
}

cantor::engine::Result<std::string> ScopedFs::resolve_entry(const std::string& path) const {
    auto target = resolve(path);
    if (!target.ok()) return target;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    char real[PATH_MAX];
    if (slash == std::string::npos || !realpath(slash == 0 ? "/" : p.substr(0, slash).c_str(), real)) return target;
    const std::string folder = real;
    const std::string entry = folder + (folder == "/" ? "" : "/") + p.substr(slash + 1);
    if (!within(entry)) return error_text("the path is outside the allowed folders: " + path);
    return entry;
}

bool ScopedFs::within(const std::string& canonical) const {
    return canonical == root_ || canonical.rfind(root_ + "/", 0) == 0;
}

bool ScopedFs::contains(const std::string& path) const {
    if (path.empty() || path.front() != '/') return false;
    for (std::size_t start = 1, end = 0; start <= path.size(); start = end + 1) {
        end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return false;
    }
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) return within(real);
    return within(nearest_existing_folder(path));
}

namespace {
// Reads the regular file at the canonical `path` without following a final link.
cantor::engine::Result<std::vector<std::uint8_t>> read_canonical(const std::string& path, const std::string& shown) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error_text("could not read " + shown + ": " + os_error());
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxScopedReadBytes) {
        close(fd);
        return error_text("could not read " + shown + ": not a regular file of a readable size");
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    data.resize(done);
    return data;
}
}  // namespace

cantor::engine::Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, const std::string& shown) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return error_text("could not read " + shown + ": " + os_error());
    return read_canonical(real, shown);
}

cantor::engine::Result<std::vector<std::uint8_t>> ScopedFs::read_file(const std::string& path) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    return read_canonical(*p, path);
}

namespace {
// Puts the written copy `from` in place as `to` when no file has that name: the rename that never
// replaces, else (a file system without it) a second link to the copy, which fails alike. Sets
// errno to EEXIST when the name is taken.
bool place_new(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}
}  // namespace

cantor::engine::Status ScopedFs::write_file(const std::string& path, const std::vector<std::uint8_t>& data, bool replace) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    struct stat st {};
    const bool there = lstat(p->c_str(), &st) == 0;
    if (there && !replace) return error_text("could not write " + path + ": " + std::strerror(EEXIST));
    if (there && !S_ISREG(st.st_mode)) return error_text("could not write " + path + ": not a regular file");
    // Written beside the target and renamed over it, so a failed write leaves the old file whole.
    const std::string tmp = p->substr(0, p->rfind('/') + 1) + partial_name();
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return error_text("could not write " + path + ": " + os_error());
    // A new file: the lock is free, and tells a clean-up that this write is running.
    flock(fd, LOCK_EX | LOCK_NB);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string err = os_error();
            close(fd);
            unlink(tmp.c_str());
            return error_text("could not write " + path + ": " + err);
        }
        done += static_cast<std::size_t>(n);
    }
    // A page's save copy stays locked until the page renames it onto the file it saves.
    const bool hold = is_page_save_copy(p->substr(p->rfind('/') + 1));
    std::string err;
    if (fsync(fd) != 0) err = os_error();
    if ((!hold || !err.empty()) && close(fd) != 0 && err.empty()) err = os_error();
    if (err.empty() && !(replace ? ::rename(tmp.c_str(), p->c_str()) == 0 : place_new(tmp, *p))) {
        err = os_error();
        if (hold) close(fd);
    }
    if (!err.empty()) {
        unlink(tmp.c_str());
        return error_text("could not write " + path + ": " + err);
    }
    if (hold) hold_save(*p, fd);
    return ok_status();
}

cantor::engine::Status ScopedFs::make_dir(const std::string& path, bool recursive) const {
    std::string made_on_the_way;
    if (recursive) {
        // Folders made on the way could turn a "." or ".." after them into a way out, so such a
        // path is refused before anything is made.
        for (std::size_t start = 1, end = 0; start <= path.size(); start = end + 1) {
            end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(start, end - start);
            if (part == "." || part == "..") return error_text("the path is outside the allowed folders: " + path);
        }
        std::string prefix;
        std::size_t pos = 1;
        while ((pos = path.find('/', pos)) != std::string::npos) {
            prefix = path.substr(0, pos++);
            // The first folder that could not be made is why the ones below it cannot be found.
            if (resolve(prefix).ok() && mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST && made_on_the_way.empty())
                made_on_the_way = "could not create " + prefix + ": " + os_error();
        }
    }
    auto p = resolve(path);
    if (!p.ok()) return error_text(made_on_the_way.empty() || !contains(path) ? p.error() : made_on_the_way);
    if (mkdir(p->c_str(), 0755) != 0 && !(recursive && errno == EEXIST))
        return error_text("could not create " + path + ": " + os_error());
    return ok_status();
}

cantor::engine::Status ScopedFs::remove(const std::string& path) const {
    auto p = resolve_entry(path);
    if (!p.ok()) return error_text(p.error());
    if (*p == root_) return error_text("the path is outside the allowed folders: " + path);
    struct stat st {};
    if (lstat(p->c_str(), &st) != 0) return error_text("could not remove " + path + ": " + os_error());
    release_save(*p);
    int rc = S_ISDIR(st.st_mode) ? rmdir(p->c_str()) : unlink(p->c_str());
    if (rc != 0) return error_text("could not remove " + path + ": " + os_error());
    return ok_status();
}

cantor::engine::Status ScopedFs::rename(const std::string& from, const std::string& to) const {
    auto a = resolve_entry(from);
    if (!a.ok()) return error_text(a.error());
    auto b = resolve(to);
    if (!b.ok()) return error_text(b.error());
    if (::rename(a->c_str(), b->c_str()) != 0) return error_text("could not rename " + from + ": " + os_error());
    release_save(*a);
    return ok_status();
}

int ScopedFs::remove_stale_saves(const std::string& path) const {
    auto p = resolve(path);
    if (!p.ok()) return 0;
    auto slash = p->rfind('/');
    const std::string folder = slash == 0 ? "/" : p->substr(0, slash);
    const std::string base = p->substr(slash + 1);
    if (base.empty()) return 0;
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (is_save_leftover(e->d_name, base)) found.emplace_back(e->d_name);
        closedir(dir);
    }
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    for (const auto& name : found) {
        const std::string full = folder + (folder == "/" ? "" : "/") + name;
        int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                     now.tv_sec - st.st_mtim.tv_sec >= kStaleAfterSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Removed only while the name still holds the file that was judged.
        struct stat again {};
        if (stale && lstat(full.c_str(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino &&
            unlink(full.c_str()) == 0)
            ++removed;
        close(fd);
    }
    return removed;
}

cantor::engine::Result<bool> ScopedFs::exists(const std::string& path) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    struct stat st {};
    return lstat(p->c_str(), &st) == 0;
}

cantor::engine::Result<std::vector<std::string>> ScopedFs::names_in(const std::string& path) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    int fd = open(p->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        std::string err = os_error();
        if (fd >= 0) close(fd);
        return error_text("could not read " + path + ": " + err);
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace lumivox::desktop

#include "commands/scoped_fs.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox::desktop {

using cantor::engine::error_text;
using cantor::engine::ok_status;

namespace {
std::string os_error() { return std::strerror(errno); }
constexpr std::uint64_t kMaxReadBytes = 512ull * 1024 * 1024;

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

bool ScopedFs::within(const std::string& canonical) const {
    return canonical == root_ || canonical.rfind(root_ + "/", 0) == 0;
}

namespace {
// Reads the regular file at the canonical `path` without following a final link.
cantor::engine::Result<std::vector<std::uint8_t>> read_canonical(const std::string& path, const std::string& shown) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error_text("could not read " + shown + ": " + os_error());
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) {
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

cantor::engine::Status ScopedFs::write_file(const std::string& path, const std::vector<std::uint8_t>& data) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    struct stat st {};
    if (lstat(p->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return error_text("could not write " + path + ": not a regular file");
    // Written beside the target and renamed over it, so a failed write leaves the old file whole.
    std::random_device rd;
    std::string tmp = *p + ".lvx-tmp-" + std::to_string(rd());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return error_text("could not write " + path + ": " + os_error());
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
    if (fsync(fd) != 0 || close(fd) != 0 || ::rename(tmp.c_str(), p->c_str()) != 0) {
        std::string err = os_error();
        unlink(tmp.c_str());
        return error_text("could not write " + path + ": " + err);
    }
    return ok_status();
}

cantor::engine::Status ScopedFs::make_dir(const std::string& path, bool recursive) const {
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
            if (resolve(prefix).ok()) mkdir(prefix.c_str(), 0755);
        }
    }
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    if (mkdir(p->c_str(), 0755) != 0 && !(recursive && errno == EEXIST))
        return error_text("could not create " + path + ": " + os_error());
    return ok_status();
}

cantor::engine::Status ScopedFs::remove(const std::string& path) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    if (*p == root_) return error_text("the path is outside the allowed folders: " + path);
    struct stat st {};
    if (lstat(p->c_str(), &st) != 0) return error_text("could not remove " + path + ": " + os_error());
    int rc = S_ISDIR(st.st_mode) ? rmdir(p->c_str()) : unlink(p->c_str());
    if (rc != 0) return error_text("could not remove " + path + ": " + os_error());
    return ok_status();
}

cantor::engine::Status ScopedFs::rename(const std::string& from, const std::string& to) const {
    auto a = resolve(from);
    if (!a.ok()) return error_text(a.error());
    auto b = resolve(to);
    if (!b.ok()) return error_text(b.error());
    if (::rename(a->c_str(), b->c_str()) != 0) return error_text("could not rename " + from + ": " + os_error());
    return ok_status();
}

cantor::engine::Result<bool> ScopedFs::exists(const std::string& path) const {
    auto p = resolve(path);
    if (!p.ok()) return error_text(p.error());
    struct stat st {};
    return lstat(p->c_str(), &st) == 0;
}

}  // namespace lumivox::desktop

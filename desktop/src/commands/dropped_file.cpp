/*
 * Reads a dropped file into memory and turns each refusal into a message for the caller. The entry
 * point first judges the path's extension and the caller's drop flag without touching the disk.
 * Only then does the helper open the path, and its type and size checks use the open descriptor,
 * so the file examined is the file that is read. No state is kept between calls.
 */
#include "commands/dropped_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/scoped_fs.hpp"
#include "commands/text_util.hpp"

namespace lumivox::desktop {

using cantor::engine::error_text;

namespace {

std::string mib_text(std::uint64_t bytes) {
    char mib[64];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(bytes) / 1024.0 / 1024.0);
    return mib;
}

// Opens the dropped path without following a link and reads the regular file there, at most
// `max_bytes`; `too_large` words the refusal for a file of the given size.
cantor::engine::Result<DroppedFile> read_dropped(const std::string& path, std::uint64_t max_bytes,
                                                 const std::function<std::string(std::uint64_t)>& too_large,
                                                 const char* fallback_name) {
    // O_NOFOLLOW makes a symbolic link in the last path component fail with ELOOP, reported like
    // any other non-file. O_NONBLOCK keeps a FIFO without a writer from hanging the open before
    // the type check can refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return error_text("Dropped path is not a file.");
        return error_text(std::string("Failed to read dropped file metadata: ") + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Copied before close, which may overwrite errno.
        std::string err = std::strerror(errno);
        close(fd);
        return error_text("Failed to read dropped file metadata: " + err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return error_text("Dropped path is not a file.");
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes) {
        close(fd);
        return error_text(too_large(size));
    }
    DroppedFile out;
    out.data.resize(size);
    std::size_t done = 0;
    // The loop ends on a read of 0 bytes, so the buffer must always have room: a zero-length read
    // would also return 0 and pass for end of file. An empty file therefore still grows to 4096
    // bytes first, and a file of exactly 20971520 bytes gets one more block to prove that nothing
    // follows.
    for (;;) {
        if (done == out.data.size()) {
            // The file may have grown since fstat; never read past the limit.
            if (out.data.size() > max_bytes) break;
            out.data.resize(out.data.size() + 4096);
        }
        ssize_t n = read(fd, out.data.data() + done, out.data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string err = std::strerror(errno);
            close(fd);
            return error_text("Failed to read dropped file: " + err);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (done > max_bytes) return error_text(too_large(done));
    out.data.resize(done);
    std::string name(path_file_name(path));
    // File names on disk need not be UTF-8; the contents are still returned, under the fallback
    // name.
    out.file_name = name.empty() || !is_valid_utf8(name) ? fallback_name : name;
    return out;
}

}  // namespace

cantor::engine::Result<DroppedFile> read_dropped_import_file(const std::string& path, bool was_dropped) {
    bool has = false;
    std::string_view ext = path_extension(path, &has);
    // Checked before the next refusal quotes the extension in its text.
    if (!has || !is_valid_utf8(ext)) return error_text("Dropped file has no extension. Please drop a .mid or .midi file.");
    std::string kind = ascii_lower(ext);
    if (kind != "mid" && kind != "midi" && kind != "json")
        return error_text("Invalid dropped file type (." + kind + "). Please drop a .mid or .midi file.");
    if (!was_dropped) return error_text("Only files dropped on the window can be imported this way.");
    return read_dropped(
        path, kMaxDroppedFileBytes,
        [](std::uint64_t size) { return "Dropped file is too large (" + mib_text(size) + "MB). Maximum size is 20MB."; },
        "Dropped MIDI.mid");
}

}  // namespace lumivox::desktop

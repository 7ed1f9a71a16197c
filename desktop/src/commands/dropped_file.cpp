#include "commands/dropped_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/text_util.hpp"

namespace lumivox::desktop {

using cantor::engine::error_text;

cantor::engine::Result<DroppedFile> read_dropped_import_file(const std::string& path, bool was_dropped) {
    bool has = false;
    std::string_view ext = path_extension(path, &has);
    if (!has || !is_valid_utf8(ext)) return error_text("Dropped file has no extension. Please drop a .mid or .midi file.");
    std::string kind = ascii_lower(ext);
    if (kind != "mid" && kind != "midi" && kind != "json")
        return error_text("Invalid dropped file type (." + kind + "). Please drop a .mid or .midi file.");
    if (!was_dropped) return error_text("Only files dropped on the window can be imported this way.");

    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return error_text("Dropped path is not a file.");
        return error_text(std::string("Failed to read dropped file metadata: ") + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::string err = std::strerror(errno);
        close(fd);
        return error_text("Failed to read dropped file metadata: " + err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return error_text("Dropped path is not a file.");
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxDroppedFileBytes) {
        close(fd);
        char mib[64];
        std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(size) / 1024.0 / 1024.0);
        return error_text(std::string("Dropped file is too large (") + mib + "MB). Maximum size is 20MB.");
    }
    DroppedFile out;
    out.data.resize(size);
    std::size_t done = 0;
    for (;;) {
        if (done == out.data.size()) {
            // The file may have grown since fstat; never read past the limit.
            if (out.data.size() > kMaxDroppedFileBytes) break;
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
    if (done > kMaxDroppedFileBytes)
        return error_text("Dropped file is too large (grew while it was read). Maximum size is 20MB.");
    out.data.resize(done);
    std::string name(path_file_name(path));
    out.file_name = name.empty() || !is_valid_utf8(name) ? "Dropped MIDI.mid" : name;
    return out;
}

}  // namespace lumivox::desktop

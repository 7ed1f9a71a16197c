/*
 * Turns MIDI bytes into a named file in a private folder and starts a native drag of it. Preparing
 * a file makes sure of the folder, clears out old exports, writes under a temporary name and
 * renames, so the final name never shows a half-written file. The resolved path then goes to the
 * drag step, which passes the work to the main thread and blocks the calling thread until the
 * outcome is known.
 */
#include "commands/midi_drag_export.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/private_dir.hpp"
#include "commands/text_util.hpp"

namespace lumivox::desktop {

using cantor::engine::error_text;

std::string drag_export_dir() { return user_runtime_dir() + "/lumivox-drag-export"; }

// The result holds no slash or dot from the caller, so it cannot leave the export folder. For
// example, " My Song (1).mid " is trimmed and stripped to "My Song (1)", becomes "My-Song-1-",
// loses the last dash and ends as "My-Song-1.mid". Each byte of a non-ASCII letter counts as a
// character to replace, so a name made only of such letters gets the default.
std::string drag_export_file_name(const std::string& requested) {
    std::string s(trim_ascii_space(requested));
    auto strip = [&](const std::string& suffix) {
        while (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
            s.resize(s.size() - suffix.size());
    };
    strip(".mid");
    strip(".midi");
    std::string base;
    bool in_run = false;
    for (unsigned char c : s) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep) {
            base += static_cast<char>(c);
            in_run = false;
        } else if (!in_run) {
            base += '-';
            in_run = true;
        }
    }
    while (!base.empty() && base.front() == '-') base.erase(base.begin());
    while (!base.empty() && base.back() == '-') base.pop_back();
    if (base.empty()) base = "Lumivox-Arrangement";
    return base + ".mid";
}

// Best effort: a folder that cannot be opened or a file that cannot be removed is passed over
// silently, so cleaning never stops an export.
void remove_stale_drag_exports(const std::string& dir, std::int64_t now_seconds) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        bool has = false;
        std::string_view ext = path_extension(e->d_name, &has);
        if (!has || (ext != "mid" && ext != "midi")) continue;
        struct stat st {};
        // Looked up relative to the open folder and without following links, so a symbolic link is
        // not a regular file here and stays.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A time stamp in the future, as after a clock change, counts as fresh. Below, an age of
        // exactly 86400 seconds is still kept; 86401 is removed.
        if (st.st_mtime > now_seconds) continue;
        if (now_seconds - st.st_mtime > 86400) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

cantor::engine::Result<std::string> prepare_drag_export_file(const std::string& dir, const std::string& file_name,
                                                             const std::vector<std::uint8_t>& bytes) {
    if (auto made = ensure_private_dir(dir); !made.ok())
        return error_text("Failed to create drag export temp dir: " + made.error());
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    remove_stale_drag_exports(dir, now);
    if (bytes.size() > kMaxDragExportBytes)
        return error_text("Failed to write drag export MIDI file: the export is larger than 20 MiB");

    std::string final_path = dir + "/" + drag_export_file_name(file_name);
    std::random_device rd;
    // In the same folder as the final name, because rename cannot cross file systems. O_EXCL makes
    // a name clash fail instead of writing into an existing file.
    std::string tmp_path = dir + "/.export-" + std::to_string(rd()) + std::to_string(rd()) + ".tmp";
    int fd = open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return error_text(std::string("Failed to write drag export MIDI file: ") + std::strerror(errno));
    std::size_t done = 0;
    // write may take only part of the bytes, so each pass goes on from `done`.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string err = std::strerror(errno);
            close(fd);
            unlink(tmp_path.c_str());
            return error_text("Failed to write drag export MIDI file: " + err);
        }
        done += static_cast<std::size_t>(n);
    }
    // close is checked too, since some file systems report a failed write only there; in that case
    // the rename is skipped. A successful rename replaces an earlier export of the same name.
    if (close(fd) != 0 || rename(tmp_path.c_str(), final_path.c_str()) != 0) {
        std::string err = std::strerror(errno);
        unlink(tmp_path.c_str());
        return error_text("Failed to write drag export MIDI file: " + err);
    }
    char resolved[PATH_MAX];
    // Has to follow the rename, as realpath fails for a path that does not exist.
    if (!realpath(final_path.c_str(), resolved))
        return error_text(std::string("Failed to resolve drag export MIDI path: ") + std::strerror(errno));
    return std::string(resolved);
}

// Must not be called on the main thread if the shell queues the work there, since the wait below
// would then block the thread that has to do it.
cantor::engine::Status run_native_midi_drag(Shell& shell, const WindowRef& window, const std::string& path) {
    auto result = std::make_shared<std::promise<cantor::engine::Status>>();
    auto future = result->get_future();
    // The window and path are captured by value, the shell by reference, so the shell has to
    // outlive the scheduled work.
    auto scheduled = shell.run_on_main([&shell, window, path, result] {
        auto dragged = shell.start_file_drag(window, path);
        if (dragged.ok()) result->set_value(cantor::engine::ok_status());
        else result->set_value(error_text("Failed to start fallback native MIDI drag: " + dragged.error()));
    });
    // Returns before the wait, because work that was not scheduled would never set the result.
    if (!scheduled.ok()) return error_text("Failed to schedule native MIDI drag: " + scheduled.error());
    try {
        return future.get();
    } catch (const std::future_error& e) {
        return error_text(std::string("Failed to receive native MIDI drag result: ") + e.what());
    }
}

}  // namespace lumivox::desktop

/*
 * Picks project files out of a command line and queues them under the mutex of OpenedFiles until
 * they are drained. The event carries no paths, so its receiver has to take the queue itself.
 */
#include "commands/opened_files.hpp"

#include "commands/text_util.hpp"

namespace lumivox::desktop {

std::vector<std::string> opened_file_paths_from_args(const std::vector<std::string>& args,
                                                     const std::string& working_folder) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = trim_ascii_space(args[i]);
        // A lone quote is both front and back; the size test keeps it from counting as a pair.
        if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
        bool has = false;
        std::string_view ext = path_extension(arg, &has);
        if (!has || ext.size() != 3) continue;
        std::string lower = ascii_lower(ext);
        if (lower != "lvx" && lower != "cwz") continue;
        std::string path(arg);
        if (path.empty() || path.front() != '/') {
            // "b.lvx" with folder "/home/a" gives "/home/a/b.lvx"; without a folder it stays
            // relative.
            if (!working_folder.empty())
                path = working_folder + (working_folder.back() == '/' ? "" : "/") + path;
        }
        out.push_back(name_as_text(path));
    }
    return out;
}

void remember_opened_files(AppHandle& app, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (auto files = app.state().find<OpenedFiles>()) {
        std::lock_guard lock(files->mutex);
        if (!files->poisoned) files->paths.insert(files->paths.end(), paths.begin(), paths.end());
    }
    // Emitted once the lock is released, so a listener that drains the queue at once does not wait
    // on it.
    app.emit("lvx:opened-files", nullptr);
}

std::vector<std::string> take_opened_files(OpenedFiles& files) {
    std::lock_guard lock(files.mutex);
    if (files.poisoned) return {};
    return std::exchange(files.paths, {});
}

}  // namespace lumivox::desktop

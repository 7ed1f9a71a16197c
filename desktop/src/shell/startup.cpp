// Start-up pieces that need no window, kept apart so they are tested without one.
#include <cstdio>

#include "commands/opened_files.hpp"
#include "shell/desktop_app.hpp"

namespace lumivox::desktop {

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& working_folder) {
    remember_opened_files(app, opened_file_paths_from_args(args, working_folder));
    if (app.shell().has_main_window()) app.shell().present_main_window();
}

void forward_menu_event(AppHandle& app, const std::string& id) {
    if (id.size() < 4 || id.compare(0, 4, "lvx:") != 0) return;
    if (!app.emit("lvx:desktop-menu-command", Json(id)))
        std::fprintf(stderr, "Failed to emit desktop menu command '%s': %s\n", id.c_str(), "the shell could not emit");
}

}  // namespace lumivox::desktop

// What the command layer needs of the desktop shell. The GTK shell and the browser bridge each
// carry one; tests use a double, so no command needs a window to be exercised.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/engine_error.hpp"

namespace lumivox::desktop {

// The web view a command came from. An empty label: the web view does not belong to a window.
struct WindowRef {
    std::string label;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Emits a named event with a JSON payload (text) to every web view. False when it failed.
    virtual bool emit(const std::string& event, const std::string& payload_json) = 0;

    // Schedules `job` on the window system's main thread. On failure gives the shell's text.
    virtual cantor::engine::Status run_on_main(std::function<void()> job) = 0;

    // Whether the window "main" exists.
    virtual bool has_main_window() = 0;
    // Asks the main window to leave the minimised state, then to take the keyboard focus.
    virtual void present_main_window() = 0;
    // Shows `title` as the title of the calling window.
    virtual cantor::engine::Status set_window_title(const WindowRef& window, const std::string& title) = 0;

    // Drags one file out of `window`; runs on the main thread only and returns when the drag ends.
    virtual cantor::engine::Status start_file_drag(const WindowRef& window, const std::string& path) = 0;

    // Whether `path` was delivered by a real file drop on the window (only such paths may be read
    // by "read_dropped_import_file").
    virtual bool was_dropped(const std::string& path) = 0;

    // Opens an address or a file with the program the system associates with it.
    virtual cantor::engine::Status open_with_default_handler(const std::string& uri) = 0;
};

}  // namespace lumivox::desktop

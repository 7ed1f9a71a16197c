// What the command layer needs of the desktop shell. The GTK shell and the browser bridge each
// carry one; tests use a double, so no command needs a window to be exercised.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

// A question, confirmation or message box.
struct MessageDialog {
    std::string title;
    std::string message;
    std::string kind = "info";  // "info", "warning" or "error"
    std::string ok_label;       // empty: the shell's own
    std::string cancel_label;   // empty: a message box with one button
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

struct FileDialog {
    std::string title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    bool directory = false;
    bool multiple = false;
};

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

    // Whether a real drop on the window delivered the file at `path` (its own bytes; only such
    // files may be read by "read_dropped_import_file"). The page was given the path as
    // name_as_text writes it.
    virtual bool was_dropped(const std::string& path) = 0;

    // Opens an address or a file with the program the system associates with it.
    virtual cantor::engine::Status open_with_default_handler(const std::string& uri) = 0;

    // Dialogs, called off the main thread; they wait for the user. True for the first button.
    virtual cantor::engine::Result<bool> message_dialog(const MessageDialog&) {
        return cantor::engine::error_text("dialogs need the desktop window");
    }
    // Chosen paths, or nullopt when cancelled.
    virtual cantor::engine::Result<std::optional<std::vector<std::string>>> open_dialog(const FileDialog&) {
        return cantor::engine::error_text("dialogs need the desktop window");
    }
    virtual cantor::engine::Result<std::optional<std::string>> save_dialog(const FileDialog&) {
        return cantor::engine::error_text("dialogs need the desktop window");
    }

    // The main window: close it (a held close asks the page first, unless forced), the frame's
    // theme ("light", "dark", or nullopt to follow the system), the page's zoom (1.0 is 100 %).
    virtual cantor::engine::Status close_main_window(bool force) {
        (void)force;
        return cantor::engine::error_text("there is no window to close");
    }
    // While held, the user's close request is sent to the page as "lvx:close-requested".
    virtual void hold_close(bool hold) { (void)hold; }
    virtual cantor::engine::Status set_theme(const std::optional<std::string>& theme) {
        (void)theme;
        return cantor::engine::ok_status();
    }
    virtual cantor::engine::Status set_zoom(double factor) {
        (void)factor;
        return cantor::engine::ok_status();
    }
    // Ends the application with `code` (after the current call is answered).
    virtual void exit_process(int code) = 0;
};

}  // namespace lumivox::desktop

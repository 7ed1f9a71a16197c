// Desktop start-up: the single-instance guard first, then the services, the managed state, the
// set-up hook, the menu-event listener and the command handler; the application context is built
// on its own thread with an 8 MiB stack (exit code 101 when that fails); then window "main" and
// the event loop.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.hpp"

namespace lumivox::desktop {

inline constexpr int kContextFailureExitCode = 101;

// Assembles and runs the application; gives the process exit code when the loop ends.
int run_app(int argc, char** argv);

// A later launch handed over its arguments (program path first) and working folder.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& working_folder);

// A native menu choice: ids beginning with "lvx:" (exact case) go to the page as
// "lvx:desktop-menu-command" with the id as payload; others are ignored.
void forward_menu_event(AppHandle& app, const std::string& id);

}  // namespace lumivox::desktop

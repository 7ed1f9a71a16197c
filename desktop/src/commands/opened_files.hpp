// Project files opened from outside (the program's own command line, later launches) wait in
// OpenedFiles until the user interface drains them with "take_opened_files".
#pragma once
#include <string>
#include <vector>

#include "commands/command_table.hpp"

namespace lumivox::desktop {

// The project-file paths among `args` (the program path first, skipped): trimmed, one pair of
// enclosing double quotes removed, extension "lvx" or "cwz" in any letter case, relative paths
// joined to `working_folder`, as the page names files (name_as_text). In argument order.
std::vector<std::string> opened_file_paths_from_args(const std::vector<std::string>& args,
                                                     const std::string& working_folder);

// Appends `paths` to OpenedFiles and emits "lvx:opened-files" (null payload); nothing for none.
void remember_opened_files(AppHandle& app, const std::vector<std::string>& paths);

// Moves the waiting paths out (empty when the lock is poisoned).
std::vector<std::string> take_opened_files(OpenedFiles& files);

}  // namespace lumivox::desktop

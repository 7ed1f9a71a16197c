// Drag-out of a Standard MIDI File: the page's bytes are written to a private export folder and
// dragged from the window on the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_table.hpp"

namespace lumivox::desktop {

// Largest export that is written (a MIDI file of a song is a few kilobytes).
inline constexpr std::size_t kMaxDragExportBytes = 20u * 1024u * 1024u;

// The export folder: "lumivox-drag-export" in the user's runtime folder.
std::string drag_export_dir();
// The file name for the caller's name: trailing ".mid"/".midi" removed (exact case, repeatedly),
// runs of anything but ASCII letters and digits made one "-", "-" trimmed, then ".mid";
// "Lumivox-Arrangement.mid" when nothing is left.
std::string drag_export_file_name(const std::string& requested);
// Removes .mid/.midi files in `dir` last written more than 86,400 seconds before `now`.
void remove_stale_drag_exports(const std::string& dir, std::int64_t now_seconds);
// Writes `bytes` (to a temporary name, then renamed) and gives the resolved path, or the error.
cantor::engine::Result<std::string> prepare_drag_export_file(const std::string& dir, const std::string& file_name,
                                                             const std::vector<std::uint8_t>& bytes);
// Runs the drag on the main thread and waits for its result.
cantor::engine::Status run_native_midi_drag(Shell& shell, const WindowRef& window, const std::string& path);

}  // namespace lumivox::desktop

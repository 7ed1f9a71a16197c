// Reading a file that the user dropped on the window: a melody for import as MIDI or JSON. (A
// dropped project opens as its file, through "fs_read_file".)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

inline constexpr std::uint64_t kMaxDroppedFileBytes = 20971520;  // 20 MiB, inclusive

struct DroppedFile {
    std::string file_name;
    std::vector<std::uint8_t> data;
};

// Checks, in order: extension present, kind mid/midi/json (any case), that `was_dropped` (the
// shell recorded this path from a real drop), then opens without following a link and checks on
// the open descriptor that it is a regular file of at most 20 MiB before reading it.
cantor::engine::Result<DroppedFile> read_dropped_import_file(const std::string& path, bool was_dropped);

}  // namespace lumivox::desktop

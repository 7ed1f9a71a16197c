// File operations for the page, limited to the user's home folder: a path is taken only when its
// canonical form (links resolved) lies below the home folder; files are opened without following
// a final link, and only regular files are read or replaced. Every file a write makes is locked
// while the write runs, and a page's save copy stays locked until the page renames or removes it,
// so that stale copies of interrupted saves can be told from those of saves still running.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

// The largest file the page is handed whole (a project, a file picked to open).
inline constexpr std::uint64_t kMaxScopedReadBytes = 512ull * 1024 * 1024;

// The bytes of the regular file at `path` (of at most 512 MiB), its links resolved; error texts
// name `shown`. For files the user picked in the shell's own open dialog, which may lie anywhere.
cantor::engine::Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, const std::string& shown);

class ScopedFs {
public:
    explicit ScopedFs(std::string root);  // the home folder

    cantor::engine::Result<std::vector<std::uint8_t>> read_file(const std::string& path) const;
    // Writes the file whole or not at all: the bytes go to a hidden file of a short name of its
    // own in the same folder first, so that every name the folder can hold can be written. `replace`
    // false makes a new file only: a file of that name already there (even one made while the bytes
    // were written) fails the write with the system's "File exists" and is left as it was.
    cantor::engine::Status write_file(const std::string& path, const std::vector<std::uint8_t>& data, bool replace = true) const;
    cantor::engine::Status make_dir(const std::string& path, bool recursive) const;
    // Removing and renaming act on what `path` (`from`) names itself: a link goes, or gets the new
    // name, and what it leads to stays as it was. Both the link and where it leads must lie in scope.
    // A `to` that is a link is replaced where it leads (a save through a link keeps the link).
    cantor::engine::Status remove(const std::string& path) const;
    cantor::engine::Status rename(const std::string& from, const std::string& to) const;
    cantor::engine::Result<bool> exists(const std::string& path) const;
    // The names of what the folder at `path` holds (their own bytes), sorted.
    cantor::engine::Result<std::vector<std::string>> names_in(const std::string& path) const;

    // The canonical form of `path` when it lies in scope (its last part need not exist).
    cantor::engine::Result<std::string> resolve(const std::string& path) const;

    // Whether `path` lies in scope; what does not exist yet is judged by the nearest folder above
    // it that does. A path holding "." or ".." parts does not.
    bool contains(const std::string& path) const;

    // Removes the temporary files that interrupted saves of `path` left beside it: a page's save
    // copy ("<name>.lv-save-<time>-<n>.tmp", the name cut to its longest start of whole pieces
    // (name_pieces) that keeps the whole within 255 bytes, as the page makes it) and this layer's own partial writes in that folder
    // (".lvx-tmp-" and 16 hex digits, whatever file they were for; "<name>.lvx-tmp-<n>" from
    // earlier versions). A save that is still running, in this process or another, holds its
    // files locked and they are left alone, as are files written in the last few seconds, links
    // and files of other users. Answers how many were removed.
    int remove_stale_saves(const std::string& path) const;

private:
    bool within(const std::string& canonical) const;
    // The canonical form of the place `path` names, its last part kept as it is (a link stays the
    // link), when `path` lies in scope as resolve() judges it and that place does too.
    cantor::engine::Result<std::string> resolve_entry(const std::string& path) const;

    std::string root_;
};

}  // namespace lumivox::desktop

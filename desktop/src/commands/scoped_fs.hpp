// File operations for the page, limited to the user's home folder: a path is taken only when its
// canonical form (links resolved) lies below the home folder; files are opened without following
// a final link, and only regular files are read or replaced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

// The bytes of the regular file at `path` (of at most 512 MiB), its links resolved; error texts
// name `shown`. For files the user picked in the shell's own open dialog, which may lie anywhere.
cantor::engine::Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, const std::string& shown);

class ScopedFs {
public:
    explicit ScopedFs(std::string root);  // the home folder

    cantor::engine::Result<std::vector<std::uint8_t>> read_file(const std::string& path) const;
    cantor::engine::Status write_file(const std::string& path, const std::vector<std::uint8_t>& data) const;
    cantor::engine::Status make_dir(const std::string& path, bool recursive) const;
    cantor::engine::Status remove(const std::string& path) const;
    cantor::engine::Status rename(const std::string& from, const std::string& to) const;
    cantor::engine::Result<bool> exists(const std::string& path) const;

    // The canonical form of `path` when it lies in scope (its last part need not exist).
    cantor::engine::Result<std::string> resolve(const std::string& path) const;

private:
    bool within(const std::string& canonical) const;

    std::string root_;
};

}  // namespace lumivox::desktop

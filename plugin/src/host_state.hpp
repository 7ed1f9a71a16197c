// The byte record the host keeps in its project: the panel's state text, the editor size and the
// live arrangement, back to back, with no header.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace lumivox::plugin {

struct EditorSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct HostState {
    std::string panel_state;
    std::optional<EditorSize> editor_size;  // already clamped; absent when missing or out of range
    std::string live_arrangement;
};

// panel text NUL, width and height (little-endian int32), live text NUL.
std::string write_host_state(const std::string& panel_state, EditorSize size, const std::string& live_arrangement);

// Records larger than this are no state of ours: sizes like that come from a damaged project.
inline constexpr long long kMaxHostStateBytes = 256LL << 20;

// Reads a record of `size` bytes at `data`, never outside those bytes. Absent (refused) for a null
// pointer, a size of 0 or less (what a damaged trailer makes the host wrapper pass) or a size
// beyond kMaxHostStateBytes. The texts are kept as the bytes they were saved as.
std::optional<HostState> read_host_state(const void* data, long long size);

}  // namespace lumivox::plugin

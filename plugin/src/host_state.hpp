// The byte record the host keeps in its project: the panel's state text, the editor size and the
// live arrangement, back to back, with no header.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// JUCE's LV2 wrapper keeps the record as a state string "LENGTH.DATA" (DATA in JUCE's own base64),
// reads it as ASCII and makes a block of LENGTH bytes before decoding: a negative LENGTH ends the
// host, a huge one takes its memory, and a byte beyond ASCII overruns JUCE's text conversion.
// Gives the mended text when the string is none JUCE wrote: DATA without the characters JUCE's
// decoder skips anyway, and LENGTH the bytes that DATA holds (0 beyond kMaxHostStateBytes) unless
// it is a plain decimal within both; else nothing. `text` ends at its first NUL.
std::optional<std::string> mend_lv2_state_string(std::string_view text);

// A host's container of the record that had to be mended before the record could be read (an
// LV2 state string whose length prefix was no length of its data): the wrapper leaves this note
// for the restore that follows on the same thread, which tells the panel.
void note_mended_host_container();
bool take_mended_host_container_note();

// Reads a record of `size` bytes at `data`, never outside those bytes. Absent (refused) for a null
// pointer, a size of 0 or less (what a damaged trailer makes the host wrapper pass) or a size
// beyond kMaxHostStateBytes. The texts are kept as the bytes they were saved as.
std::optional<HostState> read_host_state(const void* data, long long size);

}  // namespace lumivox::plugin

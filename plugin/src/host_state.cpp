/*
 * Packs the plug-in's state into one run of bytes and reads it back, and mends base64 text that
 * carries its length in front. The bytes are panel text, NUL, width and height as four
 * little-endian bytes each, arrangement text, NUL; writer and reader must change together. A
 * thread-local flag carries the note of a mend to later code on the same thread.
 */
#include "host_state.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace lumivox::plugin {
namespace {

void append_le32(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // 930 is 0x3A2 and goes out as A2 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

std::int32_t read_le32(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The bytes from `at` up to the first NUL or the end; `at` moves past the NUL.
std::string read_text(const unsigned char* p, std::size_t size, std::size_t& at) {
    const std::size_t start = at;
    const void* nul = std::memchr(p + start, 0, size - start);
    const std::size_t end = nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p) : size;
    at = nul != nullptr ? end + 1 : size;
    return std::string(reinterpret_cast<const char*>(p + start), end - start);
}

thread_local bool mended_container = false;

// JUCE's base64 decoder takes six bits from each character in '+'..'z' and skips all others.
bool is_base64_position(char c) { return c >= '+' && c <= 'z'; }

}  // namespace

std::optional<std::string> mend_lv2_state_string(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::string("0.");
    const std::string_view data = text.substr(dot + 1);
    std::string kept;
    kept.reserve(data.size());
    std::copy_if(data.begin(), data.end(), std::back_inserter(kept), is_base64_position);
    // Six bits a character, rounded down to whole bytes: 4 characters hold 3 bytes, and so do 5.
    unsigned long long holds = static_cast<unsigned long long>(kept.size()) * 6 / 8;
    if (holds > static_cast<unsigned long long>(kMaxHostStateBytes)) holds = 0;
    const std::string_view length = text.substr(0, dot);
    const bool plain = !length.empty() && length.size() <= 10 &&
                       std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    // At most ten digits keep stoull in range. "3.abcd" needs no change; "9.abcd" claims more than
    // its 3 bytes and becomes "3.abcd".
    if (plain && std::stoull(std::string(length)) <= holds && kept.size() == data.size()) return std::nullopt;
    return std::to_string(holds) + "." + kept;
}

void note_mended_host_container() { mended_container = true; }

// Taking the note clears it, so a second call returns false until another is made.
bool take_mended_host_container_note() { return std::exchange(mended_container, false); }

std::string write_host_state(const std::string& panel_state, EditorSize size, const std::string& live_arrangement) {
    std::string out;
    out.reserve(panel_state.size() + live_arrangement.size() + 10);
    // c_str() ends the text at its first NUL, so one inside it cannot shift the fields that
    // follow.
    out.append(panel_state.c_str());
    out.push_back('\0');
    append_le32(out, size.width);
    append_le32(out, size.height);
    out.append(live_arrangement.c_str());
    out.push_back('\0');
    return out;
}

std::optional<HostState> read_host_state(const void* data, long long size) {
    if (data == nullptr || size <= 0 || size > kMaxHostStateBytes) return std::nullopt;
    HostState state;
    const auto* p = static_cast<const unsigned char*>(data);
    const auto n = static_cast<std::size_t>(size);
    std::size_t at = 0;
    state.panel_state = read_text(p, n, at);
    if (n - at > 7) {
        const std::int32_t width = read_le32(p + at);
        const std::int32_t height = read_le32(p + at + 4);
        // Moves on even when the size is refused below, so that the arrangement is still found.
        at += 8;
        if (width >= 200 && width <= 8000 && height >= 200 && height <= 8000) {
            // A size of 500 by 400 is read as 930 by 555; one of 100 by 400 is dropped whole.
            state.editor_size = EditorSize{std::clamp(width, 930, 3840), std::clamp(height, 555, 2400)};
        }
    }
    if (at < n) state.live_arrangement = read_text(p, n, at);
    return state;
}

}  // namespace lumivox::plugin

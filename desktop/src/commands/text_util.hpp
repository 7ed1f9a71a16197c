// Small text helpers of the command layer: UTF-8 checks and repair, trimming, path pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumivox::desktop {

bool is_valid_utf8(std::string_view s);
// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view s);
// Trims Unicode-agnostic ASCII white space (space, tab, line feed, vertical tab, form feed, CR).
std::string_view trim_ascii_space(std::string_view s);
std::string ascii_lower(std::string_view s);
// The last component of a path ("" for "/" or ""), ignoring trailing slashes.
std::string_view path_file_name(std::string_view path);
// The text after the last dot of the file name; nullopt-like empty flag through `has`: a name
// without a dot, or whose only dot is its first character (and "..") has no extension.
std::string_view path_extension(std::string_view path, bool* has);
// Appends `bytes` as a JSON list of numbers ("[77,84,104]"), written by hand: the files the page
// reads (up to tens of megabytes) never become a JSON tree on the way.
void append_byte_list(std::string& out, const std::vector<std::uint8_t>& bytes);
// `bytes` bytes from the system's random device, as lower-case hex (for per-run access tokens).
std::string random_hex_token(std::size_t bytes);

}  // namespace lumivox::desktop

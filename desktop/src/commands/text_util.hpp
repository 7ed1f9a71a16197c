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

// A name the system gives as bytes (a file's path, a MIDI port's name) as the page's text, and that
// text back as the same bytes, so that every name reaches its own file or port again, two names
// that read alike included. A byte that is not part of UTF-8 text reads as U+FFFD followed by the
// variation selector U+E0100 + (byte - 0x80): the page and the window's title show U+FFFD, as they
// showed such a byte before, and the selector, drawn by no font, says which byte it was. Text is
// kept as it is, but for a U+FFFD that itself stands before such a selector: its three bytes are
// written as three of these pairs, so that nothing reads as a byte it is not.
std::string name_as_text(std::string_view bytes);
std::string name_from_text(std::string_view text);
// The lengths, in bytes of `bytes`, of the pieces name_as_text writes one by one: a UTF-8 sequence,
// or a byte written as a pair.
std::vector<std::size_t> name_pieces(std::string_view bytes);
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

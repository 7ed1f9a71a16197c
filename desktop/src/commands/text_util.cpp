/*
 * Turns names given as bytes into UTF-8 text and back without loss, and holds small helpers for
 * trimming, paths, hex and byte lists. utf8_sequence decides where valid text ends and a stray
 * byte begins, and the checks, the repair and the cutting into pieces all follow it. name_as_text
 * walks the pieces from name_pieces and writes each stray byte as U+FFFD plus a selector;
 * name_from_text looks for that pair and restores the byte. Nothing is shared between calls, but
 * the helpers that return a string_view point into the caller's text, which has to outlive the
 * result.
 */
#include "commands/text_util.hpp"

#include <algorithm>
#include <random>

namespace lumivox::desktop {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned cp;
    // C0 and C1 could only begin overlong forms and F5 and up would pass U+10FFFF, so they fall
    // through to 0 together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    // Has to come before the loop, which would otherwise read past the end of a sequence cut
    // short.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses values written in more bytes than they need, values above U+10FFFF and surrogates:
    // ED A0 80 decodes to D800 and is no valid text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string repair_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i);
        if (!n) {
            out += "\xEF\xBF\xBD";
            // Steps over one byte only, so valid text right after a bad byte is kept; the
            // cut-short E6 9B gives two U+FFFD.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The byte a variation selector U+E0100..U+E017F at s[i] stands for, or -1 when none is there
// (in UTF-8: F3 A0 84|85 80..BF).
int selected_byte(std::string_view s, std::size_t i) {
    if (i + 4 > s.size()) return -1;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b(0) != 0xF3 || b(1) != 0xA0 || (b(2) != 0x84 && b(2) != 0x85) || b(3) < 0x80 || b(3) > 0xBF) return -1;
    // The third byte gives bit 6 and the fourth the low six bits: F3 A0 85 A9 is 80 + 40 + 29 = E9
    // in hex.
    return 0x80 + ((b(2) - 0x84) << 6) + (b(3) - 0x80);
}

// Writes seven bytes, the inverse of selected_byte. `byte` must be 0x80 or more, or the
// subtraction wraps round.
void append_byte_pair(std::string& out, unsigned char byte) {
    const unsigned k = byte - 0x80u;
    out += kReplacement;
    out += '\xF3';
    out += '\xA0';
    out += static_cast<char>(0x84 + (k >> 6));
    out += static_cast<char>(0x80 + (k & 0x3F));
}

// Whether the valid sequence of `n` bytes at s[i] is a U+FFFD that stands before a selector.
bool replacement_before_selector(std::string_view s, std::size_t i, std::size_t n) {
    return n == 3 && s.substr(i, 3) == kReplacement && selected_byte(s, i + 3) >= 0;
}
}  // namespace

// The lengths add up to the size of `bytes`, which lets name_as_text step through the same string
// with them. When a U+FFFD before a selector is split into three single bytes, the selector after
// it is still a piece of 4.
std::vector<std::size_t> name_pieces(std::string_view bytes) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes, i);
        if (n != 0 && !replacement_before_selector(bytes, i, n)) {
            out.push_back(n);
            i += n;
        } else {
            // A byte of no UTF-8 text, or the three of a U+FFFD that would read as a byte's pair.
            const std::size_t single = std::max<std::size_t>(n, 1);
            out.insert(out.end(), single, 1);
            i += single;
        }
    }
    return out;
}

std::string name_as_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (std::size_t piece : name_pieces(bytes)) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        // A valid sequence of one byte is below 0x80, so a piece of 1 with the high bit set is a
        // byte to be written as a pair.
        if (piece == 1 && first >= 0x80) append_byte_pair(out, first);
        else out.append(bytes.substr(i, piece));
        i += piece;
    }
    return out;
}

std::string name_from_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const int byte = text.substr(i, 3) == kReplacement ? selected_byte(text, i + 3) : -1;
        if (byte >= 0) {
            out += static_cast<char>(byte);
            // Three bytes of U+FFFD and four of the selector.
            i += 7;
        } else {
            // Copying byte by byte cannot find a pair in the middle of a character, since EF is
            // not a continuation byte.
            out += text[i++];
        }
    }
    return out;
}

std::string_view trim_ascii_space(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "/a/b/" gives "b". The loop leaves a lone "/" standing, which then gives an empty name, as do
// "." and "..".
std::string_view path_file_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

// "end." has an extension that is empty, while ".lvx" has none; only `has` tells the two apart, so
// it must point to a bool.
std::string_view path_extension(std::string_view path, bool* has) {
    std::string_view name = path_file_name(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        *has = false;
        return {};
    }
    *has = true;
    return name.substr(dot + 1);
}

std::string random_hex_token(std::size_t bytes) {
    static const char* hex = "0123456789abcdef";
    std::random_device rd;
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Takes the low eight bits of each draw, so the token has two digits per byte.
        const unsigned v = rd() & 0xffu;
        out += hex[v >> 4];
        out += hex[v & 15u];
    }
    return out;
}

void append_byte_list(std::string& out, const std::vector<std::uint8_t>& bytes) {
    // Four characters per byte is the most it takes, three digits and a comma, plus the brackets.
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out += '[';
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        unsigned v = bytes[i];
        int n = 0;
        if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
        // Tests the whole value and not the tens digit, so 105 keeps its middle zero.
        if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
        digits[n++] = static_cast<char>('0' + v % 10);
        out.append(digits, static_cast<std::size_t>(n));
    }
    out += ']';
}

}  // namespace lumivox::desktop

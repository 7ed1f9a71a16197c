#include "cantor_ffi/utf8.hpp"

namespace cantor::ffi {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the bytes of the ill-formed
// part to replace (at least 1).
std::size_t sequence_at(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& bad) {
    const unsigned char c = p[i];
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const bool ok = i + k < n && (k == 1 ? p[i + k] >= lo && p[i + k] <= hi : (p[i + k] & 0xC0) == 0x80);
        if (!ok) {
            bad = k;
            return 0;
        }
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = sequence_at(p, text.size(), i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = sequence_at(p, text.size(), i, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(text.data() + i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace cantor::ffi

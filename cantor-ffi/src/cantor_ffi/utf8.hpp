// UTF-8 checks shared by the interface and the plug-in around it: texts from outside (requests,
// paths, saved states) are checked or repaired before anything decodes them.
#pragma once
#include <string>
#include <string_view>

namespace cantor::ffi {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string repair_utf8(std::string_view text);

}  // namespace cantor::ffi

// Texts from outside (saved states, panel JSON, system messages) become JUCE strings only after
// their UTF-8 is repaired: JUCE's decoder writes past its buffer on ill-formed input.
#pragma once
#include <string>

#include <juce_core/juce_core.h>

#include "cantor_ffi/utf8.hpp"

namespace lumivox::plugin {

inline juce::String to_juce_string(const std::string& text) {
    if (cantor::ffi::is_valid_utf8(text)) return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    const std::string repaired = cantor::ffi::repair_utf8(text);
    return juce::String::fromUTF8(repaired.data(), static_cast<int>(repaired.size()));
}

}  // namespace lumivox::plugin

// The adapters' fixed chord-label vocabulary: 26 Roman-numeral labels with the root offset above
// the tonic and the triad quality. Exact byte matching, no allocation; called in per-slot loops.
#pragma once
#include <optional>
#include <string_view>

namespace cantor::engine {

// Semitones from the tonic up to the label's root (0..11), or nothing outside the vocabulary.
std::optional<double> roman_numeral_root_offset(std::string_view label);

// "major", "minor" or "diminished" (static text), or nothing outside the vocabulary.
std::optional<std::string_view> roman_numeral_triad_quality(std::string_view label);

}  // namespace cantor::engine

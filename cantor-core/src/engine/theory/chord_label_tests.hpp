// Chord-label tests of the output adapter chain: the root offset and triad quality of a planned
// chord's Roman-numeral label. Both know the same 26 labels (byte-exact UTF-8, case-sensitive);
// a caller uses the chord only when both answer. Called per slot by generate-full, the planners,
// the voice search and nearly every adapter.
#pragma once
#include <optional>
#include <string_view>

namespace cantor::engine {

// Semitones from the tonic up to the label's root (0..11), or nothing outside the vocabulary.
// Upper-case labels on lowered degrees take the lowered root ("VI" 8, "III" 3, "VII" 10).
std::optional<double> roman_numeral_root_offset(std::string_view label);

// "major", "minor" or "diminished" (static texts), or nothing outside the vocabulary.
// The quality is the triad's: "V7" is "major", "iiø7" "diminished".
std::optional<std::string_view> roman_numeral_triad_quality(std::string_view label);

// The same root-offset lookup under the name some callers know it by.
inline std::optional<double> is_known_roman_numeral(std::string_view label) { return roman_numeral_root_offset(label); }

}  // namespace cantor::engine

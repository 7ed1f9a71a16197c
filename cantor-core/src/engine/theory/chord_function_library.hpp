// The engine's Roman-numeral vocabulary: which pitch classes a numeral names relative to a tonic,
// its harmonic function and order key, its root and quality per mode, its chord template, and the
// related-chord vocabulary of the chord alternatives. Numerals are matched byte for byte ("ii°",
// "viiø7" in UTF-8); a numeral outside a table takes that table's stated fallback, never an error.
// Called by the skeleton planners, voice search, repair, the adapters and the sonority report.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cantor::engine {

// ---- Main vocabulary -------------------------------------------------------------------------

// The numeral's pitch classes in stored order (root first), each (interval + tonic) fmod 12 without
// the +12 wrap. Unrecognised numerals give the row of "I".
std::vector<double> numeral_pitch_classes(std::string_view numeral, double tonic);

// "tonic", "predominant" or "dominant". Sevenths and "v" take the function of their triad
// ("V7" and "viiø7" dominant, "ii7" and "IVMaj7" predominant); unknown texts answer "tonic".
std::string_view numeral_function(std::string_view numeral);

// Order key 0..14: the triads by scale degree from "i" (0) to "vii°" (13); sevenths, "IVdor" and
// unknown texts share 14.
int numeral_order_key(std::string_view numeral);

// True when every pitch class of the numeral's chord sounds among the pitches; also true for no
// pitches and when all twelve classes sound.
bool notes_cover_numeral_chord(std::string_view numeral, double tonic, const std::vector<double>& pitches);

// Reference chord for ranking replacement candidates.
struct NumeralOrderContext {
    double tonic = 0.0;
    std::vector<double> reference_pitch_classes;
    double reference_root = 0.0;
};

// Predicate of a stable sort: a comes before b when its chord shares more classes with the
// reference chord, then when its root is nearer the reference root (circular), then by order key.
// Throws EngineInvariantError "distances are finite" when the root distances cannot be ordered.
bool numeral_candidate_order(std::string_view a, std::string_view b, const NumeralOrderContext& context);

// Stable sort of candidate numerals by numeral_candidate_order.
void sort_numeral_candidates(std::vector<std::string>& candidates, const NumeralOrderContext& context);

// ---- Mode lists, roots and templates -----------------------------------------------------------

// Root offset above the tonic from the major-key / minor-key numeral list, or nothing.
std::optional<double> major_mode_degree_offset(std::string_view numeral);
std::optional<double> minor_mode_degree_offset(std::string_view numeral);

struct NumeralRootQuality {
    std::string quality;  // "major", "minor", "diminished", "augmented" or "dominant7"
    double root = 0.0;    // pitch class of the chord root
};

// Root pitch class ((tonic + offset) fmod 12 + 12) fmod 12 and the quality word of the numeral.
// The minor-key flag only decides which list is searched first; unlisted numerals sit on the tonic.
NumeralRootQuality numeral_root_and_quality(std::string_view numeral, double tonic, bool minor_key);

// The chord's pitch classes, root first, from the numeral's interval template placed on its root.
std::vector<double> numeral_chord_template(std::string_view numeral, double tonic, bool minor_key);

// True when `pitch` is the raised seventh of the minor key on `tonic` and `chord` (pitch classes)
// holds it: the dominant of a minor cadence, whose other voices keep to the chord so that it does
// not sound as the tonic's third over its fifth. Always false in a major key.
bool holds_raised_leading_tone(double pitch, double tonic, bool minor_key, std::span<const double> chord);

// ---- Related numerals and chromatic chords -------------------------------------------------------

// Related numerals of the chord alternatives: tier 1, then tier 2 unless the mode is exactly
// "conservative", then tier 3 unless it is "conservative" or "moderate". May be empty.
std::vector<std::string_view> related_numeral_chords(std::string_view numeral, std::string_view creativity_mode);

// Chord tones (root first) in the related-chord vocabulary, which adds the chromatic "III" (in a
// major key), "bIII", "bVI" and "bII7". Never empty.
std::vector<double> numeral_chord_tones(std::string_view numeral, double tonic, bool minor_key);

}  // namespace cantor::engine

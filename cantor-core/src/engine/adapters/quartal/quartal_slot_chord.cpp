/*
 * Finds the chord slot in force at a time and turns it into pitch classes. One function builds the
 * triad from the numeral's offset and quality and can fall back to the slot's listed pitches; the
 * other accepts known numerals alone and reports their absence as nullopt.
 */
#include "engine/adapters/quartal/quartal_slot_chord.hpp"

#include <limits>

#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::vector<double> slot_chord_pitch_classes(const std::vector<SlotRecord>& slots, double tonic, double time) {
    const SlotRecord* slot = slot_at(
        slots, time, ChordAtTime::LatestNotAfter, [](const SlotRecord& s) { return s.position; },
        numeral_or_tones<SlotRecord>);
    if (!slot) return {};
    const std::optional<double> offset = roman_numeral_root_offset(slot->label);
    const std::optional<std::string_view> quality = roman_numeral_triad_quality(slot->label);
    // Both parts of the numeral are needed to build a triad; if either is missing, the slot's own
    // pitches stand in.
    if (!offset || !quality) return distinct_pitch_classes(slot->pitch_classes);
    const double third = (*quality == "diminished" || *quality == "minor") ? 3.0 : 4.0;
    const double fifth = *quality == "diminished" ? 6.0 : 7.0;
    // With tonic 2 and offset 7 the root is 9, and a major quality gives 9, 1 and 4.
    const double root = pitch_class(*offset + tonic);
    return {root, pitch_class(root + third), pitch_class(root + fifth)};
}

std::optional<std::vector<double>> numeral_chord_at(const std::vector<SlotRecord>& slots, double tonic, double time) {
    const SlotRecord* slot = slot_at(
        slots, time, ChordAtTime::LatestStarted, [](const SlotRecord& s) { return s.position.value_or(0.0); },
        has_known_numeral<SlotRecord>);
    if (!slot) return std::nullopt;
    // The dereference relies on the has_known_numeral filter in the search above.
    const auto triad = *numeral_triad_pitch_classes(slot->label, tonic);
    return std::vector<double>(triad.begin(), triad.end());
}

}  // namespace cantor::engine

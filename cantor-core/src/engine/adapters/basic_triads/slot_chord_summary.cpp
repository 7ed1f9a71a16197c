/*
 * Reduces whatever is known about the harmony at a slot to pitch classes with an optional root and
 * fifth. Three sources are tried in turn, and the first that applies decides the result without
 * being merged with the others. Roots and numerals are expanded into a full triad, while plain
 * pitch lists are taken in their listed order.
 */
#include "engine/adapters/basic_triads/slot_chord_summary.hpp"

#include <limits>
#include <string_view>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine::two_above {

namespace {

// The defaults are a major triad, so an absent or unrecognised quality yields 4 and 7.
struct Shape {
    double third = 4.0;
    double fifth = 7.0;
};

Shape shape_of(std::optional<std::string_view> quality) {
    if (quality == "diminished") return {3.0, 6.0};
    if (quality == "augmented") return {4.0, 8.0};
    if (quality == "minor") return {3.0, 7.0};
    return {};
}

// All members are wrapped to pitch classes: a minor triad on 57 has root 9, third 0 and fifth 4.
SlotChordSummary triad_on(double root_pitch, std::optional<std::string_view> quality) {
    const Shape s = shape_of(quality);
    const double root = pitch_class(root_pitch);
    SlotChordSummary out;
    out.root = root;
    out.fifth = pitch_class(root + s.fifth);
    out.pitch_classes = {root, pitch_class(root + s.third), *out.fifth};
    return out;
}

// Listed pitches: root the first class, fifth the third (or the second of two).
SlotChordSummary from_pitches(const std::vector<double>& pitches) {
    // Repeats are dropped before positions are read, so 60, 72, 64, 67 gives 0, 4, 7 with 7 as the
    // fifth. A single class sets the root only.
    SlotChordSummary out;
    for (double p : pitches) push_unique_value(out.pitch_classes, pitch_class(p));
    const std::vector<double>& pcs = out.pitch_classes;
    if (!pcs.empty()) out.root = pcs[0];
    if (pcs.size() >= 3) out.fifth = pcs[2];
    else if (pcs.size() == 2) out.fifth = pcs[1];
    return out;
}

}  // namespace

SlotChordSummary slot_chord_summary(const AdapterContext& context, std::size_t slot, double time) {
    // A slot beyond the end of the roots falls through to the next source. The quality list may be
    // shorter or have gaps without affecting the root.
    if (context.roots && slot < context.roots->size()) {
        std::optional<std::string_view> quality;
        if (context.qualities && slot < context.qualities->size() && (*context.qualities)[slot])
            quality = *(*context.qualities)[slot];
        return triad_on((*context.roots)[slot], quality);
    }
    if (context.tones) {
        const SlotToneRecord* chord = slot_at(
            *context.tones, time, ChordAtTime::LatestStarted, [](const SlotToneRecord& s) { return s.position; },
            numeral_or_tones<SlotToneRecord>);
        if (chord) {
            // A numeral needs both an offset and a quality to become a triad; an offset of 7 over
            // tonic 2 gives root 9. Otherwise the chord's own pitches are used. Either way,
            // finding a chord ends the search, and the per-position lists are not consulted.
            const std::optional<double> offset = is_known_roman_numeral(chord->label);
            const std::optional<std::string_view> quality = roman_numeral_triad_quality(chord->label);
            if (offset && quality) return triad_on(*offset + context.tonic.value_or(0.0), quality);
            return from_pitches(chord->pitch_classes);
        }
    }
    const OptionalPitchClassLists* slots = context.pitch_classes_by_position;
    // An absent or empty list ends in a summary with no root, no fifth and no pitch classes, which
    // callers must be ready for.
    if (slots && slot < slots->size() && (*slots)[slot] && !(*slots)[slot]->empty()) return from_pitches(*(*slots)[slot]);
    return {};
}

}  // namespace cantor::engine::two_above

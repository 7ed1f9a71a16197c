/*
 * Reduces a slot's chord to pitch classes, from its named root and quality if there is a root,
 * else from its listed pitches.
 */
#include "engine/adapters/full_chords/slot_chord_tones.hpp"

#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

TriadShape triad_shape(const std::optional<std::string>* quality) {
    if (!quality || !quality->has_value()) return {};
    const std::string& q = **quality;
    if (q == "minor") return {3.0, 7.0};
    if (q == "diminished") return {3.0, 6.0};
    if (q == "augmented") return {4.0, 8.0};
    return {};
}

SlotChordTones slot_chord_tones(const AdapterContext& context, const OptionalPitchClassLists* chord_slots,
                                std::size_t count, std::size_t slot) {
    SlotChordTones out;
    if (context.roots && slot < context.roots->size()) {
        const double root = pitch_class((*context.roots)[slot]);
        // A qualities list shorter than the roots list is allowed: the null pointer makes
        // triad_shape return 4/7.
        const std::optional<std::string>* quality =
            context.qualities && slot < context.qualities->size() ? &(*context.qualities)[slot] : nullptr;
        const TriadShape shape = triad_shape(quality);
        out.root = root;
        out.fifth = pitch_class(root + shape.fifth);
        // Root 9 with "minor" gives {9, 0, 4}: the sums 12 and 16 wrap around the octave.
        out.pitch_classes = {root, pitch_class(root + shape.third), *out.fifth};
        return out;
    }
    // A slot past either bound, or with no list, yields an empty result without root or fifth.
    if (chord_slots && slot < count && slot < chord_slots->size() && (*chord_slots)[slot]) {
        for (double p : *(*chord_slots)[slot]) push_unique_value(out.pitch_classes, pitch_class(p));
    }
    return out;
}

}  // namespace cantor::engine::full_chords

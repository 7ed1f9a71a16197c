/*
 * Picks one slot for a time and turns it into a root, third, fifth and pitch classes. The
 * constructor studies the slot starts once and settles which look-up later calls use: the caller's
 * index when no start is finite, bisection when all are finite and never fall, a sorted index
 * order otherwise. The chosen label is then read as a numeral, and what it lacks decides which
 * fallback fills the chord.
 */
#include "engine/adapters/cross_style/slot_chord_at_time.hpp"

#include <algorithm>
#include <cmath>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

SlotChord slot_chord_at_time(const std::vector<ChordSlot>& slots, double t, std::size_t fallback_index, double tonic) {
    return SlotChordIndex(slots).at(t, fallback_index, tonic);
}

SlotChordIndex::SlotChordIndex(const std::vector<ChordSlot>& slots) : slots_(slots) {
    if (slots.empty()) return;
    any_finite_ = std::any_of(slots.begin(), slots.end(), [](const ChordSlot& s) { return std::isfinite(s.position); });
    // Looks for a neighbouring pair that breaks the rise; equal starts do not, so 0, 2, 2, 4 still
    // rises. A single slot has no pair to examine, hence the separate test of the first start.
    rising_ = std::adjacent_find(slots.begin(), slots.end(), [](const ChordSlot& a, const ChordSlot& b) {
                  return !std::isfinite(a.position) || !std::isfinite(b.position) || b.position < a.position;
              }) == slots.end() && std::isfinite(slots[0].position);
    if (any_finite_ && !rising_) order_ = start_order(slots, [](const ChordSlot& s) { return s.position; });
}

SlotChord SlotChordIndex::at(double t, std::size_t fallback_index, double tonic) const {
    const std::vector<ChordSlot>& slots = slots_;
    SlotChord chord;
    if (slots.empty()) return chord;
    std::size_t chosen = 0;
    if (!any_finite_) {
        chosen = std::min(fallback_index, slots.size() - 1);
    } else if (rising_) {
        // Already in start order (the usual plan): the sort below would keep it, so bisect instead.
        const auto past = static_cast<std::size_t>(
            std::upper_bound(slots.begin(), slots.end(), t + kChordOnsetSlack,
                             [](double time, const ChordSlot& s) { return time < s.position; }) -
            slots.begin());
        // Slots begun by t, less one: starts 0, 4, 8 at t = 5 give past = 2 and slot 1. Among
        // equal starts the last wins, and a time before the first slot takes slot 0.
        chosen = past == 0 ? 0 : past - 1;
    } else {
        auto start = [](const ChordSlot& s) { return s.position; };
        chosen = order_[start_order_place_at(slots, order_, t, StartOrderStop::AtFirstLaterOrUnset, start)];
    }
    const ChordSlot& slot = slots[chosen];
    const auto offset = roman_numeral_root_offset(slot.label);
    const auto quality = roman_numeral_triad_quality(slot.label);
    // Set before the root is known, so a chord built from the slot's own classes can still carry
    // the label's quality.
    if (quality) chord.quality = std::string(*quality);
    if (offset && quality) {
        const double root = pitch_class(tonic + *offset);
        const bool flat_third = *quality == "minor" || *quality == "diminished";
        chord.root = root;
        chord.third = pitch_class(root + (flat_third ? 3 : 4));
        chord.fifth = pitch_class(root + (*quality == "diminished" ? 6 : 7));
        chord.pitch_classes = {root, *chord.third, *chord.fifth};
        return chord;
    }
    if (!slot.pitch_classes.empty()) {
        chord.pitch_classes = distinct_pitch_classes(slot.pitch_classes);
    } else {
        // A label without a root offset puts the triad on the tonic, and one without a quality
        // gets the major steps 4 and 7.
        const double root = pitch_class(tonic + offset.value_or(0.0));
        const bool minor = quality && *quality == "minor";
        const bool diminished = quality && *quality == "diminished";
        chord.pitch_classes = {root, pitch_class(root + (minor || diminished ? 3 : 4)), pitch_class(root + (diminished ? 6 : 7))};
    }
    // Members are read by place: a slot listing two classes gets a root and a third, and its fifth
    // stays unset.
    if (!chord.pitch_classes.empty()) chord.root = chord.pitch_classes[0];
    if (chord.pitch_classes.size() > 1) chord.third = chord.pitch_classes[1];
    if (chord.pitch_classes.size() > 2) chord.fifth = chord.pitch_classes[2];
    return chord;
}

}  // namespace cantor::engine

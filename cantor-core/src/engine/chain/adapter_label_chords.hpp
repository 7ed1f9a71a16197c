// The chord a Roman-numeral slot list gives at a time, as several chain passes read it: the last
// slot (in list order) with a known numeral whose start is at most the time plus 0.01 beat and not
// before the start of the slot that gave the chord so far. Slots without a start always qualify.
//
// The other chord-at-time look-ups keep their own rules (chord_event_at in the chord metadata sorts
// by start; slot_chord_at_time reads tones first); the ones that walk the list as below share
// latest_slot_at_time.
#pragma once
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct LabelChord {
    double root = 0.0;          // pitch class
    std::vector<double> tones;  // root, third, fifth as pitch classes
};

// The walk the list-order look-ups share: a slot is a candidate when its start s satisfies
// s <= time + 0.01 and s is not below the best start so far; an accepted candidate becomes the
// chord and its start the best start, so of equal starts the later slot wins. `start_of` gives a
// slot's start as the caller's rule reads it (an absent start as 0, say).
template <typename Slot, typename StartOf, typename Accept>
const Slot* latest_slot_at_time(const std::vector<Slot>& slots, double time, StartOf start_of, Accept accept) {
    const Slot* chosen = nullptr;
    double best = -std::numeric_limits<double>::infinity();
    for (const Slot& slot : slots) {
        const double s = start_of(slot);
        if (!(s <= time + 0.01) || s < best) continue;
        if (!accept(slot)) continue;
        chosen = &slot;
        best = s;
    }
    return chosen;
}

// [root, third, fifth] as pitch classes for a numeral with a known root and triad quality
// (tonic + offset; a minor or diminished third, a diminished or augmented fifth); else nothing.
std::optional<std::array<double, 3>> numeral_triad_pitch_classes(std::string_view label, double tonic);

std::optional<LabelChord> label_chord_at(const std::vector<SlotRecord>& slots, double time, double tonic);

// The same walk over tone records, where a slot without a known numeral still gives its own chord
// tones (distinct classes, first seen first); a slot with neither is passed over.
std::optional<std::vector<double>> numeral_or_tones_chord_at(const std::vector<SlotToneRecord>& slots, double time,
                                                             double tonic);
std::optional<LabelChord> label_chord_at(const std::vector<SlotLabel>& slots, double time, double tonic);

// label_chord_at for many times against one list, with the same answers: each numeral is read
// once, and when the known numerals' starts all rise (the usual plan) a look-up is a bisection
// instead of a walk over the whole list. The index borrows nothing from the list.
class LabelChordIndex {
public:
    LabelChordIndex(const std::vector<SlotLabel>& slots, double tonic);
    LabelChordIndex(const std::vector<SlotRecord>& slots, double tonic);
    std::optional<LabelChord> at(double time) const;

private:
    void add(const std::string& label, std::optional<double> start, double tonic);

    // The slots with a known numeral, in list order.
    std::vector<std::optional<double>> starts_;
    std::vector<LabelChord> chords_;
    bool rising_ = true;  // every start present, none NaN, none below the one before
};

}  // namespace cantor::engine

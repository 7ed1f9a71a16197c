// The chord a Roman-numeral slot list gives at a time, as several chain passes read it: the slot
// with a known numeral that sounds at the time (slot_index_at, ChordAtTime::LatestStarted; a slot
// without a start always qualifies).
//
// chord_event_at in the chord metadata and slot_chord_at_time read the slots in start order instead.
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

// The acceptance tests the chord-at-time look-ups hand slot_index_at: a label that is a known
// numeral with a triad quality, and a slot that gives a chord either by its numeral or by its own
// pitch classes.
bool known_numeral(std::string_view label);
template <typename Slot>
bool has_known_numeral(const Slot& slot) {
    return known_numeral(slot.label);
}
template <typename Slot>
bool numeral_or_tones(const Slot& slot) {
    return known_numeral(slot.label) || !slot.pitch_classes.empty();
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
    // The list index of the slot `at` reads its chord from, for a caller that reads the slot itself.
    std::optional<std::size_t> source_at(double time) const;

private:
    void add(const std::string& label, std::optional<double> start, double tonic, std::size_t index);
    std::optional<std::size_t> place_at(double time) const;

    // The slots with a known numeral, in list order.
    std::vector<std::optional<double>> starts_;
    std::vector<LabelChord> chords_;
    std::vector<std::size_t> indices_;  // each one's index in the list
    bool rising_ = true;  // every start present, none NaN, none below the one before
};

}  // namespace cantor::engine

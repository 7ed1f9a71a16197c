/*
 * Reads chords from chord slots through their Roman-numeral labels: a label and a tonic give a
 * triad of pitch classes, and a time selects the slot. The free functions search the slots on each
 * call, while LabelChordIndex resolves the triads once in its constructor and answers repeated
 * queries from parallel vectors. The tonic is fixed at construction, so a different tonic or
 * changed slots need a new index.
 */
#include "engine/chain/adapter_label_chords.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/theory/chord_at_time.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

LabelChord chord_of_triad(const std::array<double, 3>& triad) {
    LabelChord chord;
    chord.root = triad[0];
    for (double pc : triad) {
        if (!contains_value(chord.tones, pc)) chord.tones.push_back(pc);
    }
    return chord;
}

template <typename Slot, typename StartOf>
std::optional<LabelChord> numeral_chord_at(const std::vector<Slot>& slots, double time, double tonic, StartOf start_of) {
    const Slot* slot = slot_at(slots, time, ChordAtTime::LatestStarted, start_of,
                               has_known_numeral<Slot>);
    if (!slot) return std::nullopt;
    // The unchecked dereference relies on has_known_numeral having let through only labels that
    // give a triad.
    return chord_of_triad(*numeral_triad_pitch_classes(slot->label, tonic));
}

}  // namespace

bool known_numeral(std::string_view label) {
    return roman_numeral_root_offset(label) && roman_numeral_triad_quality(label);
}

std::optional<std::array<double, 3>> numeral_triad_pitch_classes(std::string_view label, double tonic) {
    const std::optional<double> offset = roman_numeral_root_offset(label);
    const std::optional<std::string_view> quality = roman_numeral_triad_quality(label);
    if (!offset || !quality) return std::nullopt;
    // Major is the default for any quality not named below. Offset 7 with tonic 9 and a major
    // quality gives root 4, third 8 and fifth 11.
    double third = 4.0, fifth = 7.0;
    if (*quality == "minor") third = 3.0;
    else if (*quality == "diminished") third = 3.0, fifth = 6.0;
    else if (*quality == "augmented") fifth = 8.0;
    const double root = pitch_class(*offset + tonic);
    return std::array<double, 3>{root, pitch_class(root + third), pitch_class(root + fifth)};
}

std::optional<std::vector<double>> numeral_or_tones_chord_at(const std::vector<SlotToneRecord>& slots, double time,
                                                             double tonic) {
    const SlotToneRecord* slot = slot_at(
        slots, time, ChordAtTime::LatestStarted, [](const SlotToneRecord& s) { return s.position; },
        numeral_or_tones<SlotToneRecord>);
    if (!slot) return std::nullopt;
    // A readable numeral wins over the slot's own pitch classes, which serve only as the fallback.
    if (const auto triad = numeral_triad_pitch_classes(slot->label, tonic))
        return std::vector<double>(triad->begin(), triad->end());
    return distinct_pitch_classes(slot->pitch_classes);
}

std::optional<LabelChord> label_chord_at(const std::vector<SlotRecord>& slots, double time, double tonic) {
    return numeral_chord_at(slots, time, tonic, [](const SlotRecord& s) { return s.position; });
}

std::optional<LabelChord> label_chord_at(const std::vector<SlotLabel>& slots, double time, double tonic) {
    return numeral_chord_at(slots, time, tonic, [](const SlotLabel& s) { return s.position; });
}

LabelChordIndex::LabelChordIndex(const std::vector<SlotLabel>& slots, double tonic) {
    for (std::size_t i = 0; i < slots.size(); ++i) add(slots[i].label, slots[i].position, tonic, i);
}

LabelChordIndex::LabelChordIndex(const std::vector<SlotRecord>& slots, double tonic) {
    for (std::size_t i = 0; i < slots.size(); ++i) add(slots[i].label, slots[i].position, tonic, i);
}

void LabelChordIndex::add(const std::string& label, std::optional<double> start, double tonic, std::size_t index) {
    const auto triad = numeral_triad_pitch_classes(label, tonic);
    if (!triad) return;
    // Equal starts keep the order rising, so 0, 4, 4 passes while 0, 4, 2 clears the flag for
    // good. Dereferencing the last start is valid because rising_ still being true means that
    // every earlier start was present.
    if (rising_ && (!start || std::isnan(*start) || (!starts_.empty() && *start < *starts_.back()))) rising_ = false;
    starts_.push_back(start);
    chords_.push_back(chord_of_triad(*triad));
    indices_.push_back(index);
}

std::optional<std::size_t> LabelChordIndex::place_at(double time) const {
    // The rising search dereferences each start without a test, which holds only while rising_ is
    // true.
    return rising_ ? rising_slot_index_at(starts_, time, [](const std::optional<double>& s) { return *s; })
                   : slot_index_at(starts_, time, ChordAtTime::LatestStarted, [](const std::optional<double>& s) { return s; });
}

std::optional<LabelChord> LabelChordIndex::at(double time) const {
    const std::optional<std::size_t> chosen = place_at(time);
    if (!chosen) return std::nullopt;
    return chords_[*chosen];
}

std::optional<std::size_t> LabelChordIndex::source_at(double time) const {
    const std::optional<std::size_t> chosen = place_at(time);
    if (!chosen) return std::nullopt;
    // Places count only the readable labels: if slot 1 of three was skipped, place 1 maps back to
    // slot 2.
    return indices_[*chosen];
}

}  // namespace cantor::engine

/*
 * Finds the chord sounding at a given time in the slot records, either by walking the list on each
 * call or through an index built once for many look-ups. Both routes prefer the triad of a slot's
 * numeral to its own tones and read an absent tonic as key 0. The index keeps the qualifying slots
 * in two parallel lists, start and chord, so a position found among the starts picks the chord
 * directly. The order of the starts, noted while building, decides how a look-up searches.
 */
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

double start_or_zero(const SlotRecord& s) { return s.position.value_or(0.0); }

}  // namespace

ChordPitchClassesAtTime chord_pitch_classes_at_time(const std::vector<SlotRecord>& slots, std::optional<double> tonic,
                                                    double time) {
    const double key = tonic.value_or(0.0);
    const SlotRecord* slot =
        slot_at(slots, time, ChordAtTime::LatestStarted, start_or_zero, numeral_or_tones<SlotRecord>);
    ChordPitchClassesAtTime out;
    if (!slot) return out;
    if (const auto triad = numeral_triad_pitch_classes(slot->label, key)) {
        out.root_class = (*triad)[0];
        out.fifth_class = (*triad)[2];
        out.class_list.assign(triad->begin(), triad->end());
    } else {
        out.class_list = distinct_pitch_classes(slot->pitch_classes);
    }
    return out;
}

SixthsChordIndex::SixthsChordIndex(const std::vector<SlotRecord>& slots, std::optional<double> tonic, bool numerals_only) {
    const double key = tonic.value_or(0.0);
    for (const SlotRecord& s : slots) {
        const double start = start_or_zero(s);
        // A NaN start never passes the walk's test and never moves its floor: it cannot count.
        if (std::isnan(start)) continue;
        ChordPitchClassesAtTime chord;
        if (const auto triad = numeral_triad_pitch_classes(s.label, key)) {
            chord.root_class = (*triad)[0];
            chord.fifth_class = (*triad)[2];
            chord.class_list.assign(triad->begin(), triad->end());
        } else if (!numerals_only && !s.pitch_classes.empty()) {
            chord.class_list = distinct_pitch_classes(s.pitch_classes);
        } else {
            // A slot that does not qualify leaves no entry at all, so the chord before it goes on
            // answering for later times.
            continue;
        }
        // Equal starts keep the flag: 0, 4, 4 still counts as rising, while 0, 4, 2 clears it for
        // good and sends at() back to the full walk, because bisection needs ordered starts.
        if (!starts_.empty() && start < starts_.back()) rising_ = false;
        starts_.push_back(start);
        chords_.push_back(std::move(chord));
    }
}

// The reference points into the index, so it must not outlive it; a time with no qualifying slot
// gets the empty chord.
const ChordPitchClassesAtTime& SixthsChordIndex::at(double time) const {
    auto start = [](double s) { return s; };
    const std::optional<std::size_t> chosen = rising_ ? rising_slot_index_at(starts_, time, start)
                                                      : slot_index_at(starts_, time, ChordAtTime::LatestStarted, start);
    return chosen ? chords_[*chosen] : none_;
}

std::optional<std::array<double, 3>> SixthsChordIndex::triad_at(double time) const {
    const ChordPitchClassesAtTime& chord = at(time);
    // The root check guards the three reads below: a chord taken from a slot's tones has no root
    // and may hold fewer than three classes.
    if (!chord.root_class) return std::nullopt;
    return std::array<double, 3>{chord.class_list[0], chord.class_list[1], chord.class_list[2]};
}

std::optional<std::array<double, 3>> chord_triad_pcs_at_time(const std::vector<SlotRecord>& slots,
                                                             std::optional<double> tonic, double time) {
    const double key = tonic.value_or(0.0);
    const SlotRecord* slot =
        slot_at(slots, time, ChordAtTime::LatestStarted, start_or_zero, has_known_numeral<SlotRecord>);
    if (!slot) return std::nullopt;
    return numeral_triad_pitch_classes(slot->label, key);
}

bool scale_tone_gate(bool gate, const std::optional<std::vector<double>>& scale_pitch_classes, double candidate) {
    if (!gate) return true;
    return scale_pitch_classes && contains_value(*scale_pitch_classes, pitch_class(candidate));
}

}  // namespace cantor::engine

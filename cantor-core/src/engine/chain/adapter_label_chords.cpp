#include "engine/chain/adapter_label_chords.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

struct Choice {
    const std::string* label = nullptr;
    double floor = -std::numeric_limits<double>::infinity();
};

void consider(Choice& choice, const std::string& label, std::optional<double> start, double time) {
    if (!roman_numeral_root_offset(label) || !roman_numeral_triad_quality(label)) return;
    if (start) {
        if (!(*start <= time + 0.01) || *start < choice.floor) return;
        choice.floor = *start;
    } else {
        choice.floor = -std::numeric_limits<double>::infinity();
    }
    choice.label = &label;
}

LabelChord chord_of_triad(const std::array<double, 3>& triad) {
    LabelChord chord;
    chord.root = triad[0];
    for (double pc : triad) {
        if (!contains_value(chord.tones, pc)) chord.tones.push_back(pc);
    }
    return chord;
}

std::optional<LabelChord> chord_of(const Choice& choice, double tonic) {
    if (!choice.label) return std::nullopt;
    return chord_of_triad(*numeral_triad_pitch_classes(*choice.label, tonic));
}

}  // namespace

std::optional<std::array<double, 3>> numeral_triad_pitch_classes(std::string_view label, double tonic) {
    const std::optional<double> offset = roman_numeral_root_offset(label);
    const std::optional<std::string_view> quality = roman_numeral_triad_quality(label);
    if (!offset || !quality) return std::nullopt;
    double third = 4.0, fifth = 7.0;
    if (*quality == "minor") third = 3.0;
    else if (*quality == "diminished") third = 3.0, fifth = 6.0;
    else if (*quality == "augmented") fifth = 8.0;
    const double root = pitch_class(*offset + tonic);
    return std::array<double, 3>{root, pitch_class(root + third), pitch_class(root + fifth)};
}

std::optional<std::vector<double>> numeral_or_tones_chord_at(const std::vector<SlotToneRecord>& slots, double time,
                                                             double tonic) {
    const SlotToneRecord* slot = latest_slot_at_time(
        slots, time, [](const SlotToneRecord& s) { return s.position; },
        [&](const SlotToneRecord& s) {
            return numeral_triad_pitch_classes(s.label, tonic).has_value() || !s.pitch_classes.empty();
        });
    if (!slot) return std::nullopt;
    if (const auto triad = numeral_triad_pitch_classes(slot->label, tonic))
        return std::vector<double>(triad->begin(), triad->end());
    return distinct_pitch_classes(slot->pitch_classes);
}

std::optional<LabelChord> label_chord_at(const std::vector<SlotRecord>& slots, double time, double tonic) {
    Choice choice;
    for (const SlotRecord& s : slots) consider(choice, s.label, s.position, time);
    return chord_of(choice, tonic);
}

std::optional<LabelChord> label_chord_at(const std::vector<SlotLabel>& slots, double time, double tonic) {
    Choice choice;
    for (const SlotLabel& s : slots) consider(choice, s.label, s.position, time);
    return chord_of(choice, tonic);
}

LabelChordIndex::LabelChordIndex(const std::vector<SlotLabel>& slots, double tonic) {
    for (const SlotLabel& s : slots) add(s.label, s.position, tonic);
}

LabelChordIndex::LabelChordIndex(const std::vector<SlotRecord>& slots, double tonic) {
    for (const SlotRecord& s : slots) add(s.label, s.position, tonic);
}

void LabelChordIndex::add(const std::string& label, std::optional<double> start, double tonic) {
    const auto triad = numeral_triad_pitch_classes(label, tonic);
    if (!triad) return;
    if (rising_ && (!start || std::isnan(*start) || (!starts_.empty() && *start < *starts_.back()))) rising_ = false;
    starts_.push_back(start);
    chords_.push_back(chord_of_triad(*triad));
}

std::optional<LabelChord> LabelChordIndex::at(double time) const {
    const double reach = time + 0.01;
    if (rising_) {
        // Every slot up to the last start within reach is taken in turn by the walk; the last wins.
        if (std::isnan(reach)) return std::nullopt;
        const auto past = std::upper_bound(starts_.begin(), starts_.end(), reach,
                                           [](double t, const std::optional<double>& s) { return t < *s; });
        if (past == starts_.begin()) return std::nullopt;
        return chords_[static_cast<std::size_t>(past - starts_.begin()) - 1];
    }
    std::optional<std::size_t> chosen;
    double floor = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < starts_.size(); ++i) {
        if (starts_[i]) {
            if (!(*starts_[i] <= reach) || *starts_[i] < floor) continue;
            floor = *starts_[i];
        } else {
            floor = -std::numeric_limits<double>::infinity();
        }
        chosen = i;
    }
    if (!chosen) return std::nullopt;
    return chords_[*chosen];
}

}  // namespace cantor::engine

#include "engine/chain/adapter_label_chords.hpp"

#include <limits>
#include <string>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/theory/pitch_class.hpp"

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

std::optional<LabelChord> chord_of(const Choice& choice, double tonic) {
    if (!choice.label) return std::nullopt;
    const double offset = *roman_numeral_root_offset(*choice.label);
    const std::string_view quality = *roman_numeral_triad_quality(*choice.label);
    double third = 4.0, fifth = 7.0;
    if (quality == "minor") third = 3.0;
    else if (quality == "diminished") third = 3.0, fifth = 6.0;
    else if (quality == "augmented") fifth = 8.0;
    LabelChord chord;
    chord.root = pitch_class(tonic + offset);
    for (double step : {0.0, third, fifth}) {
        const double pc = pitch_class(chord.root + step);
        if (!contains_value(chord.tones, pc)) chord.tones.push_back(pc);
    }
    return chord;
}

}  // namespace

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

}  // namespace cantor::engine

/*
 * Turns the adapter context into the values the clean-up passes read, and answers which chord,
 * melody pitch or voice note holds at a slot or time. A slot's chord comes from its record's
 * numeral first and from the chord index second. BothCleanupWork keeps references to the context
 * and its melody, so both must outlive it. The free functions and SoundingAtIndex find a voice's
 * note at a time, by scan or by bisection under the same rule.
 */
#include "engine/adapters/basic_triads/three_voice_both_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"

namespace cantor::engine::three_voice_both {

BothCleanupWork::BothCleanupWork(const AdapterContext& context)
    : melody(*context.melody),
      context_(context),
      events_(chord_events_of_records(context.records)),
      index_(events_),
      melody_index_(*context.melody) {
    // An empty scale leaves scale_set unset, so in_scale then accepts every pitch instead of none.
    if (context.scale && !context.scale->empty()) scale_set = distinct_pitch_classes(*context.scale);
    tonic_or_zero = context.tonic.value_or(0.0);
    const auto& params = context.params_as<BasicTriads3vBothParams>();
    upper_floor = params.upper_floor;
    bass_floor = params.bass_floor;
}

double BothCleanupWork::side_ceiling(bool above) const {
    if (!context_.bounds || !(context_.accessors & kSameSideBound)) return std::numeric_limits<double>::quiet_NaN();
    return ceiling_if_above(*context_.bounds, above);
}

// The numeral counts only when both its offset and its quality can be read; otherwise the chord at
// t is used. Offset 7 over tonic 2 with a minor quality gives root 9, third 0 and fifth 4, in that
// order, which later code relies on when it takes entry 1 as the third.
SlotChord BothCleanupWork::slot_chord(std::size_t slot, double t) const {
    const auto& records = *context_.records;
    if (slot < records.size()) {
        const std::string_view label = records[slot].label;
        const auto offset = roman_numeral_root_offset(label);
        const auto quality = roman_numeral_triad_quality(label);
        if (offset && quality) {
            double third = 4.0, fifth = 7.0;
            if (*quality == "diminished") third = 3.0, fifth = 6.0;
            else if (*quality == "augmented") fifth = 8.0;
            else if (*quality == "minor") third = 3.0;
            const double root = pitch_class(*offset + tonic_or_zero);
            return {root, {root, pitch_class(root + third), pitch_class(root + fifth)}};
        }
    }
    ChordReading reading = chord_at(t, slot);
    return {reading.root, std::move(reading.pitch_classes)};
}

ChordReading BothCleanupWork::chord_at(double t, std::size_t fallback) const {
    if (events_.empty()) return {};
    return chord_symbol_quality(index_, t, fallback, tonic_or_zero);
}

double BothCleanupWork::melody_pitch_at(std::size_t slot, double start) const {
    return melody_index_.at(slot, start)->pitch;
}

double BothCleanupWork::nearest_melody_pitch(double t) const {
    // A slot equal to the melody's length lies past its last note, which forces the nearest-start
    // look-up.
    return melody_index_.at(melody.size(), t)->pitch;
}

bool BothCleanupWork::in_scale(double p) const { return !scale_set || contains_value(*scale_set, pitch_class(p)); }

std::size_t note_sounding_at(const std::vector<Note>& notes, double t) {
    constexpr double e = 0.000001;
    std::optional<std::size_t> sounding, started;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const Note& n = notes[k];
        if (!(n.start <= t + e)) continue;
        // The strict comparisons keep the first of equal starts. With notes at 0 to 4 and 1 to 2,
        // time 3 gives the first note, still sounding, although the second started later; time 2
        // does too, since an end is exclusive.
        if (t + e < n.start + n.duration && (!sounding || n.start > notes[*sounding].start)) sounding = k;
        if (!started || n.start > notes[*started].start) started = k;
    }
    if (sounding) return *sounding;
    return started.value_or(0);
}

double pitch_sounding_at(const std::vector<Note>& notes, double t) { return notes[note_sounding_at(notes, t)].pitch; }

SoundingAtIndex::SoundingAtIndex(const std::vector<Note>& notes) : notes_(&notes), lines_(notes) {}

std::size_t SoundingAtIndex::at(double t) const {
    if (!lines_.ordered()) return note_sounding_at(*notes_, t);
    const std::vector<double>& starts = lines_.starts();
    const std::vector<double>& ends = lines_.ends();
    // The started notes are a prefix and, ends rising, the sounding ones the tail of that prefix;
    // the scan keeps the first note of the latest start among them.
    constexpr double e = 0.000001;
    const double by = t + e;
    const auto begin = starts.begin();
    const auto started = std::partition_point(begin, starts.end(), [&](double s) { return s <= by; });
    if (started == begin) return 0;
    const auto latest = std::lower_bound(begin, started, *(started - 1));
    const auto sounding =
        std::partition_point(ends.begin(), ends.begin() + (started - begin), [&](double end) { return !(by < end); });
    const auto first_sounding = begin + (sounding - ends.begin());
    if (first_sounding == started) return static_cast<std::size_t>(latest - begin);
    // Both positions bound the answer from below: it must have the latest start and must still
    // sound. With starts 0, 1, 1 and ends 1, 2, 3, time 2 gives latest 1 and first sounding 2, so
    // the answer is 2.
    return static_cast<std::size_t>(std::max(latest, first_sounding) - begin);
}

}  // namespace cantor::engine::three_voice_both

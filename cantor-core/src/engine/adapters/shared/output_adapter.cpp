/*
 * Reshapes voices and chord slots into the records other stages read, and answers small questions
 * about where a voice lies relative to the melody. The conversions keep one output entry per input
 * entry, so positions stay comparable between lists. The side report takes two steps:
 * voice_side_counts matches a voice's notes with melody notes, then harmony_side_report totals the
 * counts and derives a layout code. Melody look-up goes by note index first and by nearest start
 * past the melody's end, either scanning or through MelodyNoteIndex.
 */
#include "engine/adapters/shared/output_adapter.hpp"

#include <cmath>
#include <string>

#include "engine/chain/adapter_list_ops.hpp"
#include "engine/theory/candidate_orders.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::vector<std::vector<InputEvent>> convert_input_events(const std::vector<GeneratedVoice>& voices) {
    std::vector<std::vector<InputEvent>> out;
    out.reserve(voices.size());
    // A voice without notes still yields an empty list, so list k belongs to voice k.
    for (const GeneratedVoice& voice : voices) {
        std::vector<InputEvent> events;
        events.reserve(voice.notes.size());
        for (const VoicedNote& note : voice.notes) {
            InputEvent e;
            e.first_start = note.start;
            e.pitch = note.pitch;
            e.duration = note.duration;
            events.push_back(e);
        }
        out.push_back(std::move(events));
    }
    return out;
}

std::vector<Voice> build_harmony_voices(const std::vector<std::vector<InputEvent>>& events, std::size_t offset,
                                        double bar_length) {
    std::vector<Voice> voices;
    voices.reserve(events.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
        // Numbering is one-based after the offset: offset 2 names the first list "harmony-3".
        voices.push_back(Voice{"harmony-" + std::to_string(offset + k + 1), events_to_shaped_notes(events[k], bar_length)});
    }
    return voices;
}

std::vector<ChordEvent> chord_events_of(const std::vector<ChordSlot>& slots) {
    std::vector<ChordEvent> out;
    out.reserve(slots.size());
    for (const ChordSlot& s : slots) {
        ChordEvent e;
        // A NaN or infinite position leaves the start at its default, but the event is still
        // added, so the label and tones survive.
        if (std::isfinite(s.position)) e.start = s.position;
        e.label = s.label;
        e.tones = s.pitch_classes;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ChordEvent> chord_events_of_records(const std::optional<std::vector<SlotRecord>>& records) {
    return records ? chord_events_of(*records) : std::vector<ChordEvent>{};
}

std::vector<ChordEvent> chord_events_of(const std::vector<SlotRecord>& records) {
    std::vector<ChordEvent> events;
    events.reserve(records.size());
    for (const SlotRecord& r : records) {
        ChordEvent e;
        // The presence test must come before the dereference; absent and non-finite positions both
        // end with the default start.
        if (r.position && std::isfinite(*r.position)) e.start = *r.position;
        e.label = r.label;
        e.tones = r.pitch_classes;
        events.push_back(std::move(e));
    }
    return events;
}

std::vector<SlotLabel> project_slot_labels(const std::vector<ChordSlot>& slots) {
    std::vector<SlotLabel> out;
    out.reserve(slots.size());
    for (const ChordSlot& s : slots) out.push_back(SlotLabel{s.label, s.position});
    return out;
}

std::vector<SlotRecord> voices_to_slot_records(const std::vector<ChordSlot>& slots) {
    std::vector<SlotRecord> out;
    out.reserve(slots.size());
    for (const ChordSlot& s : slots) out.push_back(SlotRecord{s.position, s.label, s.pitch_classes});
    return out;
}

std::vector<SlotToneRecord> collect_slot_label_tone_records(const std::vector<ChordSlot>& slots) {
    std::vector<SlotToneRecord> out;
    out.reserve(slots.size());
    extend_slot_label_tone_records(slots, out);
    return out;
}

void extend_slot_label_tone_records(const std::vector<ChordSlot>& slots, std::vector<SlotToneRecord>& out) {
    // Appends without clearing, so records already in `out` stay ahead of the new ones.
    for (const ChordSlot& s : slots) out.push_back(SlotToneRecord{s.label, s.pitch_classes, s.position});
}

std::vector<std::vector<double>> triad_pitch_classes_from_roots(const std::vector<double>& roots,
                                                                const std::vector<std::string>& qualities,
                                                                std::size_t first_quality) {
    std::vector<std::vector<double>> out;
    out.reserve(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // Qualities are read from first_quality onward while roots start at 0; an index past the
        // end falls back to major.
        const std::size_t q = first_quality + i;
        const std::string quality = q < qualities.size() ? qualities[q] : "major";
        // Starts as major, and a quality changes just the intervals that differ. Root 11 with
        // "minor" gives 11, then 14 reduced to 2 and 18 reduced to 6.
        double third = 4.0, fifth = 7.0;
        if (quality == "minor") third = 3.0;
        else if (quality == "diminished") third = 3.0, fifth = 6.0;
        else if (quality == "augmented") fifth = 8.0;
        const double r = pitch_class(roots[i]);
        out.push_back({r, pitch_class(r + third), pitch_class(r + fifth)});
    }
    return out;
}

std::vector<std::vector<double>> pitch_class_lists(const std::vector<std::vector<double>>& lists) {
    std::vector<std::vector<double>> out;
    out.reserve(lists.size());
    for (const auto& list : lists) out.push_back(pitch_classes(list));
    return out;
}

std::vector<std::string> collect_quality_labels(const std::vector<double>& values) {
    // The values themselves are ignored; their number alone sets the length.
    return std::vector<std::string>(values.size(), "major");
}

std::vector<std::optional<double>> wrap_present_values(const std::vector<double>& values) {
    return std::vector<std::optional<double>>(values.begin(), values.end());
}

std::vector<double> slot_note_pitch_classes(const MachineClearSlot& slot) {
    std::vector<double> out;
    out.reserve(slot.sounding.size());
    for (const SoundingVoiceNote& n : slot.sounding) out.push_back(pitch_class(n.pitch));
    return out;
}

// Entry 0 stands for voice `first`, not voice 0; a range with first >= last gives an empty mask.
std::vector<bool> lower_group_voice_mask(const AdapterBounds& bounds, std::size_t first, std::size_t last) {
    std::vector<bool> out;
    for (std::size_t v = first; v < last; ++v) out.push_back(voice_is_below(bounds, static_cast<double>(v)));
    return out;
}

std::vector<double> per_voice_ceilings(const AdapterBounds& sides, const AdapterBounds& values, std::size_t first,
                                       std::size_t last) {
    std::vector<double> out;
    const std::vector<bool> lower = lower_group_voice_mask(sides, first, last);
    for (bool below : lower) out.push_back(below ? values.below_ceiling : values.above_ceiling);
    return out;
}

namespace {

// A note with neither start is treated as beginning at time 0.
double onset_of(const TimedPitch& p) { return p.first_start ? *p.first_start : p.second_start ? *p.second_start : 0.0; }

}  // namespace

std::optional<HarmonySideCounts> voice_side_counts(const std::vector<TimedPitch>& notes,
                                                   const std::vector<TimedPitch>& melody) {
    if (notes.empty() || melody.empty()) return std::nullopt;
    HarmonySideCounts counts;
    for (const TimedPitch& n : notes) {
        const double t = onset_of(n);
        const TimedPitch* against = nullptr;
        for (const TimedPitch& m : melody) {
            // The minimum width lets a zero-length melody note at 4.0 still contain an onset at
            // 4.0. A NaN duration is kept, which makes the containment test below false, so such a
            // note can be met through the nearest-onset search alone.
            const double w = m.duration > 0.0001 ? m.duration : (std::isnan(m.duration) ? m.duration : 0.0001);
            // The span is half-open: for melody notes at 0 and 1 of length 1, an onset at exactly
            // 1 meets the second.
            if (onset_of(m) <= t && t < onset_of(m) + w) {
                against = &m;
                break;
            }
        }
        // Reached for onsets in a gap, before the melody or after it. The strict comparison keeps
        // the first of equal distances, so onset 2 between short melody notes at 0 and 4 meets the
        // one at 0. The melody is non-empty here, so `against` is set when the loop ends.
        if (!against) {
            for (const TimedPitch& m : melody) {
                if (!against || std::fabs(onset_of(m) - t) < std::fabs(onset_of(*against) - t)) against = &m;
            }
        }
        if (against->pitch < n.pitch) counts.above += 1.0;
        else if (n.pitch < against->pitch) counts.below += 1.0;
    }
    if (counts.above == 0.0 && counts.below == 0.0) return std::nullopt;
    return counts;
}

HarmonySideReport harmony_side_report(const std::vector<TimedPitch>& melody,
                                      const std::vector<std::vector<TimedPitch>>& voices) {
    HarmonySideReport report;
    report.voices = collect_voice_side_counts(
        voices, [&](const std::vector<TimedPitch>& voice) { return voice_side_counts(voice, melody); });
    // Voices counting {4, 0} and {0, 4} give only_above 1, only_below 1 and totals of 4 and 4,
    // hence code 2 with an upper count of 1. Were the second {3, 1}, both_sides would be 1 and the
    // upper count would stay absent.
    for (const HarmonySideCounts& c : report.voices) {
        report.notes_above += c.above;
        report.notes_below += c.below;
        if (c.above > 0.0 && c.below == 0.0) report.only_above += 1.0;
        if (c.above == 0.0 && c.below > 0.0) report.only_below += 1.0;
        if (c.above > 0.0 && c.below > 0.0) report.both_sides += 1.0;
    }
    const double a = report.notes_above, b = report.notes_below;
    if (report.voices.empty()) {
        report.side_code = 3;
    } else if (a > 0.0 && b == 0.0) {
        report.side_code = 0;
        // Voices that counted no note are not in this list, so the number can be lower than the
        // real voice count.
        report.upper_voice_count = static_cast<double>(report.voices.size());
    } else if (a == 0.0 && b > 0.0) {
        report.side_code = 1;
        report.upper_voice_count = 0.0;
    } else if (a > 0.0 && b > 0.0) {
        report.side_code = 2;
        if (report.both_sides == 0.0) report.upper_voice_count = report.only_above;
    } else {
        report.side_code = 3;
    }
    return report;
}

// The returned pointers refer into the notes of `voices`; resizing or reallocating those note
// vectors invalidates them.
std::vector<std::pair<std::size_t, const Note*>> voices_with_note_at(const std::vector<Voice>& voices, std::size_t index) {
    std::vector<std::pair<std::size_t, const Note*>> out;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (voices[v].notes.size() > index) out.emplace_back(v, &voices[v].notes[index]);
    }
    return out;
}

std::vector<double> other_voice_pitches_at(const std::vector<Voice>& voices, std::size_t voice, std::size_t index) {
    std::vector<double> out;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (v != voice && voices[v].notes.size() > index) out.push_back(voices[v].notes[index].pitch);
    }
    return out;
}

std::vector<double> range_filter_collect(const std::vector<double>& candidates, double floor, double ceiling,
                                         bool below_only, double melody_pitch, bool below,
                                         const std::optional<std::vector<double>>& scale_set) {
    // The melody pitch goes ahead of below_only here, unlike in this function's own signature.
    // bool and double convert into each other silently, so a mix-up would still compile.
    return filter_candidates_in_bounds_by_side(candidates, floor, ceiling, melody_pitch, below_only, below, scale_set);
}

double default_upper_voice_count(Side side, double voice_count) {
    if (side == Side::Above) return voice_count;
    if (side == Side::Both) return 1.0;
    return 0.0;
}

double upper_voice_count(const AdapterContext& context, double voice_count) {
    const double u = context.above_voice_count ? *context.above_voice_count
                                               : default_upper_voice_count(context.side_kind, voice_count);
    // NaN needs its own branch: std::min would return voice_count for it, turning an undefined
    // count into "all voices above". Otherwise, with 3 voices, 5 becomes 3 and -1 becomes 0.
    return std::isnan(u) ? u : std::max(0.0, std::min(voice_count, u));
}

double lowest_or_common_floor(const AdapterContext& context, std::size_t voice, double common_floor) {
    // The -1 fallback matches no voice index, so without a pivot the common floor applies
    // throughout. For the pivot voice itself, a missing lower value means a floor of 0, not the
    // common floor.
    return static_cast<double>(voice) == context.pivot.value_or(-1.0) ? context.lower.value_or(0.0) : common_floor;
}

const Note* melody_note_for(const std::vector<Note>& melody, std::size_t index, double start) {
    // An index inside the melody wins regardless of `start`; null is returned just for an empty
    // melody.
    if (index < melody.size()) return &melody[index];
    const Note* best = nullptr;
    double best_distance = 0.0;
    for (const Note& m : melody) {
        const double d = std::fabs(m.start - start);
        if (!best || d < best_distance) {
            best = &m;
            best_distance = d;
        }
    }
    return best;
}

MelodyNoteIndex::MelodyNoteIndex(const std::vector<Note>& melody) : melody_(&melody) {
    starts_.reserve(melody.size());
    for (const Note& m : melody) {
        // Equal neighbouring starts still count as rising; one falling or non-finite start
        // switches bisection off for good. Starts are stored even then, keeping positions in
        // starts_ equal to positions in the melody.
        if (!std::isfinite(m.start) || (!starts_.empty() && m.start < starts_.back())) rising_ = false;
        starts_.push_back(m.start);
    }
}

const Note* MelodyNoteIndex::at(std::size_t index, double start) const {
    if (index < melody_->size()) return &(*melody_)[index];
    // Bisection needs ordered, finite numbers, so any other case goes to the linear scan. starts_
    // is a copy taken at construction and the melody is held by pointer, so it must outlive this
    // object and keep its length.
    if (!rising_ || !std::isfinite(start)) return melody_note_for(*melody_, index, start);
    const auto k = nearest_start_in_rising(starts_, start);
    return k ? &(*melody_)[*k] : nullptr;
}

}  // namespace cantor::engine

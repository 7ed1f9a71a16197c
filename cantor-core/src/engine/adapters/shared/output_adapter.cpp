#include "engine/adapters/shared/output_adapter.hpp"

#include <cmath>
#include <string>

#include "engine/theory/candidate_orders.hpp"
#include "engine/theory/pitch_class.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {

std::vector<std::vector<InputEvent>> convert_input_events(const std::vector<GeneratedVoice>& voices) {
    std::vector<std::vector<InputEvent>> out;
    out.reserve(voices.size());
    for (const GeneratedVoice& voice : voices) {
        std::vector<InputEvent> events;
        events.reserve(voice.notes.size());
        for (const VoicedNote& note : voice.notes) {
            InputEvent e;
            e.time0 = note.start;
            e.pitch = note.pitch;
            e.duration = note.duration;
            events.push_back(e);
        }
        out.push_back(std::move(events));
    }
    return out;
}

namespace {

double clamp_velocity(double v) {
    if (std::isnan(v)) return v;
    return v < 0.4 ? 0.4 : (v > 1.0 ? 1.0 : v);
}

}  // namespace

std::vector<Voice> build_adapter_voices(const std::vector<std::vector<InputEvent>>& events, double bar_length) {
    std::vector<Voice> voices;
    voices.reserve(events.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
        Voice voice;
        voice.id = "harmony-" + std::to_string(k + 1);
        const std::vector<InputEvent>& list = events[k];
        const double n = static_cast<double>(list.size());
        voice.notes.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const InputEvent& e = list[i];
            const double index = static_cast<double>(i);
            const double start = e.time0 ? *e.time0 : e.time1 ? *e.time1 : e.time2 ? *e.time2 : index;
            const double r = list.empty() ? 0.5 : index / n;
            const double m = std::fmod(std::floor(start), bar_length);
            const double h = (m == 0.0 || (m == 2.0 && bar_length >= 4.0)) ? 0.81 : 0.75;
            const double z = (r - 0.65) / 0.35;
            const double shape = 0.88 + 0.2 * js_exp(-(z * z));
            const double wobble = 1.0 + 0.1 * js_sin(7.3 * index + 0.5);
            Note note;
            note.pitch = e.pitch;
            note.start = start;
            note.duration = e.duration;
            note.velocity = clamp_velocity(h * shape * wobble);
            voice.notes.push_back(note);
        }
        voices.push_back(std::move(voice));
    }
    return voices;
}

std::vector<ChordEvent> chord_events_of(const std::vector<ChordSlot>& slots) {
    std::vector<ChordEvent> out;
    out.reserve(slots.size());
    for (const ChordSlot& s : slots) {
        ChordEvent e;
        if (std::isfinite(s.position)) e.start = s.position;
        e.label = s.label;
        e.tones = s.pitch_classes;
        out.push_back(std::move(e));
    }
    return out;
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

std::vector<SlotToneRecord> extend_slot_label_tone_records(const std::vector<ChordSlot>& slots) {
    std::vector<SlotToneRecord> out;
    out.reserve(slots.size());
    for (const ChordSlot& s : slots) out.push_back(SlotToneRecord{s.label, s.pitch_classes, s.position});
    return out;
}

bool is_chord_style_id(const std::string* style_id) {
    if (!style_id) return false;
    const std::string& s = *style_id;
    return s == "basic-triads" || s == "close-harmony" || s == "four-part-satb" || s == "gospel-voicings" ||
           s == "smooth-pop-chords";
}

HarmonySideReport harmony_side_report(const std::vector<Voice>& voices, const std::vector<Note>& melody) {
    HarmonySideReport report;
    for (const Voice& voice : voices) {
        HarmonySideCounts counts;
        for (const Note& note : voice.notes) {
            const Note* against = nullptr;
            for (const Note& m : melody) {
                if (m.start <= note.start + 1e-6) against = &m;
            }
            if (!against && !melody.empty()) against = &melody.front();
            if (!against) continue;
            if (note.pitch > against->pitch) {
                ++counts.above;
                counts.above_sum += note.pitch - against->pitch;
            } else if (note.pitch < against->pitch) {
                ++counts.below;
                counts.below_sum += against->pitch - note.pitch;
            }
        }
        if (counts.above > 0 && counts.below == 0) ++report.only_above;
        else if (counts.below > 0 && counts.above == 0) ++report.only_below;
        else if (counts.above > 0 && counts.below > 0) ++report.both_sides;
        report.voices.push_back(counts);
    }
    const bool any_above = report.only_above > 0 || report.both_sides > 0;
    const bool any_below = report.only_below > 0 || report.both_sides > 0;
    report.side_code = any_above && any_below ? 2 : any_below ? 1 : 0;
    return report;
}

std::vector<std::pair<std::size_t, const Note*>> voices_with_note_at(const std::vector<Voice>& voices, std::size_t index) {
    std::vector<std::pair<std::size_t, const Note*>> out;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (voices[v].notes.size() > index) out.emplace_back(v, &voices[v].notes[index]);
    }
    return out;
}

std::vector<double> collect_slot_pairs(const std::vector<Voice>& voices, std::size_t voice, std::size_t index) {
    std::vector<double> out;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (v != voice && voices[v].notes.size() > index) out.push_back(voices[v].notes[index].pitch);
    }
    return out;
}

std::vector<double> range_filter_collect(const std::vector<double>& candidates, double floor, double ceiling,
                                         bool below_only, double melody_pitch, bool below,
                                         const std::optional<std::vector<double>>& scale_set) {
    return filter_candidates_in_bounds_by_side(candidates, floor, ceiling, melody_pitch, below_only, below, scale_set);
}

const Note* melody_note_for(const std::vector<Note>& melody, std::size_t index, double start) {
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

}  // namespace cantor::engine

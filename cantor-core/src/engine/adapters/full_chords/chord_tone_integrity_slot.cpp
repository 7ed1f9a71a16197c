/*
 * Shared groundwork for the steps that work on one slot: it turns a melody note into a time
 * window, finds which note of each voice sounds there, and measures how well a set of pitches
 * covers the chord. Both coverage measures rest on one count, so the missing tones and the score
 * treat excused tones alike. The register methods pack their settings into a single query that
 * floor and ceiling lookups pass on. Nothing here changes the voices; callers use the returned
 * indices to rewrite pitches.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_slot.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

namespace {

// Exact equality on doubles, so both sides have to be pitch classes in the same normalised form.
bool contains(const std::vector<double>& list, double value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<double> distinct_classes(const std::vector<double>& pitches) {
    std::vector<double> out;
    for (double p : pitches) push_unique_value(out, pitch_class(p));
    return out;
}

struct Coverage {
    double present = 0.0;
    double absent = 0.0;
    // Harsh pairs counted against the melody, credited as if that many tones were covered.
    double excused = 0.0;
};

Coverage coverage(const SlotHarmony& slot, const std::vector<double>& pitches) {
    const std::vector<double> sounding = distinct_classes(pitches);
    Coverage c;
    // Chord entries are compared as stored, without reduction, and a class listed twice is counted
    // twice.
    for (double pc : slot.chord_pcs) {
        if (contains(sounding, pc)) c.present += 1.0;
        else c.absent += 1.0;
    }
    c.excused = static_cast<double>(
        count_harsh_non_chord_pairs(slot.melody_pitch, slot.chord_pcs, sounding, slot.third_rule, slot.third_pc));
    return c;
}

}  // namespace

// Distances shrink in number as the melody rises: 15 is dropped from 84 on and 12 from 96 on, so a
// melody of 90 yields 5, 7, 9 and 12.
std::vector<double> preferred_offsets_below(double m) {
    if (m < 84.0) return {5.0, 7.0, 9.0, 12.0, 15.0};
    if (m < 96.0) return {5.0, 7.0, 9.0, 12.0};
    return {5.0, 7.0, 9.0};
}

SlotWindow slot_window(const Note& n) {
    SlotWindow w{n.start, n.duration > 0.0 ? n.start + n.duration : n.start};
    // Guarantees a window with some length, so overlap tests can succeed: a note at 2 with
    // duration 0 gets 2 to 2.01.
    if (!(w.end > w.start)) w.end = w.start + 0.01;
    return w;
}

bool IntegrityRegisters::lower_by_index(std::size_t voice) const {
    // Dereferences record, which must be set before this is called.
    return voice_is_below(*record, static_cast<double>(voice));
}

RegisterContext IntegrityRegisters::question(std::size_t voice, double melody_pitch, bool allow_under_melody) const {
    RegisterContext q;
    q.side = side_kind;
    q.voice_count = voice_count;
    q.voice_index = static_cast<double>(voice);
    q.lowest_voice_index = lowest_voice_index;
    q.upper_voice_count = upper_voice_count;
    q.melody_pitch = melody_pitch;
    q.default_ceiling = default_ceiling();
    // Takes the same value as upper_ceiling_base, so the two ceilings move together.
    q.lower_voice_ceiling = upper_ceiling_base();
    q.upper_ceiling_base = upper_ceiling_base();
    q.lowest_voice_floor = lowest_voice_floor;
    q.default_floor = default_floor;
    q.allow_under_melody = allow_under_melody;
    return q;
}

double IntegrityRegisters::floor(std::size_t voice, double melody_pitch) const {
    return voice_floor_by_side(question(voice, melody_pitch, true));
}

double IntegrityRegisters::under_melody_ceiling(std::size_t voice, double melody_pitch) const {
    // The result can be NaN as far as callers are concerned; search_split_pair tests for it before
    // using the ceiling.
    return harmony_voice_ceiling_by_side(question(voice, melody_pitch, true));
}

std::vector<std::optional<std::size_t>> sounding_note_indices(const std::vector<Voice>& voices, std::size_t first,
                                                              std::size_t end, const SlotWindow& window,
                                                              const std::vector<SoundingWindowIndex>* index) {
    std::vector<std::optional<std::size_t>> out;
    out.reserve(end > first ? end - first : 0);
    for (std::size_t v = first; v < end; ++v) {
        // The prepared index is addressed by voice number, not by position in the result, so it
        // must cover voices up to end. Without one, the notes of the voice are searched directly.
        out.push_back(index ? (*index)[v].at(window.start, window.end)
                            : sounding_note_index(voices[v].notes, window.start, window.end));
    }
    return out;
}

std::vector<std::optional<double>> sounding_voice_pitches(const std::vector<Voice>& voices,
                                                          const std::vector<std::optional<std::size_t>>& notes,
                                                          std::size_t first) {
    std::vector<std::optional<double>> out;
    out.reserve(notes.size());
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // first has to be the value the indices were gathered with; another one would read the
        // pitches of the wrong voices.
        if (notes[k]) out.push_back(voices[first + k].notes[*notes[k]].pitch);
        else out.push_back(std::nullopt);
    }
    return out;
}

double missing_chord_tone_count(const SlotHarmony& slot, const std::vector<double>& pitches) {
    const Coverage c = coverage(slot, pitches);
    // Excused tones can outnumber the absent ones, hence the cut at 0. Two absent and one excused
    // leave 1 missing.
    return std::max(0.0, c.absent - c.excused);
}

double chord_coverage_score(const SlotHarmony& slot, const std::vector<double>& pitches) {
    const Coverage c = coverage(slot, pitches);
    // Capped at the chord size, so with four tones, 3 present and 2 excused score 4. An empty
    // chord scores 0.
    return std::min(c.present + c.excused, static_cast<double>(slot.chord_pcs.size()));
}

VoiceSlotNote voice_slot_note(const std::vector<Voice>& voices, std::size_t voice, std::size_t note) {
    const std::vector<Note>& notes = voices[voice].notes;
    VoiceSlotNote r;
    r.voice = voice;
    r.note = note;
    r.pitch = notes[note].pitch;
    // Neighbours are the adjacent notes in the line, however long the rest between them; at either
    // end the flag stays unset.
    if (note > 0) {
        r.has_previous = true;
        r.previous = notes[note - 1].pitch;
    }
    if (note + 1 < notes.size()) {
        r.has_next = true;
        r.next = notes[note + 1].pitch;
    }
    return r;
}

bool is_chord_pc(const SlotHarmony& slot, double pitch) { return contains(slot.chord_pcs, pitch_class(pitch)); }

bool in_scale(const std::optional<std::vector<double>>& scale_pcs, double pitch) {
    // No scale at all admits every pitch, whereas a scale that is present but empty admits none.
    return !scale_pcs || contains(*scale_pcs, pitch_class(pitch));
}

bool semitone_apart(double a, double b) {
    // Order does not matter, and octaves are folded away: 60 and 73 are 13 apart, which leaves 1
    // and counts.
    const double r = std::fmod(std::fabs(a - b), 12.0);
    return r == 1.0 || r == 11.0;
}

}  // namespace cantor::engine::full_chords

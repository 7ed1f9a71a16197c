/*
 * Goes through the slots from the second on and puts a voice back on the pitch it had one slot
 * earlier when that pitch belongs to the new chord and clears the register, the melody and the
 * other two voices. The lowest voice, and a voice that is not under the melody, keep their notes.
 * Pitches are written in place from left to right, so a tone kept in one slot can be kept again in
 * the next.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"

#include <algorithm>
#include <cmath>

#include "engine/chain/adapter_list_ops.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

void output_adapter_smooth_pop_common_tone_retention(std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context) {
    if (context.style != StyleId::SmoothPopChords) return;
    if (!context.melody || context.melody->empty() || count != 3 || voices.size() < 3 || !context.bounds) return;
    const OptionalPitchClassLists* chords = context.pitch_classes_by_position;
    if (!chords) return;
    const std::vector<Note>& melody = *context.melody;
    const double floor = context.lower.value_or(context.bounds->bass_floor);
    const double ceiling = context.bounds->below_ceiling;
    const std::size_t n = std::min({melody.size(), voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});

    for (std::size_t i = 1; i < n; ++i) {
        if (i >= chords->size() || !(*chords)[i] || (*chords)[i]->empty()) continue;
        const double h = melody[i].pitch;
        const std::vector<double> chord = pitch_classes(*(*chords)[i]);
        // The first listed class stands in for the root when the roots list is absent, too short
        // or holds NaN for this slot.
        double root = chord.front();
        if (context.roots && i < context.roots->size() && !std::isnan((*context.roots)[i])) {
            root = pitch_class((*context.roots)[i]);
        }
        // The first class 3 or 4 semitones over the root; adding 12 keeps the remainder positive.
        // Root 9 and class 0 give (0 - 9 + 12) mod 12 = 3. Without such a class the guard on the
        // third below does not apply.
        std::optional<double> third;
        for (double g : chord) {
            const double up = std::fmod(g - root + 12.0, 12.0);
            if (up == 3.0 || up == 4.0) {
                third = g;
                break;
            }
        }
        // The slot's pitches as they were when it began; both movable voices are tested against them.
        const std::vector<std::pair<std::size_t, double>> entries = voices_with_note_at_b(voices, i);
        if (entries.size() != 3) continue;
        std::size_t lowest = entries[0].first;
        double lowest_pitch = entries[0].second;
        for (const auto& [v, p] : entries) {
            if (p < lowest_pitch) {
                lowest_pitch = p;
                lowest = v;
            }
        }
        for (const auto& [v, f] : entries) {
            if (v == lowest || f >= h) continue;
            const double held = voices[v].notes[i - 1].pitch;
            if (held == f || !contains_value(chord, pitch_class(held))) continue;
            // The held pitch must stay at least a semitone under the new melody note, which may
            // have come down since the last slot.
            if (held < floor || held > h - 1.0 || held > ceiling) continue;
            const std::vector<double> others = keep_other_than(entries, v);
            bool clash = false;
            for (double other : others) {
                if (held == other || interval_class(std::fabs(held - other)) == 1.0) clash = true;
            }
            if (clash || interval_class(std::fabs(held - h)) == 1.0) continue;
            // A voice that brings the chord's sole third is not pulled off it. With chord 0, 4, 7,
            // melody 72, other voices on 48 and 55 and a step from 67 to 64, nobody else sounds
            // class 4, so 64 stays although 67 is a common tone.
            if (third && pitch_class(f) == *third && pitch_class(held) != *third && pitch_class(h) != *third &&
                std::none_of(others.begin(), others.end(), [&](double o) { return pitch_class(o) == *third; })) {
                continue;
            }
            voices[v].notes[i].pitch = held;
        }
    }
}

}  // namespace cantor::engine

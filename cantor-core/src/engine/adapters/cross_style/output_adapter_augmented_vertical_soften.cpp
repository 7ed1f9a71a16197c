/*
 * Slot by slot, the pass gathers the classes of the melody and the voices, and when they contain
 * an augmented triad it tries moving one voice that sounds a triad tone. Candidates must stay on
 * their side of the melody, in range and in the scale, and must break the triad without new harsh
 * intervals. The cheapest one is written back, at most one note per slot; if none qualifies, the
 * slot is left alone. Melody and voices are paired by note index, not by time.
 */
#include "engine/adapters/cross_style/output_adapter_augmented_vertical_soften.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

using Entries = std::vector<std::pair<std::size_t, double>>;

// The melody's class first, then each voice's class not yet present.
std::vector<double> sounding_set(double melody, const Entries& entries) {
    std::vector<double> set{pitch_class(melody)};
    for (const auto& e : entries) {
        const double pc = pitch_class(e.second);
        if (!contains_value(set, pc)) set.push_back(pc);
    }
    return set;
}

}  // namespace

// Classes wrap past 11: in 0, 4, 8 a start on 8 finds 0 and 4, so the order of the classes does
// not matter.
bool has_augmented_triad(const std::vector<double>& classes) {
    for (double a : classes) {
        if (contains_value(classes, pitch_class(a + 4.0)) && contains_value(classes, pitch_class(a + 8.0))) return true;
    }
    return false;
}

void output_adapter_augmented_vertical_soften(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.style != StyleId::BasicTriads && c.style != StyleId::SmoothPopChords) return;
    const std::size_t n = std::min(count, voices.size());
    if (!c.melody || c.melody->empty() || n == 0 || !c.scale || c.scale->empty() || !c.bounds) return;
    const std::vector<double> scale = distinct_pitch_classes(*c.scale);
    const std::vector<Note>& melody = *c.melody;
    // The shortest of the melody and the first n voices sets the limit, so index t is valid in
    // each of them.
    std::size_t slots = melody.size();
    for (std::size_t v = 0; v < n; ++v) slots = std::min(slots, voices[v].notes.size());
    const double bass_floor = c.lower.value_or(c.bounds->bass_floor);
    const double upper_floor = c.params_as<AugmentedVerticalSoftenParams>().upper_floor;

    for (std::size_t t = 0; t < slots; ++t) {
        const double u = melody[t].pitch;
        const Entries entries = voices_with_note_at_b(voices, t);
        const std::vector<double> set = sounding_set(u, entries);
        std::optional<double> root;
        for (double a : set) {
            if (contains_value(set, pitch_class(a + 4.0)) && contains_value(set, pitch_class(a + 8.0))) {
                root = a;
                break;
            }
        }
        if (!root) continue;
        // The triad divides the octave evenly, so whichever of its tones was found first gives the
        // same three classes.
        const std::vector<double> triad{*root, pitch_class(*root + 4.0), pitch_class(*root + 8.0)};
        std::optional<std::vector<double>> chord;
        if (c.pitch_classes_by_position && t < c.pitch_classes_by_position->size() && (*c.pitch_classes_by_position)[t])
            chord = distinct_pitch_classes(*(*c.pitch_classes_by_position)[t]);

        struct Move {
            std::size_t voice;
            double pitch;
            double cost;
        };
        std::optional<Move> best;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto [k, v] = entries[e];
            if (!contains_value(triad, pitch_class(v))) continue;
            // A voice in unison with the melody counts as below it and can therefore only move
            // down.
            const bool over = v > u;
            const double low = over ? upper_floor : bass_floor;
            const double high = over ? c.bounds->above_ceiling : c.bounds->below_ceiling;
            for (double w = -7.0; w <= 7.0; w += 1.0) {
                if (w == 0.0) continue;
                const double z = v + w;
                if (over ? z <= u : z >= u) continue;
                if (z < low || z > high) continue;
                if (!contains_value(scale, pitch_class(z))) continue;
                // The whole slot is tested again with the move applied, because another voice or
                // the melody may double the class being left, and then the triad would still
                // sound.
                Entries moved = entries;
                moved[e].second = z;
                if (has_augmented_triad(sounding_set(u, moved))) continue;
                // Against the melody classes 1 and 6 are both refused; against the other voices
                // only class 1 is.
                const double to_melody = interval_class(z - u);
                if (to_melody == 1.0 || to_melody == 6.0) continue;
                bool rub = false;
                bool doubles = pitch_class(z) == pitch_class(u);
                for (std::size_t o = 0; o < entries.size(); ++o) {
                    if (o == e) continue;
                    if (interval_class(z - entries[o].second) == 1.0) rub = true;
                    if (pitch_class(z) == pitch_class(entries[o].second)) doubles = true;
                }
                if (rub) continue;
                // Distance is weighed against fit: one semitone to a pitch outside the chord costs
                // 5, so three semitones to an undoubled chord tone wins at 3.
                double cost = std::fabs(w);
                if (chord && !chord->empty() && !contains_value(*chord, pitch_class(z))) cost += 4.0;
                if (doubles) cost += 3.0;
                // Strictly cheaper is required, so ties go to the earlier voice and, within a
                // voice, to the lower pitch, since w rises from -7.
                if (!best || cost < best->cost) best = Move{k, z, cost};
            }
        }
        if (best) voices[best->voice].notes[t].pitch = best->pitch;
    }
}

}  // namespace cantor::engine

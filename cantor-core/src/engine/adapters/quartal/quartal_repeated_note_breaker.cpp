/*
 * Walks the second voice run by run, where a run is a stretch of consecutive notes of equal pitch,
 * and repitches alternate notes in runs of three or more. For each such note it gathers chord
 * tones and fixed steps around the old pitch, sorts them, and takes the first that passes the
 * filters against the melody, the first voice, the scale and the register. The first voice and all
 * note times stay as they are.
 */
#include "engine/adapters/quartal/quartal_repeated_note_breaker.hpp"

#include <cmath>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

void quartal_style_adapter(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || context.style != StyleId::QuartalVoicings ||
        context.side_kind != Side::Above || !context.records || context.records->empty() || count != 2 ||
        voices.size() < 2 || !context.bounds)
        return;
    if (voices[0].notes.empty()) return;
    const AdapterBounds& bounds = *context.bounds;
    const std::vector<Note>& melody = *context.melody;
    const std::vector<Note> first = voices[0].notes;
    std::vector<Note>& second = voices[1].notes;
    const double tonic = context.tonic.value_or(0.0);
    const bool below = voice_is_below(bounds, 1.0);
    const double floor = context.pivot_count && *context.pivot_count == 1
                             ? bounds.bass_floor
                             : context.params_as<QuartalFloorParams>().floor;
    const double ceiling = ceiling_if_below(bounds, below);

    std::size_t s = 0;
    while (s < second.size()) {
        std::size_t end = s + 1;
        while (end < second.size() && second[end].pitch == second[s].pitch) ++end;
        const std::size_t run = end - s;
        // A run of five changes its third and fifth notes. The notes between keep the old pitch,
        // so a changed note differs from its neighbours in the run. The run's end was fixed before
        // the first change, so new pitches cannot split it.
        for (std::size_t k = s + 2; run >= 3 && k < end; k += 2) {
            const double t = second[k].start;
            const double p = second[k].pitch;
            const double m = melody_note_for(melody, k, t)->pitch;
            const double v = melody_note_for(first, k, t)->pitch;
            const auto chord = label_chord_at(*context.records, t, tonic);
            std::vector<double> candidates;
            auto add = [&](double x) {
                if (!contains_value(candidates, x)) candidates.push_back(x);
            };
            // Chord tones are spread over five octaves around the old pitch: for 67 the octave is
            // 5, so tone 0 yields 36, 48, 60, 72 and 84.
            if (chord) {
                const double octave = std::floor(p / 12.0);
                for (double c : chord->tones)
                    for (double o = octave - 2.0; o <= octave + 2.0; o += 1.0) add(12.0 * o + c);
            }
            for (double d : {-2.0, 2.0, -3.0, 3.0, -4.0, 4.0, -5.0, 5.0, -7.0, 7.0, -1.0, 1.0, -12.0, 12.0}) add(p + d);
            // Without this the old pitch, which can itself be a chord tone, could win and leave
            // the repetition in place.
            std::erase(candidates, p);
            const std::vector<double> tones = chord ? chord->tones : std::vector<double>{};
            // The order decides the result, since the loop below stops at the first candidate that
            // passes.
            stable_order_by(candidates, [&](double a, double b) { return pitch_class_membership_before(tones, p, a, b); });
            for (double x : candidates) {
                if (!(x > v)) continue;
                if (!(x > m) && !below) continue;
                if (below && x >= m) continue;
                if (!(floor <= x && x <= ceiling)) continue;
                if (context.scale && !context.scale->empty() && !contains_value(*context.scale, pitch_class(x))) continue;
                if (x == v) continue;
                const double dm = std::fmod(std::fabs(x - m), 12.0);
                // Leaves a minor or major sixth, octaves ignored: against a melody at 60, both 69
                // and 81 give 9.
                if (dm != 8.0 && dm != 9.0) continue;
                const double dv = std::fmod(std::fabs(x - v), 12.0);
                if (dv == 1.0 || dv == 11.0) continue;
                // When the first voice is at 57 or lower, the two must be more than 2 apart: 57
                // with 59 is refused, 58 with 60 passes.
                if (!(std::min(x, v) > 57.0 || std::fabs(x - v) > 2.0)) continue;
                // If no candidate gets this far, the note keeps its old pitch.
                second[k].pitch = x;
                break;
            }
        }
        s = end;
    }
}

}  // namespace cantor::engine

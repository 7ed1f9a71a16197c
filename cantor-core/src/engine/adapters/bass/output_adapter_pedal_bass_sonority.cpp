/*
 * Measures a bass line against the melody in two passes and returns plain counts and means. The
 * first pass walks the bass alone for durations, distinct pitches and movement; the second takes
 * the bass note sounding at each melody start and sorts the meeting into pedal, off-pedal, clash
 * or uncovered. Both passes take durations through the same helper, so a note with a bad duration
 * has one length throughout.
 */
#include "engine/adapters/bass/output_adapter_pedal_bass_sonority.hpp"

#include <cmath>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

double pedal_span_duration(const Note& note) {
    return std::isfinite(note.duration) && note.duration > 0.0 ? note.duration : 1.0;
}

PedalLineStats output_adapter_pedal_bass_sonority(const PedalLineInput& input) {
    PedalLineStats s;
    const double p = pitch_class(input.pedal_pitch_class.value_or(0.0));
    const double f = pitch_class(p + 7.0);
    s.melody_notes = static_cast<double>(input.melody.size());
    s.bass_notes = static_cast<double>(input.bass.size());
    s.notes_per_melody_note = input.melody.empty() ? 0.0 : s.bass_notes / s.melody_notes;
    // With no bass each melody note is uncovered and the other counts stay 0; leaving here also
    // keeps the mean below from dividing by zero.
    if (input.bass.empty()) {
        s.uncovered = s.melody_notes;
        return s;
    }
    std::vector<double> distinct;
    double total = 0.0;
    for (std::size_t i = 0; i < input.bass.size(); ++i) {
        const Note& b = input.bass[i];
        if (!contains_value(distinct, b.pitch)) distinct.push_back(b.pitch);
        const double d = pedal_span_duration(b);
        if (d > s.max_duration) s.max_duration = d;
        if (d >= 2.0) s.long_notes += 1.0;
        total += d;
        if (i > 0) {
            if (b.pitch != input.bass[i - 1].pitch) s.pitch_changes += 1.0;
            else s.repeats += 1.0;
        }
    }
    s.distinct_pitches = static_cast<double>(distinct.size());
    s.mean_duration = total / s.bass_notes;
    for (std::size_t k = 0; k < input.melody.size(); ++k) {
        const double t = input.melody[k].start;
        const double m = input.melody[k].pitch;
        const Note* sounding = nullptr;
        for (const Note& b : input.bass) {
            // The span is half-open, so a note ending exactly at t does not cover it. The first
            // match in list order wins when bass notes overlap.
            if (b.start <= t && t < b.start + pedal_span_duration(b)) {
                sounding = &b;
                break;
            }
        }
        if (!sounding) {
            s.uncovered += 1.0;
            continue;
        }
        const double b = sounding->pitch;
        const double pcb = pitch_class(b);
        if (pcb == p || pcb == f) s.pedal_hits += 1.0;
        else s.off_pedal_hits += 1.0;
        const double d = std::fabs(m - b);
        // Clashes count only low and close: melody 50 over bass 37 gives d = 13 and i = 1, both a
        // harsh and a second clash, while melody 54 is never tested.
        if (!(m <= 53.0 && d <= 14.0)) continue;
        const double i = std::fmod(d, 12.0);
        if (i == 1.0 || i == 6.0 || i == 11.0) s.harsh_clashes += 1.0;
        if (i == 1.0 || i == 2.0 || i == 10.0 || i == 11.0) {
            s.second_clashes += 1.0;
            // The chord lists are per melody note, so the melody note's own list judges the second.
            if (k < input.chord_pitch_classes.size()) {
                const std::vector<double>& chord = input.chord_pitch_classes[k];
                if (!chord.empty() && !contains_value(chord, pcb)) s.unsupported_seconds += 1.0;
            }
        }
    }
    return s;
}

}  // namespace cantor::engine

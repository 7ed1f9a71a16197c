/*
 * Finds the places where the melody moves while a voice above it holds its pitch, and gives that
 * voice a new chord tone in the melody's direction. Octaves of the chord at the later position are
 * tested for order, unisons, direction, leap and parallels, and the nearest one left wins. Moves
 * are written into the voices at once, so later voices and positions are tested against them,
 * while the question of which notes were held is put to a copy taken at the start.
 */
#include "engine/adapters/cross_style/output_adapter_melody_contour_revoice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/search/pitch_scan.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_watch.hpp"

namespace cantor::engine {

void output_adapter_melody_contour_revoice(std::vector<Voice>& voices, const MelodyContourRevoiceContext& context) {
    if (!context.enabled || context.melody.size() < 2 || voices.empty()) return;
    std::size_t d = std::min(context.chordPitchClassesByPosition.size(), context.melody.size());
    for (const Voice& v : voices) d = std::min(d, v.notes.size());
    if (d < 2) return;
    // Held notes are looked up in these original pitches. In the live ones, a voice moved at one
    // position would no longer look held at the next and would be left behind there.
    std::vector<std::vector<double>> snapshot;
    for (const Voice& v : voices) {
        std::vector<double> pitches;
        for (const Note& n : v.notes) pitches.push_back(n.pitch);
        snapshot.push_back(std::move(pitches));
    }
    const MelodyBound bound(context.melody);
    const std::optional<ParallelWatch> watch = watch_parallels(context.melody, voices, context.no_new_parallels);
    for (std::size_t i = 1; i < d; ++i) {
        const double l = context.melody[i - 1].pitch;
        const double m = context.melody[i].pitch;
        if (l == m) continue;
        const auto& chord = context.chordPitchClassesByPosition[i];
        if (chord.empty()) continue;
        for (std::size_t j = 0; j < voices.size(); ++j) {
            const double v = snapshot[j][i - 1], w = snapshot[j][i];
            if (!(v > l && w > m && v == w)) continue;
            // The live pitch, perhaps already moved at i - 1, so direction and leap are measured
            // from what now sounds.
            const double prev = voices[j].notes[i - 1].pitch;
            // Where asked, the moved voice stays between the parts sounding next under and over it, so the
            // parts keep their order.
            double under = -std::numeric_limits<double>::infinity(), over = std::numeric_limits<double>::infinity();
            // So too where the style forbids parallels: the placement it takes instead of the nearest one
            // (which would make one) stays within the chord the others voice.
            const bool between = context.keep_between_neighbours || context.no_new_parallels;
            for (std::size_t k = 0; k < voices.size() && between; ++k) {
                if (k == j || i >= voices[k].notes.size()) continue;
                const double p = voices[k].notes[i].pitch;
                if (p < w) under = std::max(under, p);
                if (p > w) over = std::min(over, p);
            }
            const Note& own = voices[j].notes[i];
            const double ceiling = std::min(context.ceiling, bound.ceiling(own.start, own.start + own.duration));
            std::optional<double> best;
            for (double q : chord) {
                double b = std::fmod(std::fmod(q, 12.0) + 12.0, 12.0);
                // A melody pitch that is not a number has no octave above it to walk from.
                if (std::isnan(b) || !std::isfinite(m)) continue;
                // Strictly more than three semitones: over m = 60, class 3 passes 63 by and lands
                // on 75, while class 4 lands on 64.
                b = step_while(b, 12.0, [&](double v) { return !(v > m + 3); });
                scan_octaves(b, ceiling, [&](double c) {
                    if (!(under < c && c < over)) return;
                    bool held = false;
                    for (std::size_t k = 0; k < voices.size(); ++k)
                        if (k != j && i < voices[k].notes.size() && voices[k].notes[i].pitch == c) held = true;
                    if (held) return;
                    // Melody 60 to 62 under a held 67 with classes 7, 11 and 2: 67 is no rise, but
                    // 71, 74 and 79 are, and 71 wins by distance if no other test bars it.
                    if (m > l ? !(c > prev) : !(c < prev)) return;
                    if (std::fabs(c - prev) > 12) return;
                    if (makes_new_parallel(watch, voices, j, i, c)) return;
                    const double dist = std::fabs(c - prev);
                    if (!best || dist < std::fabs(*best - prev) || (dist == std::fabs(*best - prev) && c < *best)) best = c;
                });
            }
            // With no candidate left, the voice keeps its held pitch.
            if (best) voices[j].notes[i].pitch = *best;
        }
    }
}

}  // namespace cantor::engine

#include "engine/adapters/cross_style/output_adapter_chord_tone_coverage.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/stable_sort.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_watch.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {

namespace {

constexpr double kEps = 0.000001;

double pc(double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); }

bool same(double a, double b) { return std::fabs(a - b) < kEps; }

double degree_weight(double chord_pitch, const std::optional<double>& root) {
    static constexpr double kWeights[12] = {40, 50, 50, 100, 100, 50, 50, 10, 50, 50, 90, 90};
    if (!root) return 25;
    const double r = std::round(pc(chord_pitch - *root));
    if (!(r >= 0 && r <= 11)) return 25;
    return kWeights[static_cast<int>(r)];
}

// Where the fill of voice j's note u with pitch l makes a parallel, the note before it may sound an octave
// over or under instead, on its side of the melody and within the bound, the voices at that note keeping
// their pitch order: the chord before keeps its tones and the motion into the fill is no longer parallel.
// Writes the fill and the note before where that makes no parallel anywhere; false: nothing written.
bool fill_clearing_note_before(std::vector<Voice>& voices, const ChordToneCoverageContext& context,
                               const MelodyBound& bound, const std::optional<ParallelWatch>& watch, std::size_t u,
                               std::size_t j, double l) {
    if (u == 0 || !watch) return false;
    const std::size_t b = u - 1;
    const double m = context.melody[b].pitch;
    // Under a low melody the voices placed below give way over it, and the passes after this one voice
    // those notes again: the note before stays where it is.
    if (m < kLowMelodyPitch || context.melody[u].pitch < kLowMelodyPitch) return false;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < voices.size(); ++k)
        if (b < voices[k].notes.size()) order.push_back(k);
    stable_sort_by_key(order, [&](std::size_t k) { return voices[k].notes[b].pitch; }, "pitches are numbers");
    const double was = voices[j].notes[b].pitch;
    for (const double q : {was + 12.0, was - 12.0}) {
        if (q < context.floor || q > context.ceiling || std::fabs(q - m) < kEps || (q > m) != (was > m)) continue;
        std::vector<double> pitches;
        bool clear = true;
        for (std::size_t k : order) {
            if (k != j && std::fabs(voices[k].notes[b].pitch - q) < kEps) clear = false;
            pitches.push_back(k == j ? q : voices[k].notes[b].pitch);
        }
        if (!clear) continue;
        stable_sort_by_key(pitches, [](double x) { return x; }, "pitches are numbers");
        // Each note that takes another pitch keeps its side and the bound over the melody it sounds with, and
        // leaps no octave away and back.
        for (std::size_t i = 0; i < order.size() && clear; ++i) {
            const std::vector<Note>& notes = voices[order[i]].notes;
            const Note& own = notes[b];
            const double p = pitches[i], end = own.start + own.duration;
            if (std::fabs(p - own.pitch) < kEps) continue;
            clear = p <= bound.ceiling(own.start, end) && bound.keeps_side(p, own.start, end, own.pitch > m) &&
                    !bound.rubs(p, own.start) &&
                    see_saws_around(notes, b, p) <= see_saws_around(notes, b, own.pitch);
        }
        if (!clear) continue;
        std::vector<VoiceNote> moved;
        for (std::size_t k : order) moved.push_back(VoiceNote{k, b});
        moved.push_back(VoiceNote{j, u});
        pitches.push_back(l);
        if (makes_new_parallel(watch, voices, moved, pitches)) continue;
        // Nor does a line leap nine or more into or out of a note that takes another pitch.
        bool leaps = false;
        for (std::size_t i = 0; i < moved.size() && !leaps; ++i) {
            const std::vector<Note>& notes = voices[moved[i].voice].notes;
            const std::size_t n = moved[i].note;
            if (std::fabs(pitches[i] - notes[n].pitch) < kEps) continue;
            const auto pitch_at = [&](std::size_t x) {
                for (std::size_t k = 0; k < moved.size(); ++k)
                    if (moved[k].voice == moved[i].voice && moved[k].note == x) return pitches[k];
                return notes[x].pitch;
            };
            leaps = (n > 0 && is_large_leap(pitch_at(n - 1), pitches[i])) ||
                    (n + 1 < notes.size() && is_large_leap(pitches[i], pitch_at(n + 1)));
        }
        if (leaps) continue;
        for (std::size_t i = 0; i < moved.size(); ++i) voices[moved[i].voice].notes[moved[i].note].pitch = pitches[i];
        return true;
    }
    return false;
}

}  // namespace

std::vector<double> missing_chord_pitches(const std::vector<double>& chord, const std::vector<double>& sounding) {
    std::vector<double> out;
    for (double j : chord) {
        bool heard = false;
        for (double s : sounding) heard = heard || same(pc(j), pc(s));
        if (!heard) out.push_back(j);
    }
    return out;
}

std::vector<std::size_t> doubled_voice_indices(const std::vector<std::optional<double>>& voice_pitches,
                                               const std::vector<double>& sounding) {
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < voice_pitches.size(); ++j) {
        if (!voice_pitches[j]) continue;
        int count = 0;
        for (double s : sounding)
            if (same(pc(s), pc(*voice_pitches[j]))) ++count;
        if (count >= 2) out.push_back(j);
    }
    return out;
}

unsigned output_adapter_chord_tone_coverage(std::vector<Voice>& voices, const ChordToneCoverageContext& context) {
    if (voices.empty() || !context.enabled || context.melody.empty()) return 0;
    const std::size_t positions = std::min(context.chordPitchClassesByPosition.size(), context.melody.size());
    unsigned changed = 0;
    const MelodyBound bound(context.melody, context.scalePitchClasses);
    const std::optional<ParallelWatch> watch = watch_parallels(context.melody, voices, context.no_new_parallels);
    for (std::size_t u = 0; u < positions; ++u) {
        const auto& chord = context.chordPitchClassesByPosition[u];
        if (chord.empty()) continue;
        const double m = context.melody[u].pitch;
        std::vector<std::optional<double>> at(voices.size());
        std::vector<std::pair<bool, double>> present(voices.size(), {false, 0.0});
        for (std::size_t j = 0; j < voices.size(); ++j) {
            if (u < voices[j].notes.size()) {
                at[j] = voices[j].notes[u].pitch;
                present[j] = {true, *at[j]};
            }
        }
        const std::vector<double> sounding = flatten_optional_lists_b(std::optional<double>(m), present);
        if (sounding.size() < 2) continue;
        const auto missing = missing_chord_pitches(chord, sounding);
        if (missing.empty()) continue;
        const auto candidates = doubled_voice_indices(at, sounding);
        if (candidates.empty()) continue;
        std::optional<double> root;
        if (context.roots && u < context.roots->size()) root = (*context.roots)[u];

        std::optional<std::pair<std::size_t, double>> best;
        double best_score = 0;
        // Fills that would make a parallel, best first, for the fill that voices the note before again.
        std::vector<std::pair<double, std::pair<std::size_t, double>>> blocked;
        for (std::size_t j : candidates) {
            const double g = *at[j];
            const double f = (u > 0 && u - 1 < voices[j].notes.size()) ? voices[j].notes[u - 1].pitch : g;
            const std::vector<double> others = flatten_optional_lists(std::optional<double>(m), present, j);
            std::optional<double> below, above;
            for (double o : others) {
                if (o < g && (!below || o > *below)) below = o;
                if (o > g && (!above || o < *above)) above = o;
            }
            const double e = (!below || context.floor > *below) ? context.floor : *below;
            const double d = (!above || context.ceiling < *above) ? context.ceiling : *above;
            // The moved note keeps the bound against every melody note it sounds with: its side, at most
            // two octaves over them, and no semitone against the melody where it starts with either of the two off
            // the scale: a tone added to fill the chord has no call to rub on the melody.
            const Note& own = voices[j].notes[u];
            const double ownEnd = own.start + own.duration;
            const double highest = bound.ceiling(own.start, ownEnd);
            const auto keeps_bound = [&](double l) {
                return l <= highest && bound.keeps_side(l, own.start, ownEnd, g > m) && !bound.rubs(l, own.start);
            };
            for (double jp : missing) {
                const double w = degree_weight(jp, root);
                scan_octaves(pc(jp), context.ceiling, [&](double l) {
                    bool clear = true;
                    for (double o : others) clear = clear && !(std::fabs(l - o) < kEps);
                    if (!clear || l < context.floor) return;
                    if (g > m ? !(l > m) : !(l < m)) return;
                    if (!(e < l && l < d)) return;
                    if (!keeps_bound(l)) return;
                    const double score = w - 7 * std::fabs(l - f);
                    if (makes_new_parallel(watch, voices, j, u, l)) {
                        blocked.emplace_back(score, std::make_pair(j, l));
                        return;
                    }
                    if (!best || score > best_score) {
                        best = std::make_pair(j, l);
                        best_score = score;
                    }
                });
            }
        }
        if (!best && !blocked.empty()) {
            stable_sort_by_key(blocked, [](const auto& fill) { return -fill.first; }, "scores are numbers");
            for (const auto& [score, fill] : blocked) {
                if (fill_clearing_note_before(voices, context, bound, watch, u, fill.first, fill.second)) {
                    ++changed;
                    break;
                }
            }
            continue;
        }
        if (best && std::fabs(best->second - voices[best->first].notes[u].pitch) > kEps) {
            voices[best->first].notes[u].pitch = best->second;
            ++changed;
        }
    }
    return changed;
}

}  // namespace cantor::engine

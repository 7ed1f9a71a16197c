#include "engine/adapters/cross_style/output_adapter_chord_tone_coverage.hpp"

#include <cmath>
#include <optional>
#include <span>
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

// The gaps over an octave between neighbouring voices over the melody at one position: `pitches` holds the
// melody's pitch first, then the voices'. A gap beside the melody is the melody's register, and the voices
// under it are voiced again by the passes after this one, so neither counts.
std::size_t wide_gaps(const std::vector<double>& pitches) {
    std::vector<double> over;
    for (std::size_t k = 1; k < pitches.size(); ++k)
        if (pitches[k] > pitches[0]) over.push_back(pitches[k]);
    stable_sort_by_key(over, [](double x) { return x; }, "pitches are numbers");
    std::size_t wide = 0;
    for (std::size_t i = 1; i < over.size(); ++i) wide += over[i] - over[i - 1] > 12.0 ? 1 : 0;
    return wide;
}

// A placement the pass weighs for a chord's missing tone: voice `voice` takes `pitch`. `widens`: it leaves
// neighbouring voices over the melody more than an octave apart where they were not (wide_gaps);
// `parallel`: it makes a parallel fifth or octave; `smooth`: the voice reaches and leaves it without a leap
// of nine or more and no octave see-saw.
struct Fill {
    double score;
    std::size_t voice;
    double pitch;
    bool widens;
    bool parallel;
    bool smooth;
};

// Whether note n of a line at `pitch` is reached and left without a leap of nine or more, and takes part in
// no more octave see-saws than it does now.
bool moves_smoothly(const std::vector<Note>& notes, std::size_t n, double pitch) {
    if (n > 0 && is_large_leap(notes[n - 1].pitch, pitch)) return false;
    if (n + 1 < notes.size() && is_large_leap(pitch, notes[n + 1].pitch)) return false;
    return see_saws_around(notes, n, pitch) <= see_saws_around(notes, n, notes[n].pitch);
}

// A pitch for a voice's note: the voice and the pitch it takes.
struct VoicePitch {
    std::size_t voice;
    double pitch;
};

// Voices the chord at position p again: the voices sounding there take their pitches with `set` written in,
// handed out in the pitch order the voices had (so the parts keep their order), with `fill` (a note of
// another position and its pitch) written alongside. Each note that takes another pitch keeps the floor and
// the ceiling, its side of the melody and the bound over the melody it sounds with, meets no other part,
// rubs nothing and leaps no octave away and back, nor nine or more into or out of it; the chord opens no
// gap over an octave between neighbouring voices (wide_gaps), and nothing makes a new parallel. Writes it
// all where so; false: nothing written.
bool revoice_position(std::vector<Voice>& voices, const ChordToneCoverageContext& context, const MelodyBound& bound,
                      const std::optional<ParallelWatch>& watch, std::size_t p, std::span<const VoicePitch> set,
                      std::optional<std::pair<VoiceNote, double>> fill) {
    const double m = context.melody[p].pitch;
    // Under a low melody the voices placed below give way over it, and the passes after this one voice
    // those notes again: they stay where they are.
    if (m < kLowMelodyPitch || (fill && context.melody[fill->first.note].pitch < kLowMelodyPitch)) return false;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < voices.size(); ++k)
        if (p < voices[k].notes.size()) order.push_back(k);
    stable_sort_by_key(order, [&](std::size_t k) { return voices[k].notes[p].pitch; }, "pitches are numbers");
    std::vector<double> pitches, was_heard{m}, now_heard{m};
    for (std::size_t k : order) {
        double pitch = voices[k].notes[p].pitch;
        for (const VoicePitch& s : set)
            if (s.voice == k) pitch = s.pitch;
        pitches.push_back(pitch);
        was_heard.push_back(voices[k].notes[p].pitch);
        now_heard.push_back(pitch);
    }
    stable_sort_by_key(pitches, [](double x) { return x; }, "pitches are numbers");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::vector<Note>& notes = voices[order[i]].notes;
        const Note& own = notes[p];
        const double q = pitches[i], end = own.start + own.duration;
        if (std::fabs(q - own.pitch) < kEps) continue;
        const bool meets = std::fabs(q - m) < kEps || (i > 0 && std::fabs(q - pitches[i - 1]) < kEps) ||
                           (i + 1 < pitches.size() && std::fabs(q - pitches[i + 1]) < kEps);
        if (meets || q < context.floor || q > context.ceiling || q > bound.ceiling(own.start, end) ||
            !bound.keeps_side(q, own.start, end, own.pitch > m) || bound.rubs(q, own.start) ||
            see_saws_around(notes, p, q) > see_saws_around(notes, p, own.pitch))
            return false;
    }
    if (wide_gaps(now_heard) > wide_gaps(was_heard)) return false;
    std::vector<VoiceNote> moved;
    for (std::size_t k : order) moved.push_back(VoiceNote{k, p});
    if (fill) {
        moved.push_back(fill->first);
        pitches.push_back(fill->second);
    }
    if (makes_new_parallel(watch, voices, moved, pitches)) return false;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const std::vector<Note>& notes = voices[moved[i].voice].notes;
        const std::size_t n = moved[i].note;
        if (std::fabs(pitches[i] - notes[n].pitch) < kEps) continue;
        const auto pitch_at = [&](std::size_t x) {
            for (std::size_t k = 0; k < moved.size(); ++k)
                if (moved[k].voice == moved[i].voice && moved[k].note == x) return pitches[k];
            return notes[x].pitch;
        };
        if ((n > 0 && is_large_leap(pitch_at(n - 1), pitches[i])) ||
            (n + 1 < notes.size() && is_large_leap(pitches[i], pitch_at(n + 1))))
            return false;
    }
    for (std::size_t i = 0; i < moved.size(); ++i) voices[moved[i].voice].notes[moved[i].note].pitch = pitches[i];
    return true;
}

// Where the fill of voice j's note u with pitch l makes a parallel, the note before it may sound an octave
// over or under instead, the chord before keeping its tones, so that the motion into the fill is no longer
// parallel (revoice_position).
bool fill_clearing_note_before(std::vector<Voice>& voices, const ChordToneCoverageContext& context,
                               const MelodyBound& bound, const std::optional<ParallelWatch>& watch, std::size_t u,
                               std::size_t j, double l) {
    if (u == 0 || !watch) return false;
    const double was = voices[j].notes[u - 1].pitch;
    for (const double q : {was + 12.0, was - 12.0}) {
        const VoicePitch set[1] = {VoicePitch{j, q}};
        if (revoice_position(voices, context, bound, watch, u - 1, set, std::make_pair(VoiceNote{j, u}, l)))
            return true;
    }
    return false;
}

// Where the fill of voice j's note u with pitch l opens a gap over an octave, another voice there may sound an
// octave nearer it, the chord keeping its tones and the parts their order (revoice_position).
bool fill_closing_gap(std::vector<Voice>& voices, const ChordToneCoverageContext& context, const MelodyBound& bound,
                      const std::optional<ParallelWatch>& watch, std::size_t u, std::size_t j, double l) {
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k == j || u >= voices[k].notes.size()) continue;
        const double was = voices[k].notes[u].pitch;
        const VoicePitch set[2] = {VoicePitch{j, l}, VoicePitch{k, was + (l > was ? 12.0 : -12.0)}};
        if (revoice_position(voices, context, bound, watch, u, set, std::nullopt)) return true;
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

        // Every fill, best first; the first that makes no parallel is the one the pass takes, unless it opens a
        // gap over an octave between neighbouring voices over the melody that the chord did not have. Under a
        // low melody the passes after this one voice the chord again: the fill is weighed as it stands.
        const bool watch_gaps = m >= kLowMelodyPitch;
        const std::size_t wide_before = wide_gaps(sounding);
        std::vector<Fill> fills;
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
                    std::vector<double> filled = others;
                    filled.push_back(l);
                    fills.push_back(Fill{w - 7 * std::fabs(l - f), j, l, watch_gaps && wide_gaps(filled) > wide_before,
                                         makes_new_parallel(watch, voices, j, u, l),
                                         moves_smoothly(voices[j].notes, u, l)});
                });
            }
        }
        stable_sort_by_key(fills, [](const Fill& fill) { return -fill.score; }, "scores are numbers");
        const auto write = [&](const Fill& fill) {
            if (std::fabs(fill.pitch - voices[fill.voice].notes[u].pitch) > kEps) {
                voices[fill.voice].notes[u].pitch = fill.pitch;
                ++changed;
            }
        };
        const auto first = [&](auto&& pred) -> const Fill* {
            for (const Fill& fill : fills)
                if (pred(fill)) return &fill;
            return nullptr;
        };
        const Fill* best = first([](const Fill& fill) { return !fill.parallel; });
        if (best && !best->widens) {
            write(*best);
            continue;
        }
        // The best fill tears the chord open, or every fill makes a parallel: a fill that keeps the voices
        // within an octave and moves without a leap; else one that does with the chord before voiced again;
        // else a torn fill with another voice an octave nearer it. Where none of these is clear, the best fill
        // stands, or a torn one with the chord before voiced again: a chord torn open is still a whole chord.
        if (const Fill* near = first([](const Fill& fill) { return !fill.parallel && !fill.widens && fill.smooth; })) {
            write(*near);
            continue;
        }
        const bool cleared =
            first([&](const Fill& fill) {
                return fill.parallel && !fill.widens &&
                       fill_clearing_note_before(voices, context, bound, watch, u, fill.voice, fill.pitch);
            }) != nullptr ||
            first([&](const Fill& fill) {
                return fill.widens && fill_closing_gap(voices, context, bound, watch, u, fill.voice, fill.pitch);
            }) != nullptr;
        if (cleared) {
            ++changed;
        } else if (best) {
            write(*best);
        } else if (first([&](const Fill& fill) {
                       return fill_clearing_note_before(voices, context, bound, watch, u, fill.voice, fill.pitch);
                   })) {
            ++changed;
        }
    }
    return changed;
}

}  // namespace cantor::engine

#include "engine/routes/generate_output_wrapping.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/theory/engine_switches.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/line_times.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/parallel_watch.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {
namespace {

std::size_t position_count(const std::vector<Voice>& voices, const std::vector<Note>& melody) {
    std::size_t n = melody.size();
    for (const auto& voice : voices) n = std::min(n, voice.notes.size());
    return n;
}

bool other_voice_holds_pitch(const std::vector<Voice>& voices, std::size_t self, std::size_t i, double pitch) {
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k != self && i < voices[k].notes.size() && voices[k].notes[i].pitch == pitch) return true;
    }
    return false;
}

bool other_voice_holds_class(const std::vector<Voice>& voices, std::size_t self, std::size_t i, double pc) {
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k != self && i < voices[k].notes.size() && pitch_class(voices[k].notes[i].pitch) == pc) return true;
    }
    return false;
}

// The lowest pitch another voice sounds above `pitch` at position i, or infinity.
double next_voice_above(const std::vector<Voice>& voices, std::size_t self, std::size_t i, double pitch) {
    double above = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k != self && i < voices[k].notes.size() && voices[k].notes[i].pitch > pitch)
            above = std::min(above, voices[k].notes[i].pitch);
    }
    return above;
}

// Truncation toward zero into the signed 64-bit range: NaN gives 0, values beyond it saturate.
std::int64_t saturating_trunc_to_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace

void relieve_melody_band_crowding(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                  const std::vector<std::vector<double>>& chordLists, double ceiling, bool loneSkip,
                                  bool no_new_parallels) {
    if (melody.empty() || voices.empty()) return;
    const std::optional<ParallelWatch> watch = watch_parallels(melody, voices, no_new_parallels);
    const std::size_t positions = std::min(position_count(voices, melody), chordLists.size());
    for (std::size_t i = 0; i < positions; ++i) {
        const auto& chord = chordLists[i];
        if (chord.empty()) continue;
        const double m = melody[i].pitch;
        if (loneSkip) {
            if (voices.size() == 1) continue;
            std::size_t above = 0;
            for (const auto& voice : voices) {
                if (voice.notes[i].pitch > m) ++above;
            }
            if (above < 2) continue;
        }
        for (std::size_t j = 0; j < voices.size(); ++j) {
            const double p = voices[j].notes[i].pitch;
            const double gap = p - m;
            if (!(gap > 0.0 && gap <= 4.0)) continue;
            // A moved voice stays under the voices that sound above it, so the parts keep their order.
            const double next_above = next_voice_above(voices, j, i, p);
            const auto fits = [&](double w) { return w <= ceiling && w < next_above; };
            // In a style that forbids parallels the pitch the relief finds is taken only where it makes none;
            // the voice does not go further for it.
            const auto allowed = [&](double w) { return !makes_new_parallel(watch, voices, j, i, w); };
            const double pc = pitch_class(p);
            if (pc != pitch_class(m) && !other_voice_holds_class(voices, j, i, pc)) {
                for (double lifted = p + 12.0; fits(lifted); lifted += 12.0) {
                    if (!other_voice_holds_pitch(voices, j, i, lifted)) {
                        if (allowed(lifted)) voices[j].notes[i].pitch = lifted;
                        break;
                    }
                }
                continue;
            }
            const double floor = m + 5.0;
            std::optional<double> best;
            for (double tone : chord) {
                const double tonePc = pitch_class(tone);
                // first octave of the tone at or above the floor
                double w = floor + pitch_class(tonePc - floor);
                for (; fits(w); w += 12.0) {
                    if (!other_voice_holds_pitch(voices, j, i, w)) break;
                }
                if (fits(w) && allowed(w) && (!best || w < *best)) best = w;
            }
            if (best) voices[j].notes[i].pitch = *best;
        }
    }
}

void respread_low_interval_limits(std::vector<Voice>& voices, const std::vector<Note>& melody, double ceiling,
                                  bool enabled, bool no_new_parallels) {
    if (!enabled || melody.empty() || voices.size() < 2) return;
    const std::optional<ParallelWatch> watch = watch_parallels(melody, voices, no_new_parallels);
    auto limit_of = [](double interval) -> std::optional<double> {
        if (interval == 1.0) return 64.0;
        if (interval == 2.0) return 60.0;
        if (interval == 3.0) return 48.0;
        if (interval == 4.0) return 45.0;
        if (interval == 5.0) return 43.0;
        if (interval == 6.0) return 46.0;
        return std::nullopt;
    };
    const std::size_t rounds = 4 * voices.size();
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const double g = melody[i].pitch;
        for (std::size_t round = 0; round < rounds; ++round) {
            bool found = false;
            double bestLower = 0.0, bestInterval = 0.0;
            std::size_t bestUpper = 0;
            for (std::size_t k = 0; k < voices.size(); ++k) {
                if (i >= voices[k].notes.size()) continue;
                for (std::size_t l = k + 1; l < voices.size(); ++l) {
                    if (i >= voices[l].notes.size()) continue;
                    const double pk = voices[k].notes[i].pitch;
                    const double pl = voices[l].notes[i].pitch;
                    const double interval = std::fabs(pk - pl);
                    const double lower = std::min(pk, pl);
                    const std::size_t upper = pl > pk ? l : k;
                    const auto limit = limit_of(interval);
                    if (!limit || !(lower < *limit)) continue;
                    const bool better = !found || lower < bestLower ||
                                        (lower == bestLower && (interval < bestInterval ||
                                                                (interval == bestInterval && upper < bestUpper)));
                    if (better) {
                        found = true;
                        bestLower = lower;
                        bestInterval = interval;
                        bestUpper = upper;
                    }
                }
            }
            if (!found) break;
            const double p = voices[bestUpper].notes[i].pitch;
            const double o = p + 12.0;
            if (other_voice_holds_pitch(voices, bestUpper, i, o) || o == g || (p < g && o >= g) || o > ceiling) break;
            // Nor over another voice: the stacks the style's passes built stay uncrossed.
            bool passes_voice = false;
            for (std::size_t k = 0; k < voices.size(); ++k) {
                if (k == bestUpper || i >= voices[k].notes.size()) continue;
                const double q = voices[k].notes[i].pitch;
                passes_voice = passes_voice || (p < q && q < o);
            }
            if (passes_voice || makes_new_parallel(watch, voices, bestUpper, i, o)) break;
            voices[bestUpper].notes[i].pitch = o;
        }
    }
}

std::vector<std::size_t> collect_phrase_boundary_positions(const std::vector<PhraseBoundary>& phrases,
                                                           std::size_t noteCount) {
    std::vector<std::size_t> positions;
    for (const auto& boundary : phrases) {
        const double index = boundary.noteIndex;
        if (index >= 0.0 && std::floor(index) == index && index < static_cast<double>(noteCount)) {
            positions.push_back(static_cast<std::size_t>(index));
        }
    }
    return positions;
}

bool is_chord_style(StyleId style) {
    return style_in(style, {StyleId::BasicTriads, StyleId::AddRichness, StyleId::CloseHarmony, StyleId::FourPartSatb,
                            StyleId::GospelVoicings, StyleId::SmoothPopChords});
}

void apply_articulation_to_voices(std::vector<Voice>& voices, const std::optional<std::string>& mode) {
    if (!mode || mode->empty() || *mode == "normal" || voices.empty()) return;
    double factor = 1.0;
    if (*mode == "staccato") factor = 0.5;
    else if (*mode == "legato") factor = 1.15;
    for (auto& voice : voices) {
        for (auto& note : voice.notes) {
            if (std::isnan(note.duration)) continue;
            note.duration = std::max(note.duration * factor, 0.1);
        }
    }
}

void trim_repeated_note_overlaps(std::vector<Voice>& voices) {
    if (cw_no_legato_repeat_trim()) return;
    for (auto& voice : voices) {
        auto& notes = voice.notes;
        std::vector<std::size_t> order(notes.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
        for (std::size_t k = 0; k + 1 < order.size(); ++k) {
            Note& a = notes[order[k]];
            const Note& b = notes[order[k + 1]];
            if (b.start > a.start && std::fabs(a.pitch - b.pitch) < 1e-9 && b.start < a.start + a.duration) {
                a.duration = b.start - a.start;
            }
        }
    }
}

namespace {

struct HumanizeAmplitudes {
    double velocity = 0.0;
    double timingMs = 0.0;
};

HumanizeAmplitudes humanize_amplitudes(const std::string& level) {
    if (level == "loose") return {0.18, 22.0};
    if (level == "natural") return {0.1, 10.0};
    return {};
}

double capped_timing_ms(const HumanizeAmplitudes& amplitudes) { return std::min(amplitudes.timingMs, 25.0); }

double beats_per_ms(double tempo) { return tempo > 0.0 ? tempo / 60000.0 : 0.002; }

}  // namespace

double humanized_onset_spread(const std::optional<std::string>& level, double tempo) {
    if (!level || level->empty() || *level == "off") return 0.0;
    return 2.0 * capped_timing_ms(humanize_amplitudes(*level)) * beats_per_ms(tempo);
}

void humanize_notes(std::vector<Voice>& voices, const std::optional<std::string>& level, double tempo) {
    if (!level || level->empty() || *level == "off" || voices.empty()) return;
    const HumanizeAmplitudes amplitudes = humanize_amplitudes(*level);
    const double velocityAmplitude = amplitudes.velocity;
    const double beatsPerMs = beats_per_ms(tempo);
    const double cappedMs = capped_timing_ms(amplitudes);
    for (std::size_t v = 0; v < voices.size(); ++v) {
        double previous = -std::numeric_limits<double>::infinity();
        for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
            Note& note = voices[v].notes[n];
            const double a = static_cast<double>(n + 1) * 12.9898 + static_cast<double>(v + 1) * 78.233;
            const double ts = js_sin(a + 37.719) * 43758.5453;
            const double t = ts - std::floor(ts);
            const double us = js_sin(a + 75.438) * 43758.5453;
            const double u = us - std::floor(us);
            double timing = 2.0 * t;
            timing = timing - 1.0;
            timing = timing * cappedMs;
            timing = timing * beatsPerMs;
            const double velocityOffset = (2.0 * u - 1.0) * velocityAmplitude;

            const double base = note.velocity ? *note.velocity : 0.7;
            const double sum = base + velocityOffset;
            note.velocity = std::isnan(sum) ? sum : std::max(std::min(sum, 1.0), 0.35);

            const double latest = note.start + std::max(0.0, note.duration - 0.001);
            double start = js_min(js_max(note.start + timing, previous), latest);
            // Never pull a note before beat 0; a note already before it stays where it was.
            const double earliest = js_min(note.start, 0.0);
            if (start < earliest) start = earliest;
            note.start = start;
            previous = start;
        }
    }
}

namespace {

// Moves the pitches reached through `pitch` (one per item) into 0..127; gives the shift the
// group took as a whole.
template <typename Items, typename Pitch>
double hold_in_midi_range(Items& items, Pitch pitch) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (auto& item : items) {
        lowest = std::min(lowest, pitch(item));
        highest = std::max(highest, pitch(item));
    }
    if (items.empty() || (lowest >= 0.0 && highest <= 127.0)) return 0.0;
    const double shift = midi_range_octave_shift(lowest, highest);
    for (auto& item : items) pitch(item) = pitch_in_midi_range(pitch(item) + shift);
    return shift;
}

}  // namespace

void hold_voices_in_midi_range(std::vector<Voice>& voices) {
    for (Voice& voice : voices) hold_in_midi_range(voice.notes, [](Note& n) -> double& { return n.pitch; });
}

void hold_output_in_midi_range(GenerationOutput& output) {
    for (GeneratedVoice& voice : output.voices) {
        const double shift = hold_in_midi_range(voice.notes, [](VoicedNote& n) -> double& { return n.pitch; });
        voice.range.min = std::clamp(voice.range.min + shift, 0.0, 127.0);
        voice.range.max = std::clamp(voice.range.max + shift, 0.0, 127.0);
    }
    for (VoicedChord& chord : output.chordStates) {
        hold_in_midi_range(chord.voicing, [](double& p) -> double& { return p; });
    }
}

std::set<std::int64_t> scale_pitch_class_set(const std::vector<double>& values) {
    std::set<std::int64_t> set;
    for (double v : values) set.insert(saturating_trunc_to_i64(pitch_class(v)));
    return set;
}

namespace {

// `x` moved down whole octaves until it is no higher than `cap` (left alone where either is not finite).
double octaves_under(double x, double cap) {
    if (!std::isfinite(x) || !std::isfinite(cap) || x <= cap) return x;
    return x - 12.0 * std::ceil((x - cap) / 12.0);
}

// The bounds of a restacked onset: no tone over `cap`, and a stack over `ceiling` only where none under
// it escapes parallels. Where the close choices cannot keep to them, any three pitches of `classes`
// from `floor` to `cap` may, with at most the lowest at or under `reference` and neighbours within an
// octave, the nearest to the stack before first.
struct StackCap {
    double cap;
    double ceiling;
    double floor;
    double reference;
    const std::vector<double>& classes;   // the voices' classes and the melody's
    const std::vector<double>& sounding;  // the voices' classes, which a stack should keep
};

// The close stack over `tones` (four chord-tone pitches rising from just above the melody) that moves
// from the stack chosen at the onset before without parallel fifths or octaves among the melody and
// the three voices: the closest of the three-note choices where one is free, then those over
// `doubling` (the same with the melody's class), the lowest three of `tones` where none is; a voice
// leaping nine or more is no way out. With `bound`, only stacks within it (see StackCap). Records the
// choice for the onsets after.
std::vector<double> parallel_free_stack(const std::vector<double>& tones, const std::vector<double>& doubling,
                                        double melody, double onset, std::map<double, std::array<double, 4>>& chosen,
                                        const StackCap* bound = nullptr) {
    if (const auto found = chosen.find(onset); found != chosen.end()) {
        return {found->second[1], found->second[2], found->second[3]};
    }
    // The choices in the order the style prefers them: the lowest three, then the top voice on the next
    // chord tone up, then the middle as well.
    static constexpr std::array<std::array<int, 3>, 4> kChoices = {{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}};
    const auto at = chosen.lower_bound(onset);
    const auto before = at == chosen.begin() ? chosen.end() : std::prev(at);
    std::array<double, 4> best{};
    double bestCost = std::numeric_limits<double>::infinity();
    const auto consider = [&](const std::array<double, 4>& here, double cost) {
        if (bound && here[1] > bound->ceiling) cost += 100.0;
        // A stack of two classes with the melody sounds hollow: a fuller choice first.
        std::array<double, 4> classes{};
        for (std::size_t i = 0; i < 4; ++i) classes[i] = pitch_class(here[i]);
        std::sort(classes.begin(), classes.end());
        if (std::unique(classes.begin(), classes.end()) - classes.begin() < 3) cost += 50.0;
        if (before != chosen.end()) {
            const std::array<double, 4>& prev = before->second;
            cost += 1000.0 * parallel_perfects_between(prev, here);
            for (std::size_t i = 1; i < 4; ++i) cost += std::fabs(here[i] - prev[i]) >= 9.0 ? 600.0 : 0.0;
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = here;
        }
    };
    const std::vector<double>* lists[2] = {&tones, &doubling};
    for (std::size_t l = 0; l < 2; ++l) {
        if (lists[l]->size() < 4) continue;
        for (std::size_t c = 0; c < kChoices.size(); ++c) {
            std::array<double, 4> here{melody, 0.0, 0.0, 0.0};
            for (std::size_t i = 0; i < 3; ++i) here[3 - i] = (*lists[l])[static_cast<std::size_t>(kChoices[c][i])];
            if (bound && here[1] > bound->cap) continue;
            consider(here, static_cast<double>(l * kChoices.size() + c));
        }
    }
    if (bound && bestCost >= 100.0) {
        // Every close choice is over the cap or moves in parallels: the other stacks under the cap, a tone
        // an octave lower or held from the stack before, costed by how far they move and what they drop.
        std::vector<double> pool;
        double p = std::ceil(bound->floor);
        for (int step = 0; step < 48 && p <= bound->cap; ++step, p += 1.0) {
            if (std::find(bound->classes.begin(), bound->classes.end(), pitch_class(p)) != bound->classes.end())
                pool.push_back(p);
        }
        std::array<double, 4> from{melody, 0.0, 0.0, 0.0};
        if (before != chosen.end()) from = before->second;
        else if (tones.size() >= 3) from = {melody, tones[2], tones[1], tones[0]};
        for (std::size_t a = 0; a < pool.size(); ++a) {
            for (std::size_t b = a + 1; b < pool.size(); ++b) {
                if (pool[b] <= bound->reference || pool[b] - pool[a] > 12.0) continue;
                for (std::size_t c = b + 1; c < pool.size() && pool[c] - pool[b] <= 12.0; ++c) {
                    const std::array<double, 4> here{melody, pool[c], pool[b], pool[a]};
                    double cost = 10.0;
                    for (double k : bound->sounding) {
                        bool kept = false;
                        for (std::size_t i = 1; i < 4; ++i) kept = kept || pitch_class(here[i]) == k;
                        cost += kept ? 0.0 : 4.0;
                    }
                    for (std::size_t i = 1; i < 4; ++i) cost += std::fabs(here[i] - from[i]);
                    consider(here, cost);
                }
            }
        }
    }
    if (bound && bestCost >= 1000.0) {
        // Under the cap every stack moves in parallels: the close choices over it, within two octaves of
        // the melody, before a parallel.
        const double over = ceiling_over_melody(melody);
        for (std::size_t l = 0; l < 2; ++l) {
            if (lists[l]->size() < 4) continue;
            for (std::size_t c = 0; c < kChoices.size(); ++c) {
                std::array<double, 4> here{melody, 0.0, 0.0, 0.0};
                for (std::size_t i = 0; i < 3; ++i) here[3 - i] = (*lists[l])[static_cast<std::size_t>(kChoices[c][i])];
                if (here[1] <= bound->cap || here[1] > over) continue;
                consider(here, 500.0 + static_cast<double>(l * kChoices.size() + c));
            }
        }
    }
    if (bound && !std::isfinite(bestCost)) {
        // Nothing fits between the floor and the cap: the lowest three tones, each folded under the cap.
        best = {melody, 0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < 3 && i < tones.size(); ++i) {
            best[3 - i] = octaves_under(tones[i], bound->cap);
        }
        std::sort(best.begin() + 1, best.end(), [](double a, double b) { return a > b; });
    }
    chosen.emplace(onset, best);
    return {best[1], best[2], best[3]};
}


}  // namespace

bool stacks_three_voices_above_melody(Side side, StyleId style) {
    return side == Side::Above && style_in(style, {StyleId::BasicTriads, StyleId::GospelVoicings, StyleId::SmoothPopChords});
}

bool restacks_three_voices_above_melody(Side side, StyleId style, std::optional<double> above_voice_count,
                                        std::size_t voice_count) {
    if (voice_count != 3 || !stacks_three_voices_above_melody(side, style)) return false;
    return style != StyleId::BasicTriads || !above_voice_count || *above_voice_count >= static_cast<double>(voice_count);
}

void stack_three_voices_above_melody(std::vector<Voice>& voices, Side side, StyleId style,
                                     const std::vector<Note>& melody, double tonic,
                                     const std::optional<std::vector<double>>& scalePitchClasses,
                                     const std::vector<ChordPitchSlot>& chordSlots, bool forbidParallels,
                                     const std::function<double(double)>& ceiling) {
    if (!stacks_three_voices_above_melody(side, style)) return;
    if (melody.empty() || voices.size() != 3) return;
    const double tonicPc = pitch_class(tonic);
    const std::vector<double> scaleList = scalePitchClasses ? *scalePitchClasses : std::vector<double>{};
    const MelodyBound bound(melody, scaleList);
    std::optional<std::set<std::int64_t>> scaleSet;
    if (scalePitchClasses && !scalePitchClasses->empty()) scaleSet = scale_pitch_class_set(*scalePitchClasses);
    const std::vector<Voice> snapshot = voices;
    constexpr double eps = 1e-6;
    // Full Chords keeps its whole stack over the melody; the others may close it in unison with it.
    const bool clearOfMelody = style == StyleId::BasicTriads;
    // Where parallels are forbidden, each onset's stack is chosen once, against the one chosen at the
    // onset before: its melody pitch first, then the stack top down.
    std::map<double, std::array<double, 4>> chosen;
    std::vector<LineTimes> lines;
    for (const Voice& other : snapshot) lines.emplace_back(other.notes);
    const LineTimes melodyTimes(melody);
    // Where a ceiling holds, the latest end of the notes struck at each start.
    std::map<double, double> strikeEnds;
    if (ceiling) {
        for (const Voice& other : snapshot) {
            for (const Note& n : other.notes) {
                const auto [at, added] = strikeEnds.emplace(n.start, n.start + n.duration);
                if (!added) at->second = std::max(at->second, n.start + n.duration);
            }
        }
    }
    // The melody notes from `first` on that may pass both tests at an onset: all of them when the
    // melody is out of order.
    const auto melody_window = [&](auto before, auto after) -> std::pair<std::size_t, std::size_t> {
        if (!melodyTimes.ordered()) return {0, melody.size()};
        const std::size_t end = melodyTimes.prefix(before);
        return {std::min(melodyTimes.first_ending(after), end), end};
    };

    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t k = 0; k < snapshot[v].notes.size(); ++k) {
            const Note& note = snapshot[v].notes[k];
            const double s = note.start;
            const double e = s + note.duration;

            std::vector<double> sounding;
            for (std::size_t o = 0; o < snapshot.size(); ++o) {
                const std::vector<Note>& notes = snapshot[o].notes;
                std::size_t from = 0, to = notes.size();
                if (lines[o].ordered()) {
                    to = lines[o].prefix([&](double start) { return start - eps <= s; });
                    from = std::min(lines[o].first_ending([&](double end) { return s < end - eps; }), to);
                }
                for (std::size_t c = from; c < to; ++c) {
                    const Note& candidate = notes[c];
                    if (candidate.start - eps <= s && s < candidate.start + candidate.duration - eps) {
                        const double pc = pitch_class(candidate.pitch);
                        if (std::find(sounding.begin(), sounding.end(), pc) == sounding.end()) sounding.push_back(pc);
                        break;
                    }
                }
            }
            if (sounding.empty()) continue;

            // A class a semitone over the melody's, where one of the two lies outside the key, would sound
            // against it wherever the stack puts it above the melody: the stack leaves it out.
            if (const Note* now = bound.sounding(s); now && sounding.size() > 1) {
                const auto clashing = [&](double pc) {
                    return chromatic_clash(now->pitch + pitch_class(pc - now->pitch), now->pitch, scaleList);
                };
                if (!std::all_of(sounding.begin(), sounding.end(), clashing))
                    sounding.erase(std::remove_if(sounding.begin(), sounding.end(), clashing), sounding.end());
            }

            if (sounding.size() < 3 && !chordSlots.empty()) {
                std::vector<double> melodySet;
                const auto [from, to] = melody_window([&](double start) { return start < e - eps; },
                                                      [&](double end) { return s + eps < end; });
                for (std::size_t i = from; i < to; ++i) {
                    const Note& m = melody[i];
                    if (m.start < e - eps && s + eps < m.start + m.duration) melodySet.push_back(pitch_class(m.pitch));
                }
                std::vector<double> joined = sounding;
                joined.insert(joined.end(), melodySet.begin(), melodySet.end());
                bool hasThird = false;
                for (std::size_t x = 0; x < joined.size() && !hasThird; ++x) {
                    for (std::size_t y = 0; y < joined.size(); ++y) {
                        if (x == y) continue;
                        const double d = pitch_class(joined[y] - joined[x]);
                        if (d == 3.0 || d == 4.0) {
                            hasThird = true;
                            break;
                        }
                    }
                }
                const ChordPitchSlot* slot =
                    slot_at(chordSlots, s, ChordAtTime::LatestStarted, [](const ChordPitchSlot& c) { return c.position; },
                            [](const ChordPitchSlot& c) { return known_numeral(c.chord); });
                // In the key and not a semitone from a melody class sounding with the note.
                const auto safe = [&](double tone) {
                    if (scaleSet && scaleSet->count(saturating_trunc_to_i64(tone)) == 0) return false;
                    for (double m : melodySet) {
                        if (m == tone) continue;
                        const double up = std::fmod(tone - m + 12.0, 12.0);
                        const double down = std::fmod(m - tone + 12.0, 12.0);
                        if (std::min(up, down) == 1.0) return false;
                    }
                    return true;
                };
                const auto add = [&](double pc) {
                    if (std::find(sounding.begin(), sounding.end(), pc) == sounding.end()) sounding.push_back(pc);
                };
                if (slot) {
                    const double root = pitch_class(*is_known_roman_numeral(slot->chord) + tonicPc);
                    const std::string_view quality = *roman_numeral_triad_quality(slot->chord);
                    const bool minorThird = quality == "diminished" || quality == "minor";
                    const double third = pitch_class(root + (minorThird ? 3.0 : 4.0));
                    if (!hasThird && safe(third)) add(third);
                    // Under a ceiling a stack of one or two classes would span two octaves: the chord's
                    // root and fifth, then the melody's class, close it within one.
                    if (ceiling) {
                        const double fifth =
                            pitch_class(root + (quality == "diminished" ? 6.0 : quality == "augmented" ? 8.0 : 7.0));
                        for (double tone : {root, fifth}) {
                            if (sounding.size() < 3 && safe(tone)) add(tone);
                        }
                        for (double m : melodySet) {
                            if (sounding.size() < 3) add(m);
                        }
                    }
                }
            }

            std::optional<double> reference;
            const auto [near_from, near_to] = melody_window([&](double start) { return start <= e + eps; },
                                                            [&](double end) { return s - eps <= end; });
            for (std::size_t i = near_from; i < near_to; ++i) {
                const Note& m = melody[i];
                if (m.start <= e + eps && s - eps <= m.start + m.duration) {
                    if (!reference || m.pitch > *reference) reference = m.pitch;
                }
            }
            if (!reference) {
                double bestDistance = std::numeric_limits<double>::infinity();
                for (const auto& m : melody) {
                    const double d = std::min(std::fabs(m.start - s), std::fabs(m.start + m.duration - s));
                    if (d < bestDistance) {
                        bestDistance = d;
                        reference = m.pitch;
                    }
                }
                if (!reference) reference = 60.0;
            }

            const double base = *reference + 2.0;
            const double top = ceiling ? ceiling(*reference) : 108.0;
            // Under a ceiling no tone goes over 96, nor more than two octaves over a melody note it meets, nor
            // under one it meets (nor onto it, where the style keeps clear of the melody).
            double cap = 96.0;
            double sideFloor = *reference - 1.0;
            if (ceiling) {
                double end = e;
                for (auto at = strikeEnds.lower_bound(s - eps); at != strikeEnds.end() && at->first <= s + eps; ++at)
                    end = std::max(end, at->second);
                const auto [from, to] = melody_window([&](double start) { return start < end - eps; },
                                                      [&](double finish) { return s - eps <= finish; });
                for (std::size_t i = from; i < to; ++i) {
                    const Note& m = melody[i];
                    const bool meets = m.start < end - eps && (s + eps < m.start + m.duration || s - eps <= m.start);
                    if (meets && std::isfinite(m.pitch)) {
                        cap = std::min(cap, ceiling_over_melody(m.pitch));
                        sideFloor = std::max(sideFloor, clearOfMelody ? m.pitch + 1.0 : m.pitch);
                    }
                }
            }
            // The first `wanted` pitches from the base up whose class is one of `classes`; empty where a
            // pitch finds none within twelve steps (a fractional or NaN pitch: the note is left alone).
            const auto close_tones = [&](const std::vector<double>& classes, int wanted) {
                double c = base;
                std::vector<double> picks;
                for (int pick = 0; pick < wanted; ++pick) {
                    int steps = 0;
                    while (std::find(classes.begin(), classes.end(), pitch_class(c)) == classes.end() && steps < 12) {
                        c += 1.0;
                        ++steps;
                    }
                    if (std::find(classes.begin(), classes.end(), pitch_class(c)) == classes.end()) return std::vector<double>{};
                    double x = c;
                    const auto taken = [&](double p) { return std::find(picks.begin(), picks.end(), p) != picks.end(); };
                    while (x > top && x - 12.0 >= base && !taken(x - 12.0)) x -= 12.0;
                    picks.push_back(x);
                    c += 1.0;
                }
                return picks;
            };
            std::vector<double> picks = close_tones(sounding, forbidParallels ? 4 : 3);
            if (picks.empty()) continue;
            // Under a ceiling, and where parallels are forbidden, each onset's stack is chosen against the one
            // before.
            if (forbidParallels || ceiling) {
                double soundingMelody = *reference;
                const auto [from, to] = melody_window([&](double start) { return start - eps <= s; },
                                                      [&](double end) { return s < end - eps; });
                for (std::size_t i = from; i < to; ++i) {
                    const Note& m = melody[i];
                    if (m.start - eps <= s && s < m.start + m.duration - eps) soundingMelody = m.pitch;
                }
                // Where the voices' own classes leave no way out, the melody's class may be doubled.
                std::vector<double> withMelody = sounding;
                if (std::find(withMelody.begin(), withMelody.end(), pitch_class(soundingMelody)) == withMelody.end())
                    withMelody.push_back(pitch_class(soundingMelody));
                const std::vector<double> doubling = close_tones(withMelody, 4);
                if (ceiling) {
                    // Where the cap leaves no room for three tones over the melody, it gives way, up to 108:
                    // the voices keep their side before the bound. It leaves room for a fourth, so that a
                    // stack squeezed over a high melody still has a way to move without parallels.
                    const auto room_under = [&](double c, int wanted) {
                        int tones = 0;
                        for (double p = std::floor(*reference) + 1.0; p <= c && tones < wanted; p += 1.0)
                            tones += contains_value(withMelody, pitch_class(p)) ? 1 : 0;
                        return tones >= wanted;
                    };
                    if (!room_under(cap, 3)) {
                        while (cap < kHighestVoicePitch && !room_under(cap, 4)) cap += 1.0;
                    }
                    const StackCap stackBound{cap, top, sideFloor, *reference, withMelody, sounding};
                    picks = parallel_free_stack(picks, doubling, soundingMelody, s, chosen, &stackBound);
                } else {
                    picks = parallel_free_stack(picks, doubling, soundingMelody, s, chosen);
                }
            }
            std::stable_sort(picks.begin(), picks.end(), [](double a, double b) { return a > b; });
            if (picks[v] != note.pitch) voices[v].notes[k].pitch = picks[v];
        }
    }
}

void wrap_generate_output(CompactOutput& output, const std::vector<Note>& melody, const std::vector<VoicedChord>& chords,
                          double tonic) {
    output.chordRoots.reset();
    output.chordQualities.reset();
    output.chordPitchClassesByPosition.reset();
    if (melody.empty() || chords.empty()) return;
    std::vector<ChordEvent> events;
    for (const auto& chord : chords) events.push_back(ChordEvent{chord.position, chord.chord, {}});
    std::vector<double> onsets;
    for (const auto& note : melody) onsets.push_back(note.start);
    output.chordRoots.emplace();
    output.chordQualities.emplace();
    const ChordEventIndex index(events);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const ChordReading reading = chord_symbol_quality(index, onsets[i], i, tonic);
        output.chordRoots->push_back(reading.root.value_or(pitch_class(tonic)));
        output.chordQualities->push_back(reading.quality.value_or("major"));
    }
    output.chordPitchClassesByPosition = build_chord_metadata(events, onsets, tonic);
}

}  // namespace cantor::engine

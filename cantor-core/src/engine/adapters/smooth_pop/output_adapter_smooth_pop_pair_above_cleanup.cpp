/*
 * Re-voices two voices above the melody, slot by slot, in two passes. The first leaves a pair that
 * meets the hard rules and otherwise looks for the cheapest pair of candidates, which replaces the
 * old one when it saves enough. The second takes the harsh distances to the melody that are left
 * and repairs the upper voice before the lower. Both write in place, so a slot is judged beside an
 * already treated left neighbour and an untreated right one.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_close_shapes.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_pair_above_pricing.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

// What a parallel fifth or octave costs a pair where the style forbids them: more than a clash.
constexpr double kParallelPrice = 1600.0;

// Expects a distance that is not negative, since fmod keeps the sign; the callers pass absolute
// values.
bool harsh_class(double d) {
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 6.0 || r == 11.0;
}

// The hard rules that let a pair stand unpriced: in order, under the ceiling, clear of the melody,
// more than 3 semitones apart, and on two different chord tones. `relaxed` waives nothing but the
// demand to lie above the melody; the distances to it are still tested.
bool keeps_pair(const PairCleanupSettings& s, double m, double p0, double p1, const std::vector<double>& tones,
                bool relaxed) {
    const double lim = pair_ceiling(s, m);
    if (!(p0 < p1) || !(p0 <= lim && p1 <= lim)) return false;
    if (!relaxed && !(m < p0 && m < p1)) return false;
    if (!melody_clear(std::fabs(p0 - m)) || !melody_clear(std::fabs(p1 - m))) return false;
    const double d = std::fabs(p1 - p0);
    if (!(d > 3.0) || !clear_of(d)) return false;
    if (!in_allowed_classes(s.allowed, p0) || !in_allowed_classes(s.allowed, p1)) return false;
    const double c0 = pitch_class(p0), c1 = pitch_class(p1);
    return contains_value(tones, c0) && contains_value(tones, c1) && c0 != c1;
}

}  // namespace

void output_adapter_smooth_pop_pair_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SmoothPopChords || context.side_kind != Side::Above) return;
    if (count != 2 || voices.size() < 2) return;
    if (!context.records || context.records->empty()) return;

    PairCleanupSettings s;
    const auto& params = context.params_as<SmoothPopPairAboveParams>();
    s.voice_floor = params.voice_floor;
    s.soft_ceiling = params.soft_ceiling;
    s.reference_top = params.reference_top;
    s.diminished_tritone_allowed = params.diminished_tritone_allowed;
    if (context.scale && !context.scale->empty()) s.allowed = distinct_pitch_classes(*context.scale);

    const std::vector<Note>& melody = *context.melody;
    std::vector<Note>& lower = voices[0].notes;
    std::vector<Note>& upper = voices[1].notes;
    const std::size_t slots = std::min(lower.size(), upper.size());

    // A passage that stays above a melody reaching past the soft ceiling is left as it is.
    const std::size_t gate = std::min(slots, melody.size());
    bool high = false, stopped = false;
    for (std::size_t i = 0; i < gate; ++i) {
        const double m = melody[i].pitch;
        if (m >= lower[i].pitch || m >= upper[i].pitch) {
            stopped = true;
            break;
        }
        // At the default soft ceiling of 84 the melody must reach 86 to count as high.
        if (m >= s.soft_ceiling + 2.0) high = true;
        if (upper[i].pitch > raised_pair_ceiling(s, m)) {
            stopped = true;
            break;
        }
    }
    // A scan that was stopped never takes this exit, even if a high melody note came before the
    // stop: one voice at or under the melody, or one upper note past the raised ceiling, sends the
    // whole passage through the passes.
    if (!stopped && high) return;

    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex index(events);
    const double tonic = context.tonic.value_or(0.0);
    const auto chord_at = [&](std::size_t i) {
        ChordReading r = chord_symbol_quality(index, lower[i].start, i, tonic);
        return PairChordTones{std::move(r.pitch_classes), r.root, r.third, r.fifth};
    };

    for (std::size_t i = 0; i < slots; ++i) {
        const double start = lower[i].start;
        const double m = melody_note_for(melody, i, start)->pitch;
        const PairChordTones chord = chord_at(i);
        if (chord.tones.empty()) continue;
        const double p0 = lower[i].pitch, p1 = upper[i].pitch;
        const bool relaxed = pair_may_cross_melody(s, m, p0, p1, chord.tones);
        // This test comes before parallels are priced, so a pair that meets the hard rules stays
        // even when it moves in parallel with its neighbours.
        if (keeps_pair(s, m, p0, p1, chord.tones, relaxed)) continue;
        const std::vector<double> low_c = pair_voice_candidates(s, PairRole::kLower, p0, p1, m, chord, relaxed);
        const std::vector<double> up_c = pair_voice_candidates(s, PairRole::kUpper, p1, p0, m, chord, relaxed);
        // Where the style forbids parallels, a pair also pays for those it makes with the slots around it,
        // and as much for being heard as another chord than planned: it never trades one for the other.
        const auto parallels = [&](double a, double b) {
            if (!context.forbid_parallel_perfects) return 0.0;
            const double here[3] = {m, a, b};
            // A tally of faults for this pair, apart from the voice count of the same name
            // outside: one for a wrong triad, plus the parallels on either side.
            int count = chord.root && heard_as_another_triad(here, *chord.root, chord.tones) ? 1 : 0;
            if (i > 0) {
                const double before[3] = {melody_note_for(melody, i - 1, lower[i - 1].start)->pitch, lower[i - 1].pitch,
                                          upper[i - 1].pitch};
                // The slot before already holds its final pitches of this pass, while the slot
                // after still holds its old ones and gets its own turn later.
                count += parallel_perfects_between(before, here);
            }
            if (i + 1 < slots) {
                const double after[3] = {melody_note_for(melody, i + 1, lower[i + 1].start)->pitch, lower[i + 1].pitch,
                                         upper[i + 1].pitch};
                count += parallel_perfects_between(here, after);
            }
            return kParallelPrice * count;
        };
        // The standing pair and its rivals are priced against the same reference, p0 and p1, so
        // the difference between two costs is the saving.
        const double current = pair_cost(s, p0, p1, p0, p1, m, chord, relaxed, start) + parallels(p0, p1);
        double best_cost = current, best_a = p0, best_b = p1;
        for (double a : low_c) {
            if (a <= m && !relaxed) continue;
            for (double b : up_c) {
                if (b <= a || (!relaxed && b <= m)) continue;
                const double c = pair_cost(s, a, b, p0, p1, m, chord, relaxed, start) + parallels(a, b);
                // The small tolerance keeps the standing pair, or the earlier candidate, on a tie.
                if (c + 1e-6 < best_cost) {
                    best_cost = c;
                    best_a = a;
                    best_b = b;
                }
            }
        }
        const double gap = std::fabs(p1 - p0);
        // A harsh pair gives way for a small saving, others need a larger one. Over melody 60, the
        // pair 66 and 70 has a tritone to the melody and moves for 8; the pair 64 and 67 fails
        // merely by its gap of 3 and needs 24.
        const double margin = (harsh_class(std::fabs(p0 - m)) || harsh_class(std::fabs(p1 - m)) ||
                               (gap <= 8.0 && harsh_class(gap)))
                                  ? 8.0
                                  : 24.0;
        if ((best_a != p0 || best_b != p1) && current - best_cost >= margin) {
            lower[i].pitch = std::min(best_a, best_b);
            upper[i].pitch = std::max(best_a, best_b);
        }
    }

    // This pass visits every slot, also those the first one kept or skipped for want of chord
    // tones.
    for (std::size_t i = 0; i < slots; ++i) {
        const double m = melody_note_for(melody, i, lower[i].start)->pitch;
        const PairChordTones chord = chord_at(i);
        double lo = std::min(lower[i].pitch, upper[i].pitch), hi = std::max(lower[i].pitch, upper[i].pitch);
        const double lim = pair_ceiling(s, m);
        if (harsh_class(std::fabs(hi - m))) {
            // The search starts a semitone over the melody and four over the lower voice. With
            // melody 72, lower 76 and upper 83, the distance of 11 is harsh and the search runs
            // from max(73, 80, floor) up to the ceiling. When nothing is found the pitch stays.
            const double from = std::max({m + 1.0, lo + 4.0, s.voice_floor});
            if (auto p = clash_repair_pitch(s, m, chord.tones, hi, from, lim, lo, false)) hi = *p;
        }
        if (harsh_class(std::fabs(lo - m))) {
            const double from = std::max(m + 1.0, s.voice_floor);
            // The room under the upper voice is read from hi after its own repair; in the other
            // order the gap of four could be lost.
            if (auto p = clash_repair_pitch(s, m, chord.tones, lo, from, std::min(hi - 4.0, lim), hi, true)) lo = *p;
        }
        lower[i].pitch = std::min(lo, hi);
        upper[i].pitch = std::max(lo, hi);
    }
}

}  // namespace cantor::engine

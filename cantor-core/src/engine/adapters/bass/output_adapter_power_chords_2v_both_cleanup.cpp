/*
 * Settles one voice above and one below the melody on fifths, fourths and octaves by a shortest
 * path over pitch pairs. Each slot gets a layer of priced pairs, built from the candidates of both
 * voices plus the pair now held, and motion costs link neighbouring layers. The same two cost
 * functions price the present line, so the totals can be compared. The line changes as a whole or
 * not at all, and only for a clear gain.
 */
#include "engine/adapters/bass/output_adapter_power_chords_2v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/bass/power_layered_path.hpp"
#include "engine/adapters/bass/power_slot_chord.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Root and fifth are the targets only when both are known; otherwise all chord classes are, and an
// empty result means no chord preference.
std::vector<double> targets_of(const PowerBothChord& chord) {
    if (chord.root && chord.fifth) return {*chord.root, *chord.fifth};
    return chord.classes;
}

bool has_class(const std::vector<double>& classes, double p) { return contains_value(classes, pitch_class(p)); }

// Candidates of one role that survive the band and the side.
bool fifth_octave_partner(double x, double floor, double ceiling, bool upper, double m) {
    if (!(floor <= x && x <= ceiling)) return false;
    // The distance below is absolute, so without this test a pitch on the wrong side would pass.
    // Equality fails too, which rules out a unison with the melody.
    if (upper ? !(x > m) : !(x < m)) return false;
    const double d = std::fabs(x - m);
    const double r = std::fmod(d, 12.0);
    if (upper) return (d == 7.0 || d == 12.0) && (r == 0.0 || r == 7.0);
    return (d == 5.0 || d == 12.0) && (r == 0.0 || r == 5.0);
}

// Lower is better. For melody 60 and a current upper pitch of 65, the fifth 67 scores 2 - 24 = -22
// and the octave 72 scores 7, so the fifth leads even with the 18 added for lying off the chord.
double candidate_score(double x, double current, double m, bool upper, const std::vector<double>& targets) {
    const double t = !targets.empty() && !has_class(targets, x) ? 18.0 : 0.0;
    const double bonus = upper && x == m + 7.0 ? -24.0 : 0.0;
    return std::fabs(x - current) + bonus + t;
}

// The charge goes up in jumps on top of the linear part: 8 semitones add nothing, 9 add 60 and 12
// add 220.
double step_penalty(double d) {
    if (d >= 24.0) return 700.0;
    if (d >= 19.0) return 420.0;
    if (d >= 12.0) return 220.0;
    if (d >= 9.0) return 60.0;
    return 0.0;
}

struct PairEntry {
    double upper = 0.0;
    double lower = 0.0;
    double cost = 0.0;
};

// Keeps each pair once at its lowest cost, so adding the held pair later cannot duplicate a layer
// entry.
void merge_entry(std::vector<PairEntry>& layer, const PairEntry& e) {
    for (PairEntry& held : layer) {
        if (held.upper == e.upper && held.lower == e.lower) {
            if (e.cost < held.cost) held.cost = e.cost;
            return;
        }
    }
    layer.push_back(e);
}

}  // namespace

std::vector<double> power_chords_both_voice_candidates(const PowerBothSettings& settings, std::size_t position,
                                                       double current_pitch, double m, const PowerBothChord& chord) {
    const bool upper = position == 0;
    const double floor =
        static_cast<double>(position) == settings.bottom_voice_index ? settings.bottom_voice_floor : settings.voice_floor;
    // fmax ignores a ceiling that is not a number.
    const double ceiling = upper ? std::fmax(std::min(m + 12.0, 126.0), settings.above_ceiling)
                                 : std::fmax(std::min(m - 5.0, 108.0), settings.below_ceiling);
    // The upper ceiling never falls under m + 12 (capped at 126), nor the lower one under m - 5
    // (capped at 108). With melody 76 and above_ceiling 84 the band reaches 88, so the octave
    // still fits.
    auto survives = [&](double x) { return fifth_octave_partner(x, floor, ceiling, upper, m); };
    std::vector<double> list;
    auto add = [&](double x) {
        if (survives(x) && !contains_value(list, x)) list.push_back(x);
    };
    // The current pitch goes in first, so the stable sort keeps it ahead of a candidate with an
    // equal score.
    add(current_pitch);
    static constexpr double kSteps[] = {-24, -19, -14, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                        1,   2,   3,   4,   5,  7,  8,  9,  12, 14, 19, 24};
    for (double s : kSteps) add(current_pitch + s);
    add(upper ? m + 7.0 : m - 5.0);
    add(upper ? m + 12.0 : m - 12.0);
    // This fallback can lie outside the band or off the two intervals. The pair cost is then
    // infinite, and the caller handles that.
    if (list.empty()) return {current_pitch};
    const std::vector<double> targets = targets_of(chord);
    stable_sort_by(list, [&](double a, double b) {
        return candidate_score(a, current_pitch, m, upper, targets) < candidate_score(b, current_pitch, m, upper, targets);
    });
    return list;
}

// Lower is better, and negative costs are normal. Melody 60 with 67 above and 55 below, both
// unchanged, over root 0 and fifth 7, costs -106 - 120 - 8 - 8 = -242 when both lie in the scale
// and over the floor; 72 and 48 would cost 202 - 16 = 186 before movement.
double power_chords_both_pair_cost(const PowerBothSettings& settings, double u, double l, double cu, double cl,
                                   double m, const PowerBothChord& chord) {
    const double up = u - m;
    const double down = m - l;
    if ((up != 7.0 && up != 12.0) || (down != 5.0 && down != 12.0)) return kInf;
    // Shape base and the chord column used when the melody is the chord's root or fifth.
    double base = 0.0;
    double column = 0.0;
    if (up == 7.0 && down == 5.0) {
        base = -106.0;
        column = -120.0;
    } else if (up == 7.0) {
        base = 50.0;
        column = 96.0;
    } else if (down == 5.0) {
        base = -18.0;
        column = 72.0;
    } else {
        base = 202.0;
    }
    double cost = 1.05 * std::fabs(u - cu) + 0.95 * std::fabs(l - cl) + base;
    // Root and fifth are compared directly with pitch classes, so they must already be reduced to
    // one octave.
    if (chord.root && chord.fifth) {
        const double pm = pitch_class(m);
        if (pm == *chord.root || pm == *chord.fifth) cost += column;
        else if (pitch_class(u) == *chord.root) cost -= 18.0;
    }
    const std::vector<double> targets = targets_of(chord);
    if (!targets.empty()) {
        cost += has_class(targets, u) ? -8.0 : 8.0;
        cost += has_class(targets, l) ? -8.0 : 8.0;
    }
    if (settings.scale_pcs) {
        if (!has_class(*settings.scale_pcs, u)) cost += 18.0;
        if (!has_class(*settings.scale_pcs, l)) cost += 18.0;
    }
    // Each semitone under the floor costs 6, so a low held pair is priced rather than barred.
    if (l < settings.bottom_voice_floor) cost += 6.0 * (settings.bottom_voice_floor - l);
    return cost;
}

// Two octave leaps at once cost 19.8 for distance, 220 for each voice and 220 more for leaping
// together, 679.8 in all.
double power_chords_both_motion_cost(double pu, double pl, double u, double l) {
    const double du = std::fabs(u - pu);
    const double dl = std::fabs(l - pl);
    double cost = 0.85 * du + 0.8 * dl + step_penalty(du) + step_penalty(dl);
    if (du >= 12.0 && dl >= 12.0) cost += 220.0;
    return cost;
}

void output_adapter_power_chords_2v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SimpleHarmonyOctavesFifths) return;
    if (context.side_kind != Side::Both) return;
    if (count != 2 || voices.size() < 2) return;
    // Voice 0 is handled as the upper and voice 1 as the lower throughout, so bounds that place
    // them otherwise end the pass.
    if (!context.bounds || voice_is_below(*context.bounds, 0.0) || !voice_is_below(*context.bounds, 1.0)) return;
    std::vector<Note>& upper_notes = voices[0].notes;
    std::vector<Note>& lower_notes = voices[1].notes;
    const std::size_t n = std::min(upper_notes.size(), lower_notes.size());
    if (n == 0) return;
    const std::vector<Note>& melody = *context.melody;

    PowerBothSettings settings;
    settings.above_ceiling = context.bounds->above_ceiling;
    settings.below_ceiling = context.bounds->below_ceiling;
    // The context's own pivot and lower limit take precedence over the bounds.
    settings.bottom_voice_index = context.pivot.value_or(context.bounds->bass_voice_index);
    settings.bottom_voice_floor = context.lower.value_or(context.bounds->bass_floor);
    settings.voice_floor = context.params_as<PowerChords2vBothParams>().voice_floor;
    if (context.scale && !context.scale->empty()) settings.scale_pcs = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& chord_slots = context.records ? *context.records : kNoSlots;
    const PowerChordIndex chords(chord_slots, tonic);

    std::vector<std::vector<PairEntry>> layers(n);
    std::vector<PairEntry> current(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = upper_notes[i].start;
        const double up = upper_notes[i].pitch;
        const double lo = lower_notes[i].pitch;
        const double m = melody_note_for(melody, i, t)->pitch;
        const PowerSlotChord found = chords.at(t);
        const PowerBothChord chord{found.classes, found.root, found.fifth};
        const auto uppers = power_chords_both_voice_candidates(settings, 0, up, m, chord);
        const auto lowers = power_chords_both_voice_candidates(settings, 1, lo, m, chord);
        std::vector<PairEntry>& layer = layers[i];
        for (double u : uppers) {
            for (double l : lowers) {
                const double c = power_chords_both_pair_cost(settings, u, l, up, lo, m, chord);
                if (std::isfinite(c)) merge_entry(layer, {u, l, c});
            }
        }
        double own = power_chords_both_pair_cost(settings, up, lo, up, lo, m, chord);
        // A held pair with a forbidden shape gets a large finite cost, so the present total stays
        // finite and a permitted pair is strongly preferred.
        if (!std::isfinite(own)) own = 20000.0;
        current[i] = {up, lo, own};
        // The held pair joins its layer even when no candidate pair survived, so no layer is empty
        // and the search can leave a slot alone.
        merge_entry(layer, current[i]);
        stable_sort_by(layer, [](const PairEntry& a, const PairEntry& b) { return a.cost < b.cost; });
    }

    std::vector<std::size_t> sizes;
    for (const auto& layer : layers) sizes.push_back(layer.size());
    const auto found = layered_best_path(
        sizes, [&](std::size_t i, std::size_t k) { return layers[i][k].cost; },
        [&](std::size_t i, std::size_t j, std::size_t k) {
            const PairEntry& p = layers[i - 1][j];
            const PairEntry& e = layers[i][k];
            return power_chords_both_motion_cost(p.upper, p.lower, e.upper, e.lower);
        },
        0.0, 0.0);
    if (!found) return;
    // The present line is summed slot by slot with the same pair and motion costs that the search
    // minimises.
    double present = current[0].cost;
    for (std::size_t i = 1; i < n; ++i) {
        present += current[i].cost +
                   power_chords_both_motion_cost(current[i - 1].upper, current[i - 1].lower, current[i].upper, current[i].lower);
    }
    // A gain of 39 leaves the line alone and 40 replaces it. The negated test also returns when
    // the difference is not a number.
    if (!(present - found->total >= 40.0)) return;
    for (std::size_t i = 0; i < n; ++i) {
        upper_notes[i].pitch = layers[i][found->choice[i]].upper;
        lower_notes[i].pitch = layers[i][found->choice[i]].lower;
    }
}

}  // namespace cantor::engine

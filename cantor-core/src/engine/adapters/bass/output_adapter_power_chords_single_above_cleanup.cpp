/*
 * Re-chooses the pitches of a single added voice above the melody in four phases, each starting
 * from the pitches the one before left. A path search over the whole line comes first, adding a
 * candidate cost per note and a motion cost between notes. The later phases settle notes on plain
 * or compound fifths and octaves, using a neighbour cost that joins both prices and is infinite
 * for a pitch that may not be used. Melody pitches are looked up once and stay fixed, while the
 * notes are rewritten in place.
 */
#include "engine/adapters/bass/output_adapter_power_chords_single_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/bass/power_layered_path.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNearTie = 0.000001;

bool in_scale(const PowerSingleSettings& settings, double p) {
    return !settings.scale_pcs || contains_value(*settings.scale_pcs, pitch_class(p));
}

// The comparisons are exact and cover the whole numbers 0 to 11, so 170 is left for fractional
// distances.
double interval_weight(double ic) {
    if (ic == 7.0) return 0.0;
    if (ic == 0.0) return 34.0;
    if (ic == 5.0 || ic == 8.0) return 102.0;
    if (ic == 3.0 || ic == 4.0 || ic == 9.0) return 136.0;
    if (ic == 2.0 || ic == 10.0) return 204.0;
    if (ic == 1.0 || ic == 6.0 || ic == 11.0) return 306.0;
    return 170.0;
}

bool perfect(double ic) { return ic == 0.0 || ic == 7.0; }

struct LayerEntry {
    double pitch = 0.0;
    double cost = 0.0;
    double melody = 0.0;
};

}  // namespace

// For melody pitches up to 105 the octave above fits even when the set ceiling is lower: a ceiling
// of 76 with the melody at 72 gives a top of 84. A NaN ceiling drops out, since fmax returns the
// other operand.
double PowerSingleSettings::top(double m) const { return std::fmax(ceiling_pitch, std::min(m + 12.0, 117.0)); }

bool melody_has_above_shape(const PowerSingleSettings& settings, double m) {
    // In C major a melody note of 61 has no such shape, since 68, 73, 80 and 85 are all outside
    // the scale. Only then does the candidate cost accept pitches below the melody.
    for (double s : {7.0, 12.0, 19.0, 24.0}) {
        if (m + s <= settings.top(m) && in_scale(settings, m + s)) return true;
    }
    return false;
}

void retain_single_above_candidates(const PowerSingleSettings& settings, std::vector<double>& candidates, double m) {
    // The negated range test also drops NaN. Pitches under the melody can pass here and are left
    // for the cost to rule out.
    std::erase_if(candidates, [&](double x) {
        return !(settings.floor_pitch <= x && x <= settings.top(m)) || x == m || !in_scale(settings, x);
    });
}

// Lower is better, and values can be negative. With h at 64, m at 60 and every pitch admissible,
// 67 costs 3.3 - 14 - 34 = -44.7, 72 costs 8.8 + 34 - 14 - 16 = 12.8, and staying at 64 costs 136
// - 14 = 122, so the fifth wins despite the move.
double power_chords_single_candidate_cost(const PowerSingleSettings& settings, double x, double h, double m) {
    if (x == m || x > settings.top(m) || x < settings.floor_pitch || !in_scale(settings, x)) return kInf;
    const double d = std::fabs(x - m);
    const double ic = std::fmod(d, 12.0);
    const double base = 1.1 * std::fabs(x - h) + interval_weight(ic);
    double cost = 0.0;
    if (melody_has_above_shape(settings, m)) {
        if (x <= m) return kInf;
        cost = base - 14.0;
    } else if (x > m) {
        cost = base - 18.0;
    } else {
        cost = base + 128.0 + 2.0 * std::max(m - x - 12.0, 0.0);
    }
    const bool above = x > m;
    if (ic == 7.0) cost += above ? -34.0 : -16.0;
    if (ic == 0.0) cost += above ? -16.0 : -12.0;
    // Distances of 1 and 6 semitones take the large surcharge and 2 takes the smaller one. Wider
    // forms such as 13 or 14 pay only their class weight.
    if (d <= 8.0 && (ic == 1.0 || ic == 6.0 || ic == 11.0)) {
        cost += above ? 1700.0 : 950.0;
    } else if (d <= 6.0 && (ic == 1.0 || ic == 2.0 || ic == 10.0 || ic == 11.0)) {
        cost += above ? 620.0 : 260.0;
    }
    return cost;
}

double power_chords_single_motion_cost(double px, double pm, double x, double m) {
    const double dx = std::fabs(x - px);
    double cost = 0.85 * dx;
    // Leaps get dear in jumps: with the 0.85 per semitone included, 9 semitones cost 7.65, 10 cost
    // 212.5 and 12 cost 1280.2.
    if (dx >= 12.0) cost += (dx - 11.0) * 90.0 + 1180.0;
    else if (dx >= 10.0) cost += (dx - 9.0) * 24.0 + 180.0;
    if ((px > pm) != (x > m)) cost += 72.0;
    const double pic = std::fmod(std::fabs(px - pm), 12.0);
    const double ic = std::fmod(std::fabs(x - m), 12.0);
    if (perfect(pic) && perfect(ic)) cost -= 18.0;
    if (x <= m && perfect(ic)) cost -= 12.0;
    return cost;
}

double power_chords_single_neighbour_cost(const PowerSingleSettings& settings, double a, double h, double m,
                                          const std::optional<PowerSingleNeighbour>& previous,
                                          const std::optional<PowerSingleNeighbour>& next) {
    if (a < settings.floor_pitch || a <= m || a > settings.top(m) || !in_scale(settings, a)) return kInf;
    if (!perfect(std::fmod(std::fabs(a - m), 12.0))) return kInf;
    // This limit is hard, whereas the motion cost merely prices a wide leap.
    if (previous && std::fabs(a - previous->pitch) > 12.0) return kInf;
    if (next && std::fabs(next->pitch - a) > 12.0) return kInf;
    double cost = power_chords_single_candidate_cost(settings, a, h, m);
    // The move into the note weighs twice as much as the move out of it. A neighbour without a
    // melody pitch is judged against m.
    if (previous) cost += 0.7 * power_chords_single_motion_cost(previous->pitch, previous->melody_pitch.value_or(m), a, m);
    if (next) cost += 0.35 * power_chords_single_motion_cost(a, m, next->pitch, next->melody_pitch.value_or(m));
    return cost;
}

void output_adapter_power_chords_single_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                      const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SimpleHarmonyOctavesFifths) return;
    if (context.side_kind != Side::Above) return;
    if (count != 1 || voices.empty()) return;
    std::vector<Note>& notes = voices[0].notes;
    const std::size_t n = notes.size();
    if (n == 0) return;
    const std::vector<Note>& melody = *context.melody;

    PowerSingleSettings settings;
    const auto& params = context.params_as<PowerChordsSingleAboveParams>();
    settings.floor_pitch = params.floor;
    settings.ceiling_pitch = params.ceiling;
    if (context.scale && !context.scale->empty()) settings.scale_pcs = distinct_pitch_classes(*context.scale);

    std::vector<double> mel(n);
    for (std::size_t k = 0; k < n; ++k) mel[k] = melody_note_for(melody, k, notes[k].start)->pitch;

    // Phase 1: the cheapest path over per-position candidates, taken when it saves at least 18.
    static constexpr double kSteps[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                        1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};
    std::vector<std::vector<LayerEntry>> layers(n);
    std::vector<LayerEntry> current(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double h = notes[k].pitch;
        const double m = mel[k];
        // Prices the line as it came in, for comparison with the path's total. A pitch outside the
        // range or scale makes its entry infinite.
        current[k] = {h, power_chords_single_candidate_cost(settings, h, h, m), m};
        std::vector<double> raw;
        // Duplicates would use up places in the cut to 20. The later sort is stable, so on equal
        // costs the pitch added first, starting with h, ranks ahead.
        auto add = [&raw](double p) {
            if (!contains_value(raw, p)) raw.push_back(p);
        };
        add(h);
        const bool has_prev = k > 0;
        const double prev = has_prev ? notes[k - 1].pitch : 0.0;
        if (has_prev && prev != h) add(prev);
        for (double s : kSteps) {
            add(h + s);
            if (has_prev) add(prev + s);
        }
        const double top = settings.top(m);
        for (double v : {m + 7, m + 12, m + 19, m + 24, m + 5, m + 8, m + 3, m + 4, top, top - 1, top - 2, top - 3}) add(v);
        if (!melody_has_above_shape(settings, m)) {
            for (double v : {m - 12, m - 7, m - 19, m - 24, m - 5, m - 8, m - 3, m - 4, m - 15, m - 16}) add(v);
        }
        retain_single_above_candidates(settings, raw, m);
        std::vector<std::pair<double, double>> scored;
        for (double x : raw) scored.emplace_back(power_chords_single_candidate_cost(settings, x, h, m), x);
        stable_sort_by(scored, [](const auto& a, const auto& b) { return a.first < b.first; });
        if (scored.size() > 20) scored.resize(20);
        std::vector<LayerEntry>& layer = layers[k];
        bool took_h = false;
        for (const auto& [c, x] : scored) {
            if (x == h) took_h = true;
            if (std::isfinite(c)) layer.push_back({x, c, m});
        }
        // The incoming pitch comes back if the cut to 20 dropped it, but it must still rank among
        // the best 18 to stay.
        if (!took_h && std::isfinite(current[k].cost)) layer.push_back(current[k]);
        stable_sort_by(layer, [](const LayerEntry& a, const LayerEntry& b) { return a.cost < b.cost; });
        if (layer.size() > 18) layer.resize(18);
        // No note has been written yet, so returning here leaves the whole voice as it came.
        if (layer.empty()) return;
    }

    std::vector<std::size_t> sizes;
    for (const auto& layer : layers) sizes.push_back(layer.size());
    const auto found = layered_best_path(
        sizes, [&](std::size_t k, std::size_t e) { return layers[k][e].cost; },
        [&](std::size_t k, std::size_t p, std::size_t e) {
            const LayerEntry& pre = layers[k - 1][p];
            const LayerEntry& cur = layers[k][e];
            return power_chords_single_motion_cost(pre.pitch, pre.melody, cur.pitch, cur.melody);
        },
        kNearTie, kNearTie);
    if (found) {
        double present = current[0].cost;
        for (std::size_t k = 1; k < n; ++k) {
            present += current[k].cost + power_chords_single_motion_cost(current[k - 1].pitch, current[k - 1].melody,
                                                                         current[k].pitch, current[k].melody);
        }
        // An inadmissible incoming note makes present infinite, so a path with a finite total then
        // replaces the line whatever its cost.
        if (present - found->total >= 18.0) {
            for (std::size_t k = 0; k < n; ++k) notes[k].pitch = layers[k][found->choice[k]].pitch;
        }
    }

    // Reads pitches as they stand, so within a sweep the note before may already be new while the
    // note after is still old.
    auto neighbour = [&](std::size_t j) { return PowerSingleNeighbour{notes[j].pitch, mel[j]}; };
    auto neighbours_cost = [&](std::size_t k, double a) {
        const std::optional<PowerSingleNeighbour> prev = k > 0 ? std::optional(neighbour(k - 1)) : std::nullopt;
        const std::optional<PowerSingleNeighbour> next = k + 1 < n ? std::optional(neighbour(k + 1)) : std::nullopt;
        return power_chords_single_neighbour_cost(settings, a, notes[k].pitch, mel[k], prev, next);
    };

    // Phase 2: local re-choice among the four shapes above, an octave giving way to the fifth.
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool changed = false;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = notes[k].pitch;
            const double m = mel[k];
            const double cur = neighbours_cost(k, x);
            const double fifth = neighbours_cost(k, m + 7.0);
            // An octave yields to an admissible fifth without comparing costs. Over a melody note
            // of 60, 72 becomes 67 if the next note is 79, but a next note of 80 is 13 semitones
            // from 67 and blocks it.
            if (x - m == 12.0 && std::isfinite(fifth)) {
                notes[k].pitch = m + 7.0;
                changed = true;
                continue;
            }
            double best_pitch = std::isfinite(fifth) ? m + 7.0 : x;
            double best_cost = std::isfinite(fifth) ? fifth : kInf;
            for (double s : {12.0, 19.0, 24.0}) {
                const double c = neighbours_cost(k, m + s);
                // Infinity minus infinity is NaN and fails this test, so an inadmissible shape is
                // never picked. Near ties keep the lower shape tried earlier.
                if (best_cost - c > kNearTie) {
                    best_cost = c;
                    best_pitch = m + s;
                }
            }
            if (best_pitch != x && std::isfinite(best_cost) && cur - best_cost > kNearTie) {
                notes[k].pitch = best_pitch;
                changed = true;
            }
        }
        if (!changed) break;
    }

    // Phase 3: a position that does not move with the melody takes a placement that does.
    for (std::size_t k = 1; k < n; ++k) {
        const double x = notes[k].pitch;
        const double px = notes[k - 1].pitch;
        const double m = mel[k];
        const double pm = mel[k - 1];
        if (m == pm) continue;
        auto sign = [](double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); };
        // While the melody goes from 60 to 62, a voice going from 67 to 69 passes and is kept. One
        // going from 72 to 69 falls against the melody and is placed again.
        if (x > m && perfect(std::fmod(std::fabs(x - m), 12.0)) && std::fabs(x - px) <= 11.0 &&
            sign(x - px) == sign(m - pm)) {
            continue;
        }
        PlacementCandidateRequest request;
        request.max_move = 11.0;
        request.side = Side::Above;
        request.allowed_intervals = {0.0, 7.0};
        request.voice_previous = px;
        request.melody_previous = pm;
        request.melody_current = m;
        request.lowest = settings.floor_pitch;
        request.highest = settings.top(m);
        request.allowed_pitch_classes = settings.scale_pcs;
        double kept_pitch = x;
        // Starts at infinity instead of the cost of x, so an admissible candidate is taken even
        // when it costs more than staying.
        double kept_cost = kInf;
        for (double p : placement_pitch_candidates(request)) {
            const double c = neighbours_cost(k, p);
            if (kept_cost - c > kNearTie) {
                kept_cost = c;
                kept_pitch = p;
            }
        }
        if (kept_pitch != x && std::isfinite(kept_cost)) notes[k].pitch = kept_pitch;
    }

    // Phase 4: octaves above give way to the fifth where it fits.
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t k = 0; k < n; ++k) {
            const double m = mel[k];
            if (notes[k].pitch - m == 12.0 && std::isfinite(neighbours_cost(k, m + 7.0))) {
                notes[k].pitch = m + 7.0;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

}  // namespace cantor::engine

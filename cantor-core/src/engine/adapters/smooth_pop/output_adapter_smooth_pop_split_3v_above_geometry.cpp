/*
 * Re-voices three voices position by position so that voice 2 lies under the melody, voice 0 over
 * voice 2 and voice 1 over voice 0, with both upper voices over the melody where there is room.
 * For each position the entry point derives ceilings, tests the present stack, and on a failed
 * test builds a short candidate list per voice and searches their combinations for the cheapest
 * stack. The stack left at one position becomes the reference for leaps at the next, so positions
 * must be handled in order. The ceiling, fit and cost functions outside the unnamed namespace
 * share the same scoring code as the search.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_move_pitches.hpp"

namespace cantor::engine {

namespace {

// Preferred distances in semitones. kNearAbove serves voice 0 over the melody and the gap between
// the upper voices, kFar voice 1, and kUnder voice 2; kOuter0 and kOuter1 measure voices 0 and 1
// from voice 2.
const std::vector<double> kNearAbove{3, 4, 5, 7, 8, 9, 12};
const std::vector<double> kFar{8, 9, 12, 15, 16, 19, 24};
const std::vector<double> kUnder{7, 8, 9, 10, 12, 15, 16, 19, 24};
const std::vector<double> kOuter0{7, 8, 9, 10, 12, 15, 16};
const std::vector<double> kOuter1{12, 15, 16, 19, 24};
// The limit of 8 leaves distances 1 and 6 as harsh, so a compound such as 13 passes. A negative
// distance gives false.
bool harsh_of(double d) {
    const double r = std::fmod(d, 12.0);
    return d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0);
}
bool rough_of(double d) {
    const double r = std::fmod(d, 12.0);
    return d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0);
}

// Both tests of each whole distance 0..8, where either can hold: the stack search asks them of
// thousands of stacks a slot, nearly all a whole number of semitones apart.
struct DistanceTests {
    std::array<bool, 9> harsh{}, rough{};
    DistanceTests() {
        for (std::size_t d = 0; d < harsh.size(); ++d) {
            harsh[d] = harsh_of(static_cast<double>(d));
            rough[d] = rough_of(static_cast<double>(d));
        }
    }
};
const DistanceTests kDistanceTests;

// The table's entry for a whole distance 0..8, false beyond 8; -1 for any other value.
int whole_distance(double d) {
    // 9 is one past the table, and the callers' w < 9 test turns it into false without indexing.
    // NaN fails both comparisons here and returns -1, as fractions and negatives do, which sends
    // the caller to the direct formula.
    if (d > 8.0) return 9;
    if (!(d >= 0.0)) return -1;
    const int whole = static_cast<int>(d);
    return static_cast<double>(whole) == d ? whole : -1;
}
bool harsh(double d) {
    const int w = whole_distance(d);
    if (w < 0) return harsh_of(d);
    return w < 9 && kDistanceTests.harsh[static_cast<std::size_t>(w)];
}
bool rough(double d) {
    const int w = whole_distance(d);
    if (w < 0) return rough_of(d);
    return w < 9 && kDistanceTests.rough[static_cast<std::size_t>(w)];
}
// Distance to the nearest entry: 10 against kNearAbove gives 1, from 9. An empty list would give
// infinity.
double fit(double d, const std::vector<double>& list) {
    double best = std::numeric_limits<double>::infinity();
    for (double k : list) best = std::min(best, std::fabs(d - k));
    return best;
}
// Rises gently, then jumps at 10 and at 12 semitones: 9 costs 4.05, 10 costs 128.5, 11 costs
// 142.95 and 12 costs 847.4. An octave leap is thus taken when the alternatives are worse still.
double leap_cost(double l) {
    if (l < 10.0) return 0.45 * l;
    if (l < 12.0) return 0.45 * l + 110.0 + 14.0 * (l - 9.0);
    return 0.45 * l + 780.0 + 62.0 * (l - 11.0);
}
bool in_scale(const std::vector<double>* scale, double p) {
    return !scale || scale->empty() || contains_value(*scale, pitch_class(p));
}
bool scale_known(const std::vector<double>* scale) { return scale && !scale->empty(); }

// Upper-pitch distance test of the pair search: at least `min_gap`, no semitone or major seventh,
// no tritone within 8, no second within 6.
bool upper_distance_ok(double d, double min_gap) {
    // Semitones and major sevenths are refused in any octave, so 13 fails, while 14 and 18 pass
    // because the second and tritone tests stop at 6 and 8.
    const double r = std::fmod(d, 12.0);
    if (d < min_gap || r == 1.0 || r == 11.0) return false;
    if (d <= 8.0 && r == 6.0) return false;
    if (d <= 6.0 && (r == 2.0 || r == 10.0)) return false;
    return true;
}

// The stack cost of the position search; with kUpperOnly the terms of the upper pair alone, in the
// same order (a[2] unread).
template <bool kUpperOnly>
double triple_terms(const std::array<double, 3>& a, const std::array<double, 3>& k,
                    const std::optional<std::array<double, 3>>& previous, const SplitGeometrySlot& pos,
                    const std::vector<double>* scale) {
    const double n = pos.n;
    const double inf = std::numeric_limits<double>::infinity();
    // Stacks out of order cost infinity and can never win. Upper voices at or below the melody are
    // ruled out just when the position has room; otherwise they pay the penalties further down.
    if (a[1] <= a[0] || (pos.room && (a[0] <= n || a[1] <= n))) return inf;
    if (!kUpperOnly && (a[2] >= n || a[0] <= a[2])) return inf;
    double cost = 0.9 * std::fabs(a[0] - k[0]) + 0.95 * std::fabs(a[1] - k[1]);
    if (!kUpperOnly) cost += 0.75 * std::fabs(a[2] - k[2]);
    if (previous) {
        // The upper sum is formed on its own in both modes, so that the pair's partial sums follow
        // the full cost's order and rounding. Voice 2 pays 1.5 times for a leap: an octave costs
        // it 1271.1.
        const double upper = leap_cost(std::fabs(a[0] - (*previous)[0])) + leap_cost(std::fabs(a[1] - (*previous)[1]));
        cost += kUpperOnly ? upper : upper + 1.5 * leap_cost(std::fabs(a[2] - (*previous)[2]));
    }
    const double d0 = std::fabs(a[0] - n), d1 = std::fabs(a[1] - n), d2 = n - a[2];
    cost += a[0] > n ? 20.0 * fit(d0, kNearAbove) : 14.0 * fit(d0, kFar);
    cost += (a[1] > n ? 16.0 : 12.0) * fit(d1, kFar);
    if (!kUpperOnly) cost += 10.0 * fit(d2, kUnder);
    cost += 12.0 * fit(a[1] - a[0], kNearAbove);
    const double d02 = std::fabs(a[0] - a[2]), d12 = std::fabs(a[1] - a[2]);
    if (!kUpperOnly) cost += 7.0 * fit(d02, kOuter0) + 6.0 * fit(d12, kOuter1);
    if (a[0] <= n || a[1] <= n) cost += 44.0;
    // Penalties add up. Voice 0 one semitone over the melody pays 1300 here, 1700 as harsh, 420 as
    // rough and 40 for its distance from kNearAbove, 3460 in all.
    if (a[0] > n && a[0] - n < 3.0) cost += 1300.0;
    if (a[1] > n && a[1] - n < 5.0) cost += 540.0;
    if (!kUpperOnly && n - a[2] < 5.0) cost += 760.0;
    if (harsh(d0)) cost += a[0] > n ? 1700.0 : 1200.0;
    if (rough(d0)) cost += a[0] > n ? 420.0 : 260.0;
    if (harsh(d1)) cost += a[1] > n ? 1200.0 : 900.0;
    if (rough(d1)) cost += a[1] > n ? 280.0 : 180.0;
    const double d01 = a[1] - a[0];
    if (!kUpperOnly) {
        if (harsh(d2)) cost += 900.0;
        if (rough(d2)) cost += 260.0;
    }
    if (harsh(d01)) cost += 3000.0;
    if (rough(d01)) cost += 900.0;
    if (d01 <= 2.0) cost += 1200.0;
    // Everything that depends on a[2] must stay below this return or behind a kUpperOnly test,
    // since the pair mode is called with a placeholder there.
    if (kUpperOnly) return cost;
    // Close intervals between voices 0 and 2 cost more when both lie at 58 or lower.
    const bool low = std::max(a[0], a[2]) <= 58.0;
    if (harsh(d02)) cost += low ? 760.0 : 420.0;
    if (rough(d02)) cost += low ? 260.0 : 120.0;
    if (harsh(d12)) cost += 260.0;
    if (d02 <= 4.0 && low) cost += 980.0;
    // Charged once, however many of the three pitches are off the scale.
    if (scale_known(scale) && (!in_scale(scale, a[0]) || !in_scale(scale, a[1]) || !in_scale(scale, a[2])))
        cost += 1800.0;
    const auto& pcs = pos.chord.pitch_classes;
    if (!contains_value(pcs, pitch_class(a[0]))) cost += 48.0;
    if (!contains_value(pcs, pitch_class(a[1]))) cost += 36.0;
    if (!contains_value(pcs, pitch_class(a[2]))) cost += 24.0;
    const double bass = pitch_class(a[2]);
    // The one place where the cost goes down, by 24 at most. A larger credit would need the same
    // change in split_geometry_upper_pair_floor, or the search would skip pairs that could still
    // win.
    if (pos.chord.root && bass == pitch_class(*pos.chord.root)) {
        const double beat = std::fmod(pos.start, 4.0);
        cost -= (beat == 0.0 || beat == 2.0) ? 24.0 : 10.0;
    } else if (pos.chord.fifth && bass == pitch_class(*pos.chord.fifth)) {
        cost -= 8.0;
    }
    return cost;
}

struct Position : SplitGeometrySlot {
    double c0 = 0, c1 = 0;
    double k = 0, l = 0, m = 0;  // current pitches of voices 0, 1, 2
};

// Holds references to the context and its bounds, which must outlive it; scale may be null,
// meaning no restriction.
struct Stage {
    const AdapterContext& ctx;
    const AdapterBounds& bounds;
    std::optional<double> above;
    const std::vector<double>* scale;

    const SmoothPopSplit3vAboveParams& params() const { return ctx.params_as<SmoothPopSplit3vAboveParams>(); }
    SplitGeometryCeilings ceilings(double n) const {
        return split_geometry_upper_ceilings(above, ctx.side_kind, bounds.above_ceiling, scale, n,
                                             params().second_voice_ceiling, params().reference_top);
    }

    const std::vector<double>& interval_list(int v, bool no_room) const {
        if (v == 2) return kUnder;
        if (no_room) return kFar;
        return v == 1 ? kFar : kNearAbove;
    }

    // Ranks one voice's pitch without regard to the other two; the stack cost decides later. For
    // voice 0 with melody 60, current pitch 62, room and no previous stack, a chord tone at 64
    // costs 2, while staying on 62 costs 10 + 260 = 270 even as a chord tone.
    double candidate_cost(int v, double c, double x, std::optional<double> p, const Position& pos) const {
        const bool chord_tone = contains_value(pos.chord.pitch_classes, pitch_class(c));
        double cost = std::fabs(c - x) + fit(std::fabs(c - pos.n), interval_list(v, !pos.room)) * (v == 2 ? 8.0 : 10.0) +
                      (chord_tone ? 0.0 : (v == 2 ? 12.0 : 16.0));
        if (p) cost += leap_cost(std::fabs(c - *p)) * (v == 2 ? 1.4 : 1.0);
        if (v == 0 && c - pos.n < 3.0 && pos.room) cost += 260.0;
        if (v == 1 && c - pos.n < 6.0 && pos.room) cost += 140.0;
        if (v == 2) {
            if (pos.n - c < 5.0) cost += 180.0;
            if (pos.chord.root && pos.chord.fifth) {
                const double pc = pitch_class(c);
                if (pc != pitch_class(*pos.chord.root) && pc != pitch_class(*pos.chord.fifth)) cost += 10.0;
            }
        }
        return cost;
    }

    std::vector<double> voice_candidates(int v, double x, const Position& pos, std::optional<double> p) const {
        const double n = pos.n;
        double floor, ceiling;
        if (v == 2) {
            // A low melody pushes the floor down so that voice 2 still has space beneath it: 50
            // gives 31. Above 58 the context's lower limit applies, or else the bass floor.
            floor = n <= 46.0 ? 30.0 : n <= 52.0 ? 31.0 : n <= 58.0 ? 33.0 : ctx.lower.value_or(bounds.bass_floor);
            double u = bounds.below_ceiling;
            // A melody at 84 or more lifts voice 2's ceiling too: 88 allows at least 84. The next
            // line still holds it a semitone under the melody.
            if (n >= 84.0) u = std::max(u, std::min(96.0, n - 4.0));
            ceiling = std::min(u, n - 1.0);
        } else {
            floor = params().upper_floor.value_or(bounds.lower_band.second);
            ceiling = v == 0 ? pos.c0 : pos.c1;
        }
        std::vector<double> seeds;
        auto add = [&](double s) {
            if (!contains_value(seeds, s)) seeds.push_back(s);
        };
        for_each_moved_pitch(x, p, add);
        const bool no_room = !pos.room;
        if (v == 2) {
            for (double d : kUnder) add(n - d);
        } else if (no_room) {
            for (double d : kFar) add(n - d);
        } else {
            for (double d : (v == 1 ? kFar : kNearAbove)) add(n + d);
        }
        std::vector<double> references{x, n, pos.k, pos.l, pos.m};
        if (p) references.push_back(*p);
        for (double ref : references) {
            const double d = std::floor(ref / 12.0);
            std::vector<double> classes = pos.chord.pitch_classes;
            if (pos.chord.root) classes.push_back(pitch_class(*pos.chord.root));
            if (pos.chord.fifth) classes.push_back(pitch_class(*pos.chord.fifth));
            for (double c : classes)
                for (double o = d - 3.0; o <= d + 3.0; o += 1.0) add(c + 12.0 * o);
        }
        std::optional<std::vector<double>> scale_set;
        if (scale_known(scale)) scale_set = pitch_classes_of(*scale);
        // Without room the upper voices are also sought under the melody, matching the n - d seeds
        // above.
        const bool below = v == 2 || no_room;
        std::vector<double> kept = range_filter_collect(seeds, floor, ceiling, below, n, below, scale_set);
        stable_order_by_cost(kept, [&](double c) { return candidate_cost(v, c, x, p, pos); });
        // Cut after the sort, so the cheapest 18 stay and a position has at most 18 * 18 * 18 =
        // 5832 stacks to search.
        if (kept.size() > 18) kept.resize(18);
        if (kept.empty()) {
            // Keeps the list from being empty, which would stop the search for all three voices.
            // The fallback skips the scale filter, and if floor exceeds ceiling the floor wins.
            const double t = v == 2 ? n - 8.0 : no_room ? n - 12.0 : v == 0 ? n + 4.0 : n + 9.0;
            kept.push_back(std::max(floor, std::min(ceiling, t)));
        }
        return kept;
    }

    double triple_cost(const std::array<double, 3>& a, const std::array<double, 3>& k,
                       const std::optional<std::array<double, 3>>& previous, const Position& pos) const {
        return triple_terms<false>(a, k, previous, pos, scale);
    }

    double upper_pair_floor(const std::array<double, 3>& a, const std::array<double, 3>& k,
                            const std::optional<std::array<double, 3>>& previous, const Position& pos) const {
        return split_geometry_upper_pair_floor(a, k, previous, pos, scale);
    }
};

}  // namespace

SplitGeometryCeilings split_geometry_upper_ceilings(std::optional<double> above, Side side, double above_ceiling,
                                                    const std::vector<double>* scale, double n,
                                                    double second_voice_ceiling, double reference_top) {
    // Tries the second ceiling in steps and stops at the first under which a pair fits: 84, then
    // the raised c1, then at least n + 9 capped at 96. Over melody 86 the value 84 cannot work,
    // and the last step reaches at least 95. If nothing fits, c1 is returned and the caller finds
    // no room.
    const double c0 = high_melody_ceiling_raise(above.value_or(2.0), side, 3, 0, n, above_ceiling, reference_top, false);
    if (split_geometry_upper_pair_fits(scale, n, c0, 84.0)) return {c0, 84.0};
    const double c1 =
        high_melody_ceiling_raise(above.value_or(2.0), side, 3, 1, n, second_voice_ceiling, reference_top, false);
    if (split_geometry_upper_pair_fits(scale, n, c0, c1)) return {c0, c1};
    const double c2 = std::max(c1, std::min(96.0, n + 9.0));
    if (split_geometry_upper_pair_fits(scale, n, c0, c2)) return {c0, c2};
    return {c0, c1};
}

bool split_geometry_upper_pair_fits(const std::vector<double>* scale, double m, double c0, double c1) {
    std::vector<double> first, second;
    // Walks whole semitones above m; the size limit bounds the list under a very high ceiling, and
    // a ceiling at or below m leaves it empty, so no pair fits.
    for (double t = std::floor(m) + 1.0; t <= c0 && first.size() < 128; t += 1.0) {
        if (t > m && in_scale(scale, t)) first.push_back(t);
    }
    for (double w = std::floor(m) + 1.0; w <= c1 && second.size() < 128; w += 1.0) {
        if (w > m && in_scale(scale, w)) second.push_back(w);
    }
    // With m = 60 and no scale, 63 is the first usable lower pitch; 65 is too close to it, 66 is a
    // tritone from m, and 67 gives a gap of 4, so the pair fits if the ceilings reach 63 and 67.
    for (double t : first) {
        if (!upper_distance_ok(t - m, 3.0)) continue;
        for (double w : second) {
            if (!(w > t) || !upper_distance_ok(w - m, 5.0)) continue;
            const double g = w - t;
            if (g > 3.0 && !harsh(g) && !rough(g)) return true;
        }
    }
    return false;
}

double split_geometry_stack_cost(const std::array<double, 3>& stack, const std::array<double, 3>& current,
                                 const std::optional<std::array<double, 3>>& previous, const SplitGeometrySlot& slot,
                                 const std::vector<double>* scale) {
    return triple_terms<false>(stack, current, previous, slot, scale);
}

double split_geometry_upper_pair_floor(const std::array<double, 3>& stack, const std::array<double, 3>& current,
                                       const std::optional<std::array<double, 3>>& previous,
                                       const SplitGeometrySlot& slot, const std::vector<double>* scale) {
    // Pair terms of 130 give a floor of 106, so with a best cost of 100 the whole loop over voice
    // 2 can be skipped. An infinite pair stays infinite.
    return triple_terms<true>(stack, current, previous, slot, scale) - 24.0;
}

void output_adapter_smooth_pop_split_3v_above_geometry(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || count != 3 || voices.size() < 3 || !context.bounds) return;
    if (context.style != StyleId::SmoothPopChords) return;
    const auto& above = context.above_voice_count;
    // With voices above, a missing count is accepted as two; with voices on both sides the count
    // must be stated.
    const bool gate = (context.side_kind == Side::Above && (!above || *above == 2.0)) ||
                      (context.side_kind == Side::Both && above && *above == 2.0);
    if (!gate || !context.records || context.records->empty()) return;
    const std::vector<Note>& melody = *context.melody;
    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    Stage stage{context, *context.bounds, above, context.scale};
    const double tonic = context.tonic.value_or(0.0);
    const std::size_t positions = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    std::optional<std::array<double, 3>> previous;
    const ChordEventIndex index(events);
    for (std::size_t i = 0; i < positions; ++i) {
        Position pos;
        pos.k = voices[0].notes[i].pitch;
        pos.l = voices[1].notes[i].pitch;
        pos.m = voices[2].notes[i].pitch;
        pos.start = voices[0].notes[i].start;
        pos.n = melody_note_for(melody, i, pos.start)->pitch;
        pos.chord = chord_symbol_quality(index, pos.start, i, tonic);
        const std::array<double, 3> current{pos.k, pos.l, pos.m};
        if (pos.chord.pitch_classes.empty()) {
            // Without chord tones the pitches stay, but they still serve as the reference for the
            // next position's leaps.
            previous = current;
            continue;
        }
        const SplitGeometryCeilings ceilings = stage.ceilings(pos.n);
        pos.c0 = ceilings.first;
        pos.c1 = ceilings.second;
        // Tested again because the ceilings can come back without any pair fitting under them.
        pos.room = split_geometry_upper_pair_fits(context.scale, pos.n, pos.c0, pos.c1);
        const double n = pos.n, k = pos.k, l = pos.l, m = pos.m;
        const bool harsh_or_rough_k = harsh(std::fabs(k - n)) || rough(std::fabs(k - n));
        const bool harsh_or_rough_l = harsh(std::fabs(l - n)) || rough(std::fabs(l - n));
        const double km = std::fabs(k - m);
        bool moved = false;
        if (previous) {
            for (std::size_t v = 0; v < 3; ++v) moved = moved || std::fabs(current[v] - (*previous)[v]) >= 12.0;
        }
        const bool out_of_scale = scale_known(context.scale) &&
                                  (!in_scale(context.scale, k) || !in_scale(context.scale, l) || !in_scale(context.scale, m));
        // A stack that passes every test is left untouched even if a cheaper one exists. Since
        // moved compares with the stack already written at the previous position, a change there
        // can trigger a search here.
        const bool revoice = k <= m || l <= k || n <= m || (pos.room && (k <= n || l <= n)) || harsh_or_rough_k ||
                             harsh_or_rough_l || harsh(n - m) || rough(n - m) || harsh(l - k) || rough(l - k) ||
                             (km <= 4.0 && std::max(k, m) <= 58.0) ||
                             (km <= 8.0 && (std::fmod(km, 12.0) == 1.0 || std::fmod(km, 12.0) == 6.0 ||
                                            std::fmod(km, 12.0) == 11.0)) ||
                             moved || out_of_scale;
        std::array<double, 3> final_pitches = current;
        if (revoice) {
            auto prev_of = [&](std::size_t v) -> std::optional<double> {
                if (!previous) return std::nullopt;
                return (*previous)[v];
            };
            const auto c0 = stage.voice_candidates(0, k, pos, prev_of(0));
            const auto c1 = stage.voice_candidates(1, l, pos, prev_of(1));
            const auto c2 = stage.voice_candidates(2, m, pos, prev_of(2));
            // Infinite when the present stack is out of order, so any valid stack beats it and
            // clears the threshold of 10 below.
            const double current_cost = stage.triple_cost(current, current, previous, pos);
            std::array<double, 3> best = current;
            double best_cost = current_cost;
            for (double g : c0) {
                for (double x : c1) {
                    if (!(stage.upper_pair_floor({g, x, 0.0}, current, previous, pos) < best_cost - 0.000001)) continue;
                    for (double y : c2) {
                        if (pos.room && !(g > n && x > n)) continue;
                        // The same order rules that triple_terms answers with infinity, checked
                        // first to spare the full cost.
                        if (!(x > g) || !(y < n) || !(y < g)) continue;
                        const std::array<double, 3> triple{g, x, y};
                        const double cost = stage.triple_cost(triple, current, previous, pos);
                        // The margin lets the earlier stack keep a tie, and the lists run from
                        // cheapest candidate upward.
                        if (cost < best_cost - 0.000001) {
                            best = triple;
                            best_cost = cost;
                        }
                    }
                }
            }
            // Small gains do not move the voices: from 130, a best of 121 is dropped and 120 is
            // written. Testing best != current first also avoids subtracting infinity from
            // infinity when no stack was found.
            if (best != current && current_cost - best_cost >= 10.0) {
                for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = best[v];
                final_pitches = best;
            }
        }
        previous = final_pitches;
    }
}

}  // namespace cantor::engine

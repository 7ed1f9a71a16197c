// Close harmony, one voice above the melody and two below: positions that break the style's order,
// spacing, doubling, chord or key rules take the cheapest voicing of short per-voice lists.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_3v_both_cleanup_parts.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/stack_part_tables.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {
namespace close_both_cleanup {

namespace {

// Walks the three added voices position by position, and rewrites a position only when it breaks a
// rule and a clearly cheaper voicing exists. `needs_repair` is the gate; for positions that fail
// it, `close_3v_both_cleanup_candidates` builds one short list per voice, and
// `close_3v_both_cleanup_choice` picks a combination by cost. The cost exists twice: whole in
// `close_3v_both_cleanup_cost`, and split by the voices each term needs in `CleanupParts`, for the
// bounded search. A term or weight changed in one must be changed in the other. Voicings run top,
// middle, lowest, with the melody between the first two.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Preferred distances from the melody for the top, middle and lowest voice, in that order; both
// forms of the cost feed them to `interval_fit`.
const std::vector<double> kIdeal[3] = {{3, 4, 5, 7, 8}, {3, 4, 5, 7, 8, 9}, {7, 8, 9, 10, 12, 14, 15}};

bool harsh(double d) { return harsh_interval(d); }
// The limit applies to the signed `d`, while the remainder is taken from its absolute value. With
// the limits of 5 and 6 used here, a positive gap can match only as 1 or 2, so wider sevenths are
// not counted.
bool rub(double d, double n) { return d <= n && interval_remainder_in(std::fabs(d), {1.0, 2.0, 10.0, 11.0}); }
bool harsh_class(double d) { return interval_remainder_in(std::fabs(d), {1.0, 6.0, 11.0}); }

// The middle and lowest voices' terms, `e` apart, added to `cost` in the order both the whole cost and
// the parts table add them, so their sums keep the same bits.
void add_lower_pair_terms(double& cost, double e, bool low, bool close, bool same_class) {
    if (harsh(e)) cost += 520.0;
    if (rub(e, 6.0)) cost += 180.0;
    if (e <= 2.0) cost += 1200.0;
    // The width tests stack: a low pair 3 apart pays 920 and 320, and one 2 apart pays the general
    // 1200 on top of both.
    if (low) {
        if (e <= 3.0) cost += 920.0;
        if (e <= 4.0) cost += 320.0;
        if (harsh(e)) cost += 820.0;
        if (rub(e, 5.0)) cost += 240.0;
    }
    if (close) {
        if (harsh(e)) cost += 920.0;
        if (rub(e, 6.0)) cost += 280.0;
    }
    // Both rewards can apply together: a low, close pair 7 apart earns 90 and 80, so 170 comes off
    // the cost.
    if (low && 5.0 <= e && e <= 9.0) cost -= 90.0;
    if (close && 4.0 <= e && e <= 9.0 && !harsh_class(e)) cost -= 80.0;
    if (same_class && e <= 12.0 && (low || close)) cost += 220.0;
}

// Offers pitch class `q` in the octave of `a` and in two octaves to either side. With `a` = 60 and
// `q` = 4, the octave is 5 and the pitches are 40, 52, 64, 76 and 88.
void append_placements(std::vector<double>& list, double q, double a) {
    const double o = std::floor(a / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(list, (o + j) * 12.0 + q);
}

// The candidate filter and both forms of the cost take their floor from here, so they agree on
// where each voice's register ends for a given melody pitch.
double floor_of(std::size_t k, double m, const CleanupContext& c) {
    return close_voice_floor(CloseVoiceFloorQuery{Side::Both, 3.0, static_cast<double>(k), m,
                                                  c.last_voice_floor, c.other_voice_floor});
}


}  // namespace

// Takes the first chord tone 3 or 4 semitones above the root as the third the voicing has to
// sound. Root 0 with tones 0, 4, 7 looks for class 4; with tones 0, 5, 7 there is no third to
// miss, so the answer is false, as it is without a root or with the switch off.
bool absent_chord_third(const Voicing& v, double m, const std::vector<double>& chord, std::optional<double> root) {
    if (!cw_close_3v_third() || !root) return false;
    std::optional<double> q;
    for (double c : chord) {
        const double above = pitch_class(c - *root);
        if (above == 3.0 || above == 4.0) {
            q = pitch_class(c);
            break;
        }
    }
    return q && voicing_lacks_planned_third(*q, m, v);
}

// Collects the steps around the present pitch `x`, then chord tones near `x` and near set
// distances from the melody, and only then filters and ranks them. `x` itself may be filtered out
// or cut off; that loses nothing, because the search starts from the present voicing and not from
// these lists.
std::vector<double> close_3v_both_cleanup_candidates(std::size_t k, double x, double m,
                                                     const std::vector<double>& chord, std::optional<double> root,
                                                     const CleanupContext& context) {
    static const std::vector<double> kAnchors[3] = {{3, 4, 5, 7, 9}, {-3, -4, -5, -7, -9, -12},
                                                    {-7, -9, -10, -12, -15, -19}};
    std::vector<double> list{x};
    for (double s : {-12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0,
                     9.0, 10.0, 12.0})
        append_if_new(list, x + s);
    std::vector<double> anchors{x};
    for (double o : kAnchors[k]) anchors.push_back(m + o);
    for (double a : anchors)
        for (double c : chord) append_placements(list, pitch_class(c), a);
    // The lowest voice is also offered the root around its own anchors, even when the chord's tone
    // list does not contain it.
    if (k == 2 && root)
        for (double a : {x, m - 9.0, m - 12.0, m - 15.0, m - 19.0}) append_placements(list, pitch_class(*root), a);
    const double ceiling = k == 0 ? context.above_pitch_limit : context.general_pitch_limit;
    filter_chord_tones_by_side(list, floor_of(k, m, context), ceiling, m, k != 0, context.scale_set.has_value(),
                               context.scale_set);
    // An empty list would leave the search without any combination, so a voice with no acceptable
    // pitch is held where it is while the other two can still move.
    if (list.empty()) return {x};
    if (list.size() == 1) return list;
    // The bass leans to the root.
    const Close3vBothCapture rank{static_cast<int>(k), m, chord,
                                  k == 2 && root ? std::optional<double>(pitch_class(*root)) : std::nullopt, x};
    stable_sort_by_key(list, [&](double p) { return close_3v_both_candidate_order(rank, p); },
                       "candidate ranks are numbers");
    // The cut has to follow the ranking, or good pitches would be lost. It bounds the full search
    // at 14 x 14 x 14 = 2744 combinations.
    if (list.size() > 14) list.resize(14);
    return list;
}

// Prices voicing `c` as a replacement for `r`, lower being better; rewards are subtracted, so a
// good voicing can go below zero. A voicing out of order is infinite, which lets any ordered one
// beat it.
double close_3v_both_cleanup_cost(const Voicing& c, const Voicing& r, double m, const std::vector<double>& chord,
                                  std::optional<double> root, double time, const CleanupContext& context) {
    if (!(c[0] > m && m > c[1] && c[1] > c[2])) return kInf;
    const double d[3] = {c[0] - m, m - c[1], m - c[2]};
    // Past the order check the lowest voice lies under the middle one, so `low` implies `close`,
    // and a low pair collects the charges of both registers.
    const bool low = c[1] <= 58.0, close = c[2] <= 69.0 && c[1] <= 72.0;
    double cost = 0.0;
    const int tones = (is_chord_tone(chord, c[1]) ? 1 : 0) + (is_chord_tone(chord, c[2]) ? 1 : 0);
    // This comes on top of the per-voice charges below. A low middle voice off the chord, over a
    // lowest voice on it, pays 220 here, 180 from `off_chord` and 200 in its own branch: 600 in
    // all.
    if (tones < 2) cost += (2 - tones) * (low ? 220.0 : 140.0);
    const double motion[3] = {1.15, 1.15, 0.9}, spacing[3] = {18.0, 18.0, 10.0}, off_chord[3] = {12.0, 180.0, 140.0};
    for (std::size_t k = 0; k < 3; ++k) {
        cost += std::fabs(c[k] - r[k]) * motion[k] + spacing[k] * interval_fit(d[k], kIdeal[k]);
        if (context.scale_set && !contains_value(*context.scale_set, pitch_class(c[k]))) cost += 1200.0;
        if (!is_chord_tone(chord, c[k])) cost += off_chord[k];
        const bool below_floor = c[k] < floor_of(k, m, context);
        if (k == 0) {
            if (below_floor) cost += 1100.0;
            if (d[0] < 3.0) cost += 1200.0;
            if (harsh(d[0])) cost += 840.0;
            if (rub(d[0], 5.0)) cost += 180.0;
            if (3.0 <= d[0] && d[0] <= 7.0) cost -= 24.0;
        } else if (k == 1) {
            if (below_floor) cost += 1100.0;
            if (d[1] < 3.0) cost += 1200.0;
            // Adds to the charge above: a middle voice 2 below the melody pays 1380 for closeness,
            // one 3 below pays only this 180.
            if (d[1] < 4.0) cost += 180.0;
            if (harsh(d[1])) cost += 980.0;
            if (rub(d[1], 6.0)) cost += 260.0;
            if (low && !is_chord_tone(chord, c[1])) cost += 200.0;
            if (4.0 <= d[1] && d[1] <= 9.0) cost -= 20.0;
        } else {
            if (below_floor) cost += 1100.0;
            if (pitch_class(c[2]) == pitch_class(m) && d[2] >= 10.0) cost += 720.0;
            if (d[2] < 7.0) cost += 260.0;
            // A sliding charge under 29 rather than a cliff: pitch 26 costs 36 more. It is
            // independent of the floor charge, and both can apply.
            if (c[2] < 29.0) cost += 12.0 * (29.0 - c[2]);
            if (low) {
                if (harsh(d[2])) cost += 260.0;
                if (rub(d[2], 6.0)) cost += 110.0;
            }
            if (10.0 <= d[2] && d[2] <= 14.0 && harsh_class(d[2])) cost += low ? 320.0 : 220.0;
            if (root) {
                const double rr = pitch_class(pitch_class(c[2]) - *root);
                if (rr == 0.0) {
                    // Time is folded into groups of four, and only exact hits on 0 or 2 earn the
                    // larger root reward: time 6 gives 2 and earns 32, while 5 or 6.5 earns 16.
                    const double b = std::fmod(time, 4.0);
                    cost -= (b == 0.0 || b == 2.0) ? 32.0 : 16.0;
                } else if (rr == 7.0) {
                    cost -= 10.0;
                } else if (low && rr != 3.0 && rr != 4.0) {
                    cost += 24.0;
                }
            }
        }
    }
    // The top-to-middle gap is charged here and once more after the lower pair, so a harsh one
    // costs 1040 against 520 for top to lowest.
    for (double s : {c[0] - c[1], c[0] - c[2]}) {
        if (harsh(s)) cost += 520.0;
        if (rub(s, 6.0)) cost += 180.0;
    }
    const double e = c[1] - c[2];
    add_lower_pair_terms(cost, e, low, close, pitch_class(c[1]) == pitch_class(c[2]));
    const double s = c[0] - c[1];
    if (harsh(s)) cost += 520.0;
    if (rub(s, 6.0)) cost += 180.0;
    if (4.0 <= s && s <= 9.0 && !harsh_class(s)) cost -= 24.0;
    // Larger than any single fixed charge above, so a voicing that sounds the third can win
    // despite another serious flaw.
    if (absent_chord_third(c, m, chord, root)) cost += 1500.0;
    return cost;
}

// Floors and the beat test depend on the position alone, so they are worked out once here and not
// for each pitch tried.
CleanupParts::CleanupParts(const Voicing& r, double m, const std::vector<double>& chord, std::optional<double> root,
                           double time, const CleanupContext& context)
    : reference_(r), melody_(m), chord_(chord), root_(root), context_(context) {
    for (std::size_t k = 0; k < 3; ++k) floor_[k] = floor_of(k, m, context);
    const double b = std::fmod(time, 4.0);
    strong_ = b == 0.0 || b == 2.0;
}

// Holds the terms that one voice's pitch settles alone. The distance is measured upward for the
// top voice and downward for the others, so it is positive when the voice is on its proper side of
// the melody.
double CleanupParts::voice(std::size_t k, double x) const {
    static constexpr double kMotion[3] = {1.15, 1.15, 0.9}, kSpacing[3] = {18.0, 18.0, 10.0},
                            kOffChord[3] = {12.0, 180.0, 140.0};
    const double m = melody_, d = k == 0 ? x - m : m - x;
    double cost = std::fabs(x - reference_[k]) * kMotion[k] + kSpacing[k] * interval_fit(d, kIdeal[k]);
    if (context_.scale_set && !contains_value(*context_.scale_set, pitch_class(x))) cost += 1200.0;
    if (!is_chord_tone(chord_, x)) cost += kOffChord[k];
    if (x < floor_[k]) cost += 1100.0;
    if (k == 0) {
        if (d < 3.0) cost += 1200.0;
        if (harsh(d)) cost += 840.0;
        if (rub(d, 5.0)) cost += 180.0;
        if (3.0 <= d && d <= 7.0) cost -= 24.0;
    } else if (k == 1) {
        if (d < 3.0) cost += 1200.0;
        if (d < 4.0) cost += 180.0;
        if (harsh(d)) cost += 980.0;
        if (rub(d, 6.0)) cost += 260.0;
        // The low register is defined by the middle voice alone, so this term can stay here; the
        // lowest voice's low-register terms need both pitches and sit in `lower`.
        if (x <= 58.0 && !is_chord_tone(chord_, x)) cost += 200.0;
        if (4.0 <= d && d <= 9.0) cost -= 20.0;
    } else {
        if (pitch_class(x) == pitch_class(m) && d >= 10.0) cost += 720.0;
        if (d < 7.0) cost += 260.0;
        if (x < 29.0) cost += 12.0 * (29.0 - x);
        if (root_) {
            const double rr = pitch_class(pitch_class(x) - *root_);
            if (rr == 0.0) cost -= strong_ ? 32.0 : 16.0;
            else if (rr == 7.0) cost -= 10.0;
        }
    }
    return cost;
}

double CleanupParts::upper(double top, double middle) const {
    const double s = top - middle;
    double cost = 0.0;
    if (harsh(s)) cost += 520.0;
    if (rub(s, 6.0)) cost += 180.0;
    // Repeated on purpose to match the whole cost, which charges this gap twice.
    if (harsh(s)) cost += 520.0;
    if (rub(s, 6.0)) cost += 180.0;
    if (4.0 <= s && s <= 9.0 && !harsh_class(s)) cost -= 24.0;
    return cost;
}

// Gathers what depends on the two lower voices together, including the lowest voice's own terms
// that change with the middle voice's register. Order is not checked here; only the whole cost
// turns a crossed voicing into infinity.
double CleanupParts::lower(double middle, double lowest) const {
    const double d2 = melody_ - lowest, e = middle - lowest;
    const bool low = middle <= 58.0, close = lowest <= 69.0 && middle <= 72.0;
    double cost = 0.0;
    const int tones = (is_chord_tone(chord_, middle) ? 1 : 0) + (is_chord_tone(chord_, lowest) ? 1 : 0);
    if (tones < 2) cost += (2 - tones) * (low ? 220.0 : 140.0);
    if (low) {
        if (harsh(d2)) cost += 260.0;
        if (rub(d2, 6.0)) cost += 110.0;
    }
    if (10.0 <= d2 && d2 <= 14.0 && harsh_class(d2)) cost += low ? 320.0 : 220.0;
    if (root_ && low) {
        const double rr = pitch_class(pitch_class(lowest) - *root_);
        if (rr != 0.0 && rr != 7.0 && rr != 3.0 && rr != 4.0) cost += 24.0;
    }
    add_lower_pair_terms(cost, e, low, close, pitch_class(middle) == pitch_class(lowest));
    return cost;
}

// What remains needs the top and lowest voices together, or all three, as the missing third does.
double CleanupParts::rest(const Voicing& c) const {
    const double s = c[0] - c[2];
    double cost = 0.0;
    if (harsh(s)) cost += 520.0;
    if (rub(s, 6.0)) cost += 180.0;
    if (absent_chord_third(c, melody_, chord_, root_)) cost += 1500.0;
    return cost;
}

// Returns the chosen voicing with its cost, or `v` with its own cost when nothing beats it.
// `bounded` hands the split cost to `cheapest_stack`; otherwise every ordered combination is
// priced in full.
std::pair<Voicing, double> close_3v_both_cleanup_choice(const std::array<std::vector<double>, 3>& lists,
                                                        const Voicing& v, double m, const std::vector<double>& chord,
                                                        std::optional<double> root, double time,
                                                        const CleanupContext& cx, bool bounded) {
    const auto cost = [&](const Voicing& w) { return close_3v_both_cleanup_cost(w, v, m, chord, root, time, cx); };
    if (bounded) return cheapest_stack(CleanupParts(v, m, chord, root, time, cx), lists, m, v, cost(v), cost);
    Voicing best = v;
    double best_cost = cost(v);
    for (double c0 : lists[0]) {
        if (!(c0 > m)) continue;
        for (double c1 : lists[1]) {
            if (!(c1 < m)) continue;
            for (double c2 : lists[2]) {
                if (!(c2 < m && c2 < c1)) continue;
                const Voicing w{c0, c1, c2};
                const double value = cost(w);
                // The small margin stops rounding noise from replacing an earlier choice with an
                // equal one. If `v` is out of order its cost is infinite, so the first ordered
                // combination replaces it.
                if (best_cost > value + 0.000001) {
                    best = w;
                    best_cost = value;
                }
            }
        }
    }
    return {best, best_cost};
}

namespace {

// Decides whether a position is touched at all, stopping at the first broken rule. The order test
// must come first, since it makes the five gaps below positive. Its rules are not the cost's: a
// lowest voice on the melody's pitch class fails here at any distance.
bool needs_repair(const Voicing& v, double m, const std::vector<double>& chord, std::optional<double> root,
                  const CleanupContext& context) {
    const double t = v[0], u1 = v[1], u2 = v[2];
    if (!(t > m && m > u1 && u1 > u2)) return true;
    if (absent_chord_third(v, m, chord, root)) return true;
    const double a = t - m, b = m - u1, c = m - u2, d = t - u1, e = u1 - u2;
    if (harsh(a) || rub(a, 6.0) || harsh(b) || harsh(c)) return true;
    if (rub(b, 6.0) || pitch_class(u2) == pitch_class(m)) return true;
    if (10.0 <= c && c <= 14.0 && harsh_class(c)) return true;
    if (harsh(d) || rub(d, 6.0)) return true;
    const bool low = std::max(u1, u2) <= 58.0, close = middle_register_pair(u1, u2);
    if (low && (e <= 3.0 || harsh(e) || rub(e, 5.0))) return true;
    if (close && (harsh(e) || e <= 4.0 || rub(e, 6.0))) return true;
    const bool doubled = pitch_class(u1) == pitch_class(u2) && e <= 12.0;
    // A low pair must be undoubled and have both voices on the chord; a close pair above that
    // register fails only for doubling.
    if (low) {
        if (doubled || (is_chord_tone(chord, u1) ? 1 : 0) + (is_chord_tone(chord, u2) ? 1 : 0) < 2) return true;
    } else if (close && doubled) {
        return true;
    }
    if (context.scale_set) {
        const double classes[3] = {pitch_class(t), pitch_class(u1), pitch_class(u2)};
        if (any_outside_pitch_set(classes, context.scale_set)) return true;
    }
    return false;
}

}  // namespace

}  // namespace close_both_cleanup

void output_adapter_close_harmony_3v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    using namespace close_both_cleanup;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Both ||
        (context.placement_kind != Side::None && context.placement_kind != Side::Both) ||
        count != 3 || voices.size() < 3 || (context.above_voice_count && *context.above_voice_count != 1.0) ||
        !context.records || context.records->empty())
        return;
    CleanupContext cx;
    // An empty scale is treated like a missing one: `scale_set` stays unset, and the scale tests
    // are skipped instead of rejecting every pitch.
    if (context.scale && !context.scale->empty()) cx.scale_set = distinct_pitch_classes(*context.scale);
    cx.other_voice_floor = context.params_as<CloseHarmony3vBothParams>().other_voice_floor;
    cx.last_voice_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    if (context.bounds) {
        cx.above_pitch_limit = ceiling_for_side(*context.bounds, Side::Above);
        cx.general_pitch_limit = ceiling_for_side(*context.bounds, Side::Below);
    }
    std::vector<ChordEvent> events;
    add_chord_events(events, *context.records);
    const ChordEventIndex index(events);
    const double tonic = context.tonic.value_or(0.0);
    // Voices are matched by note index and timed by the first voice, so the walk ends with the
    // shortest of them.
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double time = voices[0].notes[i].start;
        const double m = melody_pitch_at(*context.melody, i, time);
        const ChordReading chord = chord_symbol_quality(index, time, 0, tonic);
        if (chord.pitch_classes.empty()) continue;
        const Voicing v{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        if (!needs_repair(v, m, chord.pitch_classes, chord.root, cx)) continue;
        std::array<std::vector<double>, 3> lists;
        for (std::size_t k = 0; k < 3; ++k)
            lists[k] = close_3v_both_cleanup_candidates(k, v[k], m, chord.pitch_classes, chord.root, cx);
        // The present voicing is priced against itself, so it carries no motion charge, while each
        // alternative must earn back the cost of moving.
        const double current = close_3v_both_cleanup_cost(v, v, m, chord.pitch_classes, chord.root, time, cx);
        const auto [best, best_cost] =
            close_3v_both_cleanup_choice(lists, v, m, chord.pitch_classes, chord.root, time, cx, true);
        const auto harsh_mid = [&](double p) { return harsh_class(p - m); };
        // A gain under 18 is not worth a change: 1300 against 1285 stays as it is. An out-of-order
        // voicing has an infinite current cost and passes this test once an ordered one is found.
        // The last condition refuses to bring in a harsh interval between middle voice and melody
        // that was not there before.
        if (best != v && current - best_cost >= 18.0 && !(harsh_mid(best[1]) && !harsh_mid(v[1])))
            for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = best[k];
    }
}

}  // namespace cantor::engine

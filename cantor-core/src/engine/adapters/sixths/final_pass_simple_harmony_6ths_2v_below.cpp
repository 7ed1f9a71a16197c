/*
 * Moves two voices below a melody into sixths with it, one pair of pitches per note. Badly placed
 * pairs are first repaired one at a time; a table of slots is then built from the result, and a
 * sequence search picks a pair per slot by weighing fit against movement. Later steps read pitches
 * back from the voices, because the table's stored pairs go stale once the search has written.
 * Penalties add up and compete with one another, while an infinite cost marks a pair whose voices
 * are in the wrong order.
 */
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_below.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/sixths_pair_voices.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
// A new pair must win by more than this margin, so rounding noise cannot displace the pair found
// first.
constexpr double kTie = 0.000001;

// Semitones below the melody. The costs use just the distance to the closest entry, but the order
// still matters: candidates are generated in it, and equal keys keep that order when sorted.
const List kUpperPreferred = {8, 9, 7, 5, 4, 3, 12};
const List kLowerPreferred = {15, 16, 12, 19, 9, 8, 7};
// Both sixths, 8 and 9, then the same plus one and two octaves: 8 + 12 = 20 and 8 + 24 = 32.
const List kExactSixths = {8, 9, 20, 21, 32, 33};

// Drops the sign and the octaves of an interval, so 13 gives 1 and -14 gives 2.
double r12(double x) { return std::fmod(std::fabs(x), 12.0); }
bool in_scale(const SixthsBelowBounds& b, double p) { return !b.scale || contains_value(*b.scale, pitch_class(p)); }
bool in_chord(const List& classes, double p) { return contains_value(classes, pitch_class(p)); }
double near(double x, const List& list) {
    double best = kInf;
    for (double i : list) best = std::min(best, std::fabs(x - i));
    return best;
}
// Octaves are folded away, but the size limit is tested on the unfolded interval: 1, 2 and 6 are
// harsh, while 13 folds to 1 and still passes because it is wider than 8.
bool harsh(double x) {
    const double r = r12(x);
    return (x <= 8.0 && one_of(r, {1, 6, 11})) || (x <= 6.0 && one_of(r, {1, 2, 10, 11}));
}

// The pointer refers into the given answer and must not outlive it. Null covers an empty answer,
// another kind of target and a triad meant for another side.
const WideSixthsAnchoredTriad* below_triad(const std::optional<WideSixthsTarget>& answer) {
    if (!answer) return nullptr;
    const auto* triad = std::get_if<WideSixthsAnchoredTriad>(&*answer);
    return triad && triad->side == Side::Below ? triad : nullptr;
}

}  // namespace

// The floors sink with the melody so that a sixth and its octave still have room: a melody of 50
// gives 34 and 29, which admits 42 with 30. The configured floors have no effect at 60 or below.
std::pair<double, double> sixths_below_floors(double m, const SixthsBelowBounds& b) {
    if (m <= 43.0) return {31.0, 28.0};
    if (m <= 46.0) return {33.0, 28.0};
    if (m <= 50.0) return {34.0, 29.0};
    if (m <= 55.0) return {36.0, 31.0};
    if (m <= 60.0) return {37.0, 33.0};
    return {b.upper_floor, b.lower_floor};
}

// Ranks one voice's candidate on its own, lower being better; it decides which candidates survive
// the cut, while the pair cost makes the final choice. For an upper voice at 60 under a melody of
// 72, a chord tone at 64 scores 4, and 63 outside the chord scores 3 + 30 = 33.
double sixths_below_voice_key(bool upper, double c, double p, double m, const ChordPitchClassesAtTime& chord) {
    const double d = m - c, r = r12(d);
    double key = std::fabs(c - p);
    if (upper) {
        key += 22.0 * near(d, kUpperPreferred);
        if (!in_chord(chord.class_list, c)) key += 30.0;
        if (d < 3.0) key += 300.0;
        // These tests are independent and add up. A distance of 1 pays 300, 620 and 240 on top of
        // 44 for lying two semitones from the nearest preferred interval.
        if (one_of(r, {1, 6, 11})) key += d <= 8.0 ? 620.0 : 240.0;
        if (d <= 6.0 && one_of(r, {1, 2, 10, 11})) key += 240.0;
        return key;
    }
    key += 10.0 * near(d, kLowerPreferred);
    if (!in_chord(chord.class_list, c)) key += 18.0;
    if (d < 7.0) key += 180.0;
    if (one_of(r, {1, 6, 11})) key += d <= 8.0 ? 280.0 : 80.0;
    // The lower voice is nudged towards the root or fifth, but not unless the chord supplies both;
    // with one of them absent the surcharge is skipped.
    if (chord.root_class && chord.fifth_class && pitch_class(c) != *chord.root_class &&
        pitch_class(c) != *chord.fifth_class)
        key += 10.0;
    return key;
}

// Prices a pair for the repair of a single note, without looking at its neighbours. The reference
// is the pair being replaced, so keeping it costs no movement. Bonuses can push the total below
// zero, so a result means something just in comparison with another.
double sixths_below_local_pair_cost(const SixthsBelowBounds& bounds, const BelowPair& pair, const BelowPair& ref,
                                    double m, const ChordPitchClassesAtTime& chord, double t) {
    const auto [a, b] = pair;
    // Equal pitches count as a wrong order too, so the distances computed below are positive from
    // here on.
    if (b >= a || a >= m || b >= m) return kInf;
    const double g = m - a, h = m - b, d = a - b;
    const auto [fu, fl] = sixths_below_floors(m, bounds);
    double cost = 1.15 * std::fabs(a - ref.first) + 0.9 * std::fabs(b - ref.second);
    cost += 24.0 * near(g, kUpperPreferred) + 10.0 * near(h, kLowerPreferred);
    if (a < fu) cost += 1200.0;
    if (b < fl) cost += 900.0;
    if (!in_scale(bounds, a) || !in_scale(bounds, b)) cost += 1800.0;
    if (!in_chord(chord.class_list, a)) cost += 90.0;
    if (!in_chord(chord.class_list, b)) cost += 36.0;
    if (g < 3.0) cost += 1800.0;
    if (g <= 8.0 && one_of(r12(g), {1, 6, 11})) cost += 2300.0;
    if (g <= 6.0 && one_of(r12(g), {1, 2, 10, 11})) cost += 460.0;
    if (h < 7.0) cost += 620.0;
    if (h <= 8.0 && one_of(r12(h), {1, 6, 11})) cost += 700.0;
    if (h <= 6.0 && one_of(r12(h), {1, 2, 10, 11})) cost += 200.0;
    if (d <= 8.0 && one_of(r12(d), {1, 6, 11})) cost += 900.0;
    if (d <= 6.0 && one_of(r12(d), {1, 2, 10, 11})) cost += 280.0;
    // Close spacing weighs more in the low register, and the first two steps stack: at 55 or below
    // a gap of 3 pays 1700 + 620 = 2320, a gap of 4 pays 620 and a gap of 5 pays 120.
    if (a <= 55.0) {
        if (d <= 3.0) cost += 1700.0;
        if (d <= 4.0) cost += 620.0;
        if (d == 5.0) cost += 120.0;
    }
    if (d >= 5.0 && d <= 12.0) cost -= 36.0;
    if (m <= 50.0 && g < 5.0) cost += 360.0;
    if (m <= 52.0 && h < 9.0) cost += 180.0;
    const double pb = pitch_class(b);
    if (chord.root_class && pb == *chord.root_class) {
        // A start on 0 or 2 within a cycle of four earns the larger bonus, so 6 counts and 6.5
        // does not. The comparison is exact, with no tolerance for a slightly shifted start.
        const double beat = std::fmod(t, 4.0);
        cost -= (beat == 0.0 || beat == 2.0) ? 40.0 : 16.0;
    } else if (chord.fifth_class && pb == *chord.fifth_class) {
        cost -= 10.0;
    }
    return cost;
}

// Prices a pair for the sequence search and the scale repair. Unlike the local cost it insists on
// the shape of the pair: missing a sixth costs 5000 per voice, far more than the 1800 for leaving
// the scale. With no movement and both pitches in chord and scale and above their floors, 64 and
// 52 under 72 cost -28 - 22 = -50 off the strong beats.
double sixths_below_pair_cost(const SixthsBelowBounds& bounds, const BelowPair& pair, const BelowPair& ref, double m,
                              const List& classes, double t, bool anchored) {
    const auto [a, b] = pair;
    if (b >= a || a >= m || b >= m) return kInf;
    const double g = m - a, h = m - b, d = a - b;
    const auto [fu, fl] = sixths_below_floors(m, bounds);
    const double pg = pitch_class(g), ph = pitch_class(h);
    // A triad is excused from the octave rule and from the lower voice's sixth, at a price of 220
    // further down. The whole must span an octave or more: 9 + 3 = 12 qualifies, 8 + 3 = 11 does
    // not.
    const bool triad = anchored && (pg == 8.0 || pg == 9.0) && one_of(d, {3, 4, 5}) && h >= 12.0 &&
                       in_chord(classes, a) && in_chord(classes, b);
    double cost = 0.8 * std::fabs(a - ref.first) + 0.7 * std::fabs(b - ref.second);
    if (!(pg == 8.0 || pg == 9.0)) cost += 5000.0;
    if (!triad && !(ph == 8.0 || ph == 9.0)) cost += 5000.0;
    if (!triad && b != a - 12.0) cost += 2600.0;
    if (a < fu) cost += 1800.0;
    if (b < fl) cost += 1400.0;
    if (!in_scale(bounds, a) || !in_scale(bounds, b)) cost += 1800.0;
    if (!in_chord(classes, a)) cost += 16.0;
    if (!in_chord(classes, b)) cost += 10.0;
    if (g == 8.0 || g == 9.0) cost -= 28.0;
    if (h == 20.0 || h == 21.0) {
        cost -= 22.0;
    } else if (h == 32.0 || h == 33.0) {
        cost += 24.0;
    }
    if (triad) cost += 220.0;
    const double beat = std::fmod(t, 4.0);
    if ((beat == 0.0 || beat == 2.0) && in_chord(classes, b)) cost -= 8.0;
    return cost;
}

// The cost jumps at 10, 12, 19 and 24 semitones and climbs steeply within each band. A move of 9
// costs 8.1, 10 costs 9 + 170 + 26 = 205, and 12 costs 10.8 + 520 + 74 = 604.8. The widest band
// has to be tested first.
double sixths_below_leap_cost(double d) {
    if (d >= 24.0) return 0.9 * d + 1520.0 + 92.0 * (d - 23.0);
    if (d >= 19.0) return 0.9 * d + 860.0 + 84.0 * (d - 18.0);
    if (d >= 12.0) return 0.9 * d + 520.0 + 74.0 * (d - 11.0);
    if (d >= 10.0) return 0.9 * d + 170.0 + 26.0 * (d - 9.0);
    return 0.9 * d;
}

// The lower voice's leaps weigh more than the upper's. Two small moves earn a bonus, so holding
// both pitches costs -18 and the total may be negative.
double sixths_below_transition_cost(const BelowPair& p, const BelowPair& q) {
    const double du = std::fabs(q.first - p.first), dl = std::fabs(q.second - p.second);
    double cost = 0.95 * sixths_below_leap_cost(du) + 1.15 * sixths_below_leap_cost(dl);
    if (du >= 12.0 && dl >= 12.0) {
        cost += 220.0;
    } else if (du >= 12.0 || dl >= 12.0) {
        cost += 100.0;
    }
    if (du <= 5.0 && dl <= 5.0) cost -= 18.0;
    return cost;
}

// Pools moves from the present pitch, preferred distances and nearby chord tones, then filters,
// ranks and keeps at most 16. The result is never empty.
std::vector<double> sixths_below_voice_candidates(const SixthsBelowBounds& b, bool upper, double p, double m,
                                                  const ChordPitchClassesAtTime& chord) {
    const List& preferred = upper ? kUpperPreferred : kLowerPreferred;
    List raw;
    const auto add = [&raw](double v) {
        if (!contains_value(raw, v)) raw.push_back(v);
    };
    for_each_moved_pitch(p, std::nullopt, add);
    for (double i : preferred) {
        add(m - i);
        add(m - i - 12.0);
    }
    const auto octaves = [&](double target, double c) {
        // Places a pitch class in five octaves around the target: for target 64 and class 7 that
        // gives 43, 55, 67, 79 and 91.
        const double base = std::floor(target / 12.0);
        for (double k = -2.0; k <= 2.0; k += 1.0) add((base + k) * 12.0 + pitch_class(c));
    };
    List targets;
    for (double i : preferred) targets.push_back(m - i);
    targets.push_back(p);
    for (double t : targets) {
        for (double c : chord.class_list) octaves(t, c);
    }
    // Root and fifth are added separately for the lower voice, which covers a chord whose class
    // list does not contain them.
    if (!upper) {
        for (const std::optional<double>& c : {chord.root_class, chord.fifth_class}) {
            if (!c) continue;
            for (double t : {m - 7.0, m - 9.0, m - 12.0, m - 15.0, p}) octaves(t, *c);
        }
    }
    const auto [fu, fl] = sixths_below_floors(m, b);
    const double floor = upper ? fu : fl;
    // The tests are written as negations so that a pitch that is not a number is removed as well.
    std::erase_if(raw, [&](double x) { return !(floor <= x && x <= b.ceiling) || !(x < m) || !in_scale(b, x); });
    // With nothing left the incoming pitch is returned although it failed the filter, so callers
    // have to check the voice order again.
    if (raw.size() <= 1) return raw.empty() ? List{p} : raw;
    std::vector<std::pair<double, double>> keyed;
    for (double x : raw) keyed.emplace_back(sixths_below_voice_key(upper, x, p, m, chord), x);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    List out;
    for (std::size_t k = 0; k < keyed.size() && k < 16; ++k) out.push_back(keyed[k].second);
    return out;
}

// Tries sixths with the octave below first, and turns to the contract's triad just when none of
// those fits. The flag tells the pair cost which shape it is pricing. With a melody of 72, default
// bounds and no scale the first source gives 64/52, 63/51, 52/40, 51/39 and 40/28.
std::pair<std::vector<BelowPair>, bool> sixths_below_pair_candidates(const SixthsBelowBounds& b, const BelowPair& ref,
                                                                     double m, const List& classes, double t,
                                                                     const std::optional<WideSixthsTarget>& answer) {
    const auto [fu, fl] = sixths_below_floors(m, b);
    std::vector<BelowPair> kept;
    const auto keep = [&kept](const BelowPair& p) {
        if (std::find(kept.begin(), kept.end(), p) == kept.end()) kept.push_back(p);
    };
    for (double s : kExactSixths) {
        const double u = m - s, l = u - 12.0;
        if (l <= b.ceiling && fu <= u && u <= b.ceiling && l >= fl && l < u && u < m && l < m && in_scale(b, u) &&
            in_scale(b, l))
            keep({u, l});
    }
    bool anchored = false;
    if (kept.empty()) {
        if (const WideSixthsAnchoredTriad* triad = below_triad(answer)) {
            const double a = m - triad->sixth;
            // The contract's own support interval comes first; if it repeats one of the others,
            // keep drops the second copy.
            for (double k : {triad->support, 3.0, 4.0, 5.0}) {
                const double l = a - k;
                if (fu <= a && a <= b.ceiling && fl <= l && l <= b.ceiling && l < a && a < m && l < m && in_scale(b, a) &&
                    in_scale(b, l) && in_chord(classes, a) && in_chord(classes, l))
                    keep({a, l});
            }
            anchored = !kept.empty();
        }
    }
    if (kept.empty()) return {{ref}, false};
    std::vector<std::pair<double, BelowPair>> keyed;
    for (const BelowPair& p : kept) keyed.emplace_back(sixths_below_pair_cost(b, p, ref, m, classes, t, anchored), p);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<BelowPair> out;
    for (const auto& [cost, p] : keyed) out.push_back(p);
    // The reference stays on offer so the search can leave a slot alone. When it was not generated
    // it goes last whatever its cost, so a caller that takes the first fitting pair meets it after
    // the others.
    if (std::find(out.begin(), out.end(), ref) == out.end()) out.push_back(ref);
    if (out.size() > 10) out.resize(10);
    return {out, anchored};
}

// Returns the first triad that fits, not the cheapest. The upper pitch is fixed by the contract's
// sixth, so if that one fails no support interval can save the pair.
std::optional<BelowPair> sixths_below_anchor_pair(const SixthsBelowBounds& b, double m, const List& classes,
                                                  const std::optional<WideSixthsTarget>& answer) {
    const WideSixthsAnchoredTriad* triad = below_triad(answer);
    if (!triad) return std::nullopt;
    const auto [fu, fl] = sixths_below_floors(m, b);
    const double a = m - triad->sixth;
    if (a >= m || a < fu || a > b.ceiling || !in_chord(classes, a) || !in_scale(b, a)) return std::nullopt;
    for (double k : {triad->support, 3.0, 4.0, 5.0}) {
        const double l = a - k;
        if (l <= b.ceiling && l >= fl && l < m && l < a && in_chord(classes, l) && in_scale(b, l)) return BelowPair{a, l};
    }
    return std::nullopt;
}

std::optional<BelowPair> lower_pair_under_ceiling(const BelowPair& pair, double ceiling) {
    if (!std::isfinite(ceiling) || !std::isfinite(pair.first) || !std::isfinite(pair.second)) return std::nullopt;
    const double over = std::max(pair.first, pair.second) - ceiling;
    if (over <= 0.0) return pair;
    // Rounding up moves both voices by the same number of octaves and keeps their interval: 90 and
    // 78 under 84 are 6 over, which makes one octave and gives 78 and 66. An excess of exactly 12
    // also takes one.
    const double octaves = std::ceil(over / 12.0);
    return BelowPair{pair.first - 12.0 * octaves, pair.second - 12.0 * octaves};
}

namespace {

// What the search needs for one note, captured after the first repair. The stored pair is the one
// from before the search, so later steps must ask the voices for the present pitches.
struct BelowPairSlot {
    List chord_classes;
    std::vector<BelowPair> candidates;
    std::size_t slot = 0;
    double melody = 0.0;
    double start = 0.0;
    BelowPair current;
    bool fifth_rescue_below = false;
    bool anchored = false;
};

class TwoBelowPass {
public:
    TwoBelowPass(std::vector<Voice>& voices, const AdapterContext& c) : v_(voices, c) {
        b_.ceiling = c.bounds ? c.bounds->below_ceiling : 84.0;
        // An explicit lower limit wins over the bass floor of the bounds, and 28 applies when
        // neither is given.
        b_.lower_floor = c.lower.value_or(c.bounds ? c.bounds->bass_floor : 28.0);
        b_.upper_floor = c.params_as<SimpleHarmony6ths2vBelowParams>().upper_floor;
        b_.scale = v_.scale_classes;
    }

    // The first repair must precede the table, which records its results. The scale steps are
    // skipped without a scale, since then each pitch would pass, and the last one follows the
    // ceiling step so that it sees the final pairs.
    void run() {
        repair_rejected_pairs();
        build_slot_table();
        if (slots_.empty()) return;
        choose_cheapest_sequence();
        if (b_.scale) repair_out_of_scale_pairs();
        lower_pairs_under_ceiling();
        if (b_.scale) anchor_out_of_scale_pairs();
    }

private:
    SixthsPairVoices v_;
    SixthsBelowBounds b_;
    std::vector<BelowPairSlot> slots_;

    const ChordPitchClassesAtTime& chord(double t) const { return v_.chords.at(t); }
    std::optional<WideSixthsTarget> contract(double m, const List& classes) const {
        return wide_sixths_contract_targets(Side::Below, 2.0, m, v_.scale_pitches, classes, cw_sixths_fifth_rescue());
    }
    bool both_in_scale(const BelowPair& p) const { return in_scale(b_, p.first) && in_scale(b_, p.second); }

    void repair_rejected_pairs() {
        for (std::size_t i = 0; i < v_.n; ++i) {
            const double t = v_.up[i].start, m = v_.melody_at(i);
            const ChordPitchClassesAtTime ch = chord(t);
            if (ch.class_list.empty()) continue;
            const auto [u, v] = v_.pair_at(i);
            const double g = m - u, h = m - v, d = u - v;
            // A pair that meets all of this is left untouched, even if a cheaper one exists.
            const bool accepted = u <= b_.ceiling && v <= b_.ceiling && v < u && u < m && g >= 3.0 && h >= 7.0 &&
                                  !harsh(g) && !harsh(h) && !harsh(d) && !(u <= 55.0 && d <= 3.0) &&
                                  in_chord(ch.class_list, u) && in_chord(ch.class_list, v) && in_scale(b_, u) &&
                                  in_scale(b_, v);
            if (accepted) continue;
            const List uppers = sixths_below_voice_candidates(b_, true, u, m, ch);
            const List lowers = sixths_below_voice_candidates(b_, false, v, m, ch);
            BelowPair best{u, v};
            const double c0 = sixths_below_local_pair_cost(b_, best, best, m, ch, t);
            double best_cost = c0;
            for (double a : uppers) {
                if (!(a < m)) continue;
                for (double bb : lowers) {
                    if (!(bb < m && bb < a)) continue;
                    // Movement is measured from the original pair and not from the best so far, so
                    // the order of the loops does not skew the costs.
                    const double c = sixths_below_local_pair_cost(b_, {a, bb}, {u, v}, m, ch, t);
                    if (best_cost > c + kTie) {
                        best = {a, bb};
                        best_cost = c;
                    }
                }
            }
            const bool over = u > b_.ceiling || v > b_.ceiling;
            // A gain under 16 is not worth a change unless a voice is over the ceiling, where a
            // finite cost is enough. If the original order was wrong, its infinite cost makes the
            // gain infinite and the new pair is written.
            if (best != BelowPair{u, v} && ((over && std::isfinite(best_cost)) || c0 - best_cost >= 16.0)) v_.write(i, best);
        }
    }

    void build_slot_table() {
        for (std::size_t i = 0; i < v_.n; ++i) {
            BelowPairSlot s;
            s.slot = i;
            s.start = v_.up[i].start;
            s.melody = v_.melody_at(i);
            s.current = v_.pair_at(i);
            const ChordPitchClassesAtTime ch = chord(s.start);
            s.chord_classes = ch.class_list;
            const std::optional<WideSixthsTarget> answer = contract(s.melody, s.chord_classes);
            if (answer) {
                const auto* rescue = std::get_if<WideSixthsAboveSupportRescue>(&*answer);
                s.fifth_rescue_below = rescue && rescue->side == Side::Below;
            }
            if (!s.chord_classes.empty()) {
                std::tie(s.candidates, s.anchored) =
                    sixths_below_pair_candidates(b_, s.current, s.melody, s.chord_classes, s.start, answer);
            } else {
                // Without a chord the slot offers just its own pair, but it still takes part in
                // the movement costs of its neighbours.
                s.candidates = {s.current};
            }
            slots_.push_back(std::move(s));
        }
    }

    void choose_cheapest_sequence() {
        // The optimizer works on numbers: a value of zero or more is an index into the candidates,
        // and a negative one means the pair as it stands. The list of -1 passed below therefore
        // describes the unchanged voices.
        const auto pick = [&](std::size_t k, double v) {
            return v < 0.0 ? slots_[k].current : slots_[k].candidates.at(static_cast<std::size_t>(std::trunc(v)));
        };
        const SequenceOptimum best = optimize_sequence(
            index_lists(slots_, [](const BelowPairSlot& s) -> const std::vector<BelowPair>& { return s.candidates; }),
            List(slots_.size(), -1.0),
            [&](double v, std::size_t k) {
                const BelowPairSlot& s = slots_[k];
                return sixths_below_pair_cost(b_, pick(k, v), s.current, s.melody, s.chord_classes, s.start, s.anchored);
            },
            [&](double a, double c, std::size_t ka, std::size_t kc) {
                return sixths_below_transition_cost(pick(ka, a), pick(kc, c));
            });
        if (!best.path) return;
        const bool over = std::any_of(slots_.begin(), slots_.end(), [&](const BelowPairSlot& s) {
            return s.current.first > b_.ceiling || s.current.second > b_.ceiling;
        });
        // A gain under 10 leaves the voices alone, unless some slot is over the ceiling; then the
        // whole path is written, not just that slot.
        if (!(best.improvement >= 10.0) && !over) return;
        for (std::size_t k = 0; k < slots_.size(); ++k) v_.write(slots_[k].slot, pick(k, (*best.path)[k]));
    }

    void repair_out_of_scale_pairs() {
        for (const BelowPairSlot& s : slots_) {
            const BelowPair cur = v_.pair_at(s.slot);
            if (both_in_scale(cur)) continue;
            // Where the contract answered with a fifth rescue on this side, the pair keeps its
            // pitches even outside the scale.
            if (s.fifth_rescue_below || s.chord_classes.empty()) continue;
            const std::optional<WideSixthsTarget> answer = contract(s.melody, s.chord_classes);
            const auto [pairs, anchored] = sixths_below_pair_candidates(b_, cur, s.melody, s.chord_classes, s.start, answer);
            (void)anchored;
            std::optional<BelowPair> best;
            double best_cost = kInf;
            for (const BelowPair& p : pairs) {
                if (!both_in_scale(p)) continue;
                // The table's flag is still right here, because the generator sets it without
                // regard to the reference pair.
                const double c = sixths_below_pair_cost(b_, p, cur, s.melody, s.chord_classes, s.start, s.anchored);
                if (std::isfinite(c) && c < best_cost) {
                    best = p;
                    best_cost = c;
                }
            }
            if (best) {
                v_.write(s.slot, *best);
            } else if (const auto anchor = sixths_below_anchor_pair(b_, s.melody, s.chord_classes, answer)) {
                v_.write(s.slot, *anchor);
            }
        }
    }

    void lower_pairs_under_ceiling() {
        for (const BelowPairSlot& s : slots_) {
            const BelowPair cur = v_.pair_at(s.slot);
            if ((cur.first <= b_.ceiling && cur.second <= b_.ceiling) || s.chord_classes.empty()) continue;
            const double m = s.melody;
            const auto [fu, fl] = sixths_below_floors(m, b_);
            // Whole octaves in one step: a ceiling or pitch that is not finite leaves the slot as it is.
            const std::optional<BelowPair> lowered = lower_pair_under_ceiling(cur, b_.ceiling);
            if (!lowered) continue;
            const auto [a, bb] = *lowered;
            // Lowering can push a voice under its floor, so the shifted pair is checked again
            // before it is accepted.
            if (a >= fu && bb >= fl && a < m && bb < m && a > bb && in_scale(b_, a) && in_scale(b_, bb)) {
                v_.write(s.slot, *lowered);
                continue;
            }
            const auto [pairs, anchored] =
                sixths_below_pair_candidates(b_, cur, m, s.chord_classes, s.start, contract(m, s.chord_classes));
            (void)anchored;
            // Candidates come cheapest first, so the first that fits is taken. The present pair
            // may be among them but fails here, being over the ceiling.
            for (const BelowPair& p : pairs) {
                if (p.first <= b_.ceiling && p.second <= b_.ceiling && p.first > p.second && p.first < m && p.second < m) {
                    v_.write(s.slot, p);
                    break;
                }
            }
        }
    }

    // Walks the voices instead of the table and accepts nothing but a fitting triad from the
    // contract; without one the slot keeps its pair.
    void anchor_out_of_scale_pairs() {
        for (std::size_t i = 0; i < v_.n; ++i) {
            const double t = v_.up[i].start, m = v_.melody_at(i);
            const ChordPitchClassesAtTime ch = chord(t);
            if (ch.class_list.empty()) continue;
            if (both_in_scale(v_.pair_at(i))) continue;
            if (const auto anchor = sixths_below_anchor_pair(b_, m, ch.class_list, contract(m, ch.class_list)))
                v_.write(i, *anchor);
        }
    }
};

}  // namespace

void final_pass_simple_harmony_6ths_2v_below(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    // Needs two voices and a melody with content; otherwise the voices are returned as they came.
    if (voices.size() < 2 || !context.melody || context.melody->empty()) return;
    TwoBelowPass(voices, context).run();
}

}  // namespace cantor::engine

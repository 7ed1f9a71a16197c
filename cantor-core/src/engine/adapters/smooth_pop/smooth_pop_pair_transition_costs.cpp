/*
 * Prices a path of voice pairs through consecutive slots: pair_slot_cost judges a pair within its
 * slot, and pair_transition_cost judges the step from one slot's pair to the next. The pairs are
 * built from pitches that pair_voice_candidates proposes for a single voice, and
 * pair_candidate_order ranks whole pairs by the same slot score. Both cost functions take a
 * candidate as a number indexing the slot's pairs, with NaN standing for its current pair. A
 * parallel_price of zero switches off the surcharges for parallels, nine-semitone leaps, wide
 * pairs and misheard chords.
 */
#include "engine/adapters/smooth_pop/smooth_pop_pair_transition_costs.hpp"

#include <algorithm>
#include "engine/theory/pitch_set_filters.hpp"
#include <cmath>
#include <limits>

#include "engine/adapters/smooth_pop/smooth_pop_close_shapes.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_transition_costs.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

const double kOtherOffsets[] = {3, 4, 5, 7, 8, 9, 12};

bool in_scale(const std::optional<std::vector<double>>& scale, double x) {
    return !scale || contains_value(*scale, pitch_class(x));
}

// Voice 0 is the lower one; any other value selects the upper lists. They are static, so a
// returned reference stays valid.
const std::vector<double>& melody_offsets(int voice, bool below_allowed) {
    static const std::vector<double> kLower{3, 4, 5, 7, 8, 9, 12}, kLowerBelow{3, 4, 5, 7, 9, 12};
    static const std::vector<double> kUpper{7, 8, 9, 12, 15}, kUpperBelow{4, 5, 7, 8, 9, 12};
    if (voice == 0) return below_allowed ? kLowerBelow : kLower;
    return below_allowed ? kUpperBelow : kUpper;
}

PairAboveCeilingCapture ceiling_capture(const PairAboveRun& run, const std::optional<PitchPair>& current) {
    PairAboveCeilingCapture c;
    c.base_ceiling = run.pair_ceiling;
    c.scale_switch = run.scale.has_value();
    c.scale = run.scale;
    c.raise_ceiling = run.pair_ceiling;
    c.reference = run.pair_high_limit;
    c.limit = current;
    return c;
}

// Returns a reference into the slot, so the slot must outlive it. The checked at() throws for an
// index beyond this slot's own list.
const PitchPair& pick(const PairSlot& slot, double candidate) {
    if (std::isnan(candidate)) return slot.current_pair;
    return slot.pairs.at(saturating_index(candidate));
}

}  // namespace

double pair_above_ceiling(const PairAboveRun& run, double m, const std::optional<PitchPair>& current) {
    return pair_above_second_voice_ceiling(ceiling_capture(run, current), m);
}

// Movement is cheap up to a ninth semitone and then jumps: 7 costs 5.95, 10 costs 8.5 + 210 + 28 =
// 246.5, and 12 costs 10.2 + 1250 + 95 = 1355.2.
double pair_motion_cost(double d) {
    if (d < 10.0) return 0.85 * d;
    if (d < 12.0) return 0.85 * d + 210.0 + 28.0 * (d - 9.0);
    return 0.85 * d + 1250.0 + 95.0 * (d - 11.0);
}

// Ranks one pitch without knowing the other voice's choice. Closeness to the present pitch and to
// c.other, fit with the melody, chord membership and the soft ceiling all add up; the lowest key
// is best.
double pair_transition_candidate_key(double x, const TransitionKeyContext& c) {
    const double d = std::fabs(x - c.m);
    const std::vector<double>& tones = *c.tones;
    const bool on_chord = contains_value(tones, pitch_class(x));
    double key = std::fabs(x - c.x0) + (c.upper ? 12.0 : 10.0) * interval_fit(d, *c.intervals);
    if (c.other) key += pair_motion_cost(std::fabs(x - *c.other));
    if (!on_chord) key += c.upper ? 36.0 : 24.0;
    if (x > c.soft) key += 24.0 * (x - c.soft) + 54.0;
    const bool below = x < c.m;
    if (below) {
        key += c.upper ? (c.limit > c.soft ? 1280.0 : 380.0) : 240.0;
        if (interval_remainder_in(d, {1, 11})) key += 1900.0;
    } else {
        // An upper voice 3 or 4 above the melody is tolerated on a chord tone at 42; otherwise
        // such closeness costs 190.
        if (c.upper && x - c.m < 5.0) key += (d >= 3.0 && d <= 5.0 && on_chord) ? 42.0 : 190.0;
        if (!c.upper && x - c.m < 3.0) key += 240.0;
        // Semitone classes grow dearer with distance beyond 8: 11 above adds 1500 + 360 = 1860,
        // and 13 adds 2100. A plain semitone pays 1500 here plus 1100 and 300 from the two tests
        // below, 2900 together.
        if (interval_remainder_in(d, {1, 11})) key += 1500.0 + 120.0 * std::max(d - 8.0, 0.0);
    }
    if (d <= 8.0 && interval_remainder_in(d, {1, 6, 11})) key += below ? 1700.0 : 1100.0;
    if (d <= 6.0 && interval_remainder_in(d, {1, 2, 10, 11})) key += below ? 460.0 : 300.0;
    return key;
}

// Compacts the list in place and keeps the order. The write position never passes the read
// position, so no unread entry is overwritten; a NaN pitch fails the range test and is dropped.
void filter_transition_candidates(std::vector<double>& list, double low, double high, double m, bool floor_flag,
                                  double r1, bool clash_flag, double r2, const std::optional<std::vector<double>>& allowed) {
    std::size_t kept = 0;
    for (double x : list) {
        if (!(low <= x && x <= high) || x == m) continue;
        // With the flag set, a pitch may reach down to 16 below r1; without it, the pitch must be
        // strictly above r1.
        if (floor_flag ? !(x >= r1 - 16.0) : !(x > r1)) continue;
        // The distance test applies to pitches above r2; those at or below it are not judged here.
        if (!clash_flag && x > r2 && !clean_distance_above(x - r2)) continue;
        if (allowed && !contains_value(*allowed, pitch_class(x))) continue;
        list[kept++] = x;
    }
    list.resize(kept);
}

void sort_by_interval_preference(std::vector<double>& list, double r, const std::vector<double>& preference,
                                 const std::vector<double>& tones, double x0) {
    if (list.size() < 2) return;
    stable_sort_by_key(list, [&](double x) {
        // Folds the distance into one octave, so a tenth ranks like a third. The match is exact,
        // and intervals missing from the preference list get place 9, behind the listed ones.
        const double i = std::fmod(std::fabs(x - r), 12.0);
        const auto at = std::find(preference.begin(), preference.end(), i);
        const double place = at == preference.end() ? 9.0 : static_cast<double>(at - preference.begin());
        return std::fabs(x - x0) + place + (contains_value(tones, pitch_class(x)) ? 0.0 : 2.0);
    });
}

// Combines nearness to p with the interval order. For m = 72 and p = 66, pitches 65 and 67 are
// equally near, but 65 lies 7 under the melody and gets place 0, while 67 lies 5 under and gets
// place 4.
void lower_voice_pitch_order(std::vector<double>& pitches, double m, double p, const std::vector<double>& tones) {
    static const std::vector<double> kPreference{7, 9, 8, 0, 5};
    sort_by_interval_preference(pitches, m, kPreference, tones, p);
}

std::vector<double> pair_voice_candidates(const PairAboveRun& run, int voice, double own, double other, double m,
                                          const std::vector<double>& chord, std::optional<double> root,
                                          std::optional<double> third, std::optional<double> fifth, bool below_allowed,
                                          std::optional<double> previous_own, const PitchPair& current) {
    const double ceiling = pair_above_ceiling(run, m, current);
    const std::vector<double>& offsets = melody_offsets(voice, below_allowed);
    std::vector<double> list;
    // Moves from the voice's own pitch and its previous one go in first, so they win ties in the
    // stable sort.
    for_each_moved_pitch(own, previous_own, [&list](double x) { push_unique_value(list, x); });
    for (double t : offsets) {
        push_unique_value(list, m + t);
        if (below_allowed) push_unique_value(list, m - t);
    }
    for (double t : kOtherOffsets) {
        const double x = voice == 0 ? other - t : other + t;
        push_unique_value(list, x);
        if (below_allowed) push_unique_value(list, x - 12.0);
    }
    std::vector<double> bases{own, other, m, m + 4.0, m + 7.0, m - 4.0, m - 7.0};
    if (previous_own) bases.push_back(*previous_own);
    // Puts the class of v into six octaves, from three below that of s to two above. The wide span
    // is harmless, since the filter cuts it back to the voice's range.
    const auto place = [&](double s, double v) {
        const double o = std::floor(s / 12.0), c = pitch_class(v);
        for (int j = -3; j <= 2; ++j) push_unique_value(list, (o + j) * 12.0 + c);
    };
    for (double s : bases) {
        for (double v : chord) place(s, v);
        // Root, third and fifth may repeat chord entries; push_unique_value drops the repeats.
        for (const std::optional<double>& t : {root, third, fifth}) {
            if (t) place(s, *t);
        }
    }
    // The melody serves as both reference pitches and below_allowed as both flags. Crossing
    // therefore opens the 16 semitones beneath the melody and also lifts the distance test above
    // it.
    filter_transition_candidates(list, run.lower_limit, ceiling, m, below_allowed, m, below_allowed, m, run.scale);
    // An empty list yields one usable pitch: with limits 40 and 84, m = 78 and own = 70, it is
    // max(78 + 4, 70) = 82. It is not checked against the scale.
    if (list.empty()) return {std::max(run.lower_limit, std::min(ceiling, std::max(m + 4.0, own)))};
    // The key holds pointers to chord and offsets, so both must live until the sort is done.
    const TransitionKeyContext key{m, voice == 1, ceiling, run.pair_ceiling, &chord, &offsets, own, previous_own};
    if (list.size() >= 2) stable_sort_by_key(list, [&](double x) { return pair_transition_candidate_key(x, key); });
    if (list.size() > 18) list.resize(18);
    return list;
}

double pair_slot_score(const PairAboveRun& run, double lo, double hi, const PairSlot& slot) {
    const std::vector<double>& k = slot.chord_pitch_classes;
    PairAboveCapture c;
    c.ceiling = ceiling_capture(run, slot.current_pair);
    c.comfort = run.pair_ceiling;
    c.scale_switch = run.scale.has_value();
    c.scale = run.scale;
    c.crossing = slot.below_allowed;
    // The shape tests capture the slot's chord by reference, which holds because the capture is
    // used up before this function returns.
    c.second_top = [&k](double m, double a, double b) { return close_shape_second_top(m, a, b, k); };
    c.minor_third_top = [&k](double m, double a, double b) { return close_shape_minor_third_top(m, a, b, k); };
    const PairChord chord{k, slot.root, slot.third, slot.fifth};
    return pair_above_transition_pair_cost(c, lo, hi, slot.melody_pitch, slot.current_pair.first,
                                           slot.current_pair.second, chord, slot.start);
}

double pair_slot_cost(const PairAboveRun& run, const std::vector<PairSlot>& slots, double candidate,
                      std::size_t slot_index) {
    const PairSlot& slot = slots.at(slot_index);
    const PitchPair& p = pick(slot, candidate);
    // Where parallels cost, so do a pair more than an octave apart and one heard with the melody as
    // another chord than planned: the line must not trade either for a parallel.
    if (run.parallel_price == 0.0) return pair_slot_score(run, p.first, p.second, slot);
    const double pitches[3] = {slot.melody_pitch, p.first, p.second};
    const bool wide = std::fabs(p.second - p.first) > 12.0;
    // Without a known root there is no planned chord to compare with, so this test is skipped.
    const bool heard = slot.root && heard_as_another_triad(pitches, *slot.root, slot.chord_pitch_classes);
    // Each of the two conditions adds one full parallel_price, so a pair that is both wide and
    // misheard pays it twice.
    return pair_slot_score(run, p.first, p.second, slot) + run.parallel_price * ((wide ? 1 : 0) + (heard ? 1 : 0));
}

double pair_transition_cost(const PairAboveRun& run, const std::vector<PairSlot>& slots, double previous,
                            double current, std::size_t previous_index, std::size_t current_index) {
    const PairSlot& from = slots.at(previous_index);
    const PairSlot& to = slots.at(current_index);
    // u and w are the lower voice before and after, c and v the upper voice; d and f are the
    // melody at the same two slots.
    const auto [u, c] = pick(from, previous);
    const auto [w, v] = pick(to, current);
    const double d = from.melody_pitch, f = to.melody_pitch;
    const double ml = std::fabs(w - u), mu = std::fabs(v - c);
    double cost = pair_motion_cost(ml) + pair_motion_cost(mu);
    // Octave leaps are charged again on top of the motion cost, and more than double when both
    // voices leap together.
    if (ml >= 12.0 && mu >= 12.0) cost += 320.0;
    else if (ml >= 12.0 || mu >= 12.0) cost += 140.0;

    const std::vector<double>& k = to.chord_pitch_classes;
    const double step = std::fabs(f - d);
    double held = 0.0;
    // Looks at an upper voice that stays put on a non-chord tone while the melody moves 1 to 3
    // semitones, with the pair above the melody in both slots. It is charged only if a better note
    // was within reach.
    if (step >= 1.0 && step <= 3.0 && v == c && u > d && c > d && w > f && v > f && !contains_value(k, pitch_class(v))) {
        const double ceiling = pair_above_ceiling(run, f, PitchPair{w, v});
        // Counts the distinct chord classes sounded by two voices and the melody together, to
        // compare the held note with a replacement.
        const auto covered = [&](double a, double b) {
            std::vector<double> set;
            for (double p : {a, b, f}) {
                if (contains_value(k, pitch_class(p))) push_unique_value(set, pitch_class(p));
            }
            return set.size();
        };
        const std::size_t have = covered(w, v);
        bool found = false;
        const double o = std::floor(v / 12.0);
        for (double entry : k) {
            if (found) break;
            const double pk = pitch_class(entry);
            if (pk == pitch_class(v)) continue;
            // Tries each chord class near v. For v = 77, w = 67, melody 64 and chord {0, 4, 7},
            // pitch 72 is 5 away, 8 above the melody and 5 above w, and raises coverage from 2
            // classes to 3, so it qualifies if scale and ceiling admit it.
            for (int j = -3; j <= 2 && !found; ++j) {
                const double e = (o + j) * 12.0 + pk;
                if (e == v || e > ceiling || !(e > f) || !(e > w) || std::fabs(e - v) > 7.0 || e > v + 5.0) continue;
                if (!in_scale(run.scale, e) || !clean_distance_above(e - f)) continue;
                const double s = e - w;
                const bool second = close_shape_second_top(f, w, e, k);
                if ((s < 3.0 && !second) || (s <= 8.0 && interval_remainder_in(s, {1, 6, 11})) ||
                    (s <= 6.0 && interval_remainder_in(s, {1, 2, 10, 11}) && !second)) {
                    continue;
                }
                if (s == 3.0 && !close_shape_minor_third_top(f, w, e, k)) continue;
                // A replacement must not leave fewer chord classes sounding than the held note
                // does.
                if (covered(w, e) < have) continue;
                found = true;
            }
        }
        if (found) {
            // Holding both voices costs less than holding the upper one while the lower moves; a
            // changed root adds 120, giving 640 or 820.
            held = w == u ? 520.0 : 700.0;
            if (from.root != to.root) held += 120.0;
        }
    }
    // Charges a voice that changes sides of the melody between the slots, the upper voice more
    // heavily.
    if ((u < d) != (w < f)) cost += 120.0;
    if ((c < d) != (v < f)) cost += 180.0;
    // The signed difference also catches crossed pairs, whose value is negative.
    if (v - w <= 3.0) cost += 440.0;
    if (run.parallel_price > 0.0) {
        // Both arrays list melody, lower and upper voice in the same order, so each position
        // follows one voice across the step.
        const double before[3] = {d, u, c}, after[3] = {f, w, v};
        cost += run.parallel_price * parallel_perfects_between(before, after);
        // A voice leaping nine or more is not the way out of a parallel.
        cost += 0.5 * run.parallel_price * ((ml >= 9.0 ? 1 : 0) + (mu >= 9.0 ? 1 : 0));
    }
    return cost + held;
}

// Scores each pair once before sorting instead of on every comparison. Pairs with equal scores
// keep their incoming order, and lists shorter than two return untouched.
void pair_candidate_order(const PairAboveRun& run, std::vector<PitchPair>& pairs, const PairSlot& slot) {
    if (pairs.size() < 2) return;
    std::vector<std::pair<double, PitchPair>> keyed;
    keyed.reserve(pairs.size());
    // A NaN key (only from a NaN pitch) sorts as +infinity, so the order stays a strict weak order.
    for (const PitchPair& p : pairs) {
        const double key = pair_slot_score(run, p.first, p.second, slot);
        keyed.emplace_back(std::isnan(key) ? std::numeric_limits<double>::infinity() : key, p);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = keyed[i].second;
}

}  // namespace cantor::engine

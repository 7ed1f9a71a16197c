/*
 * Prices two voices meant to sit above a melody note, working from a per-slot ceiling that the
 * crossing decision, the candidate lists and the pair cost all share. Candidates for one voice are
 * gathered broadly, filtered, ranked by a cheap key and cut short; pair_cost then judges two
 * pitches together with far more detail. clash_repair_pitch stands apart: it scans a given range
 * for one voice while the other stays fixed. Settings are read and never changed, so equal
 * arguments give equal results.
 */
#include "engine/adapters/smooth_pop/smooth_pop_pair_above_pricing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_close_shapes.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// Moves tried from the voice's present pitch, which is pushed separately. Steps of 6, 11, 13 and
// 15 are left out in both directions, though other sources may still supply those pitches.
const double kPairOffsets[] = {-16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                               1,   2,   3,   4,   5,   7,   8,   9,   10,  12,  14, 16};

bool allowed(const PairCleanupSettings& s, double p) { return !s.allowed || contains_value(*s.allowed, pitch_class(p)); }
bool in_tones(const std::vector<double>& tones, double p) { return contains_value(tones, pitch_class(p)); }

// Pitches m + 1, m + 2, ... up to `top` that are allowed and clear of the melody.
std::vector<double> clear_pitches_above(const PairCleanupSettings& s, double m, double top) {
    std::vector<double> out;
    for (double p = m + 1.0; p <= top; p += 1.0) {
        if (allowed(s, p) && clear_of(p - m)) out.push_back(p);
    }
    return out;
}

// Tells whether two allowed pitches lie above the melody up to top, without asking whether they
// clash. With no allowed set the count reduces to m + 2 <= top: for m = 82 and top = 84, pitches
// 83 and 84 suffice.
bool room_above(const PairCleanupSettings& s, double m, double top) {
    if (!(top >= m + 1.0)) return false;
    if (!s.allowed) return m + 2.0 <= top;
    int count = 0;
    for (double p = m + 1.0; p <= top && count < 2; p += 1.0) {
        if (allowed(s, p)) ++count;
    }
    return count >= 2;
}

// Preferred distances from the melody. The lists are static, so callers may hold the returned
// reference without copying.
const std::vector<double>& role_intervals(PairRole role, bool relaxed) {
    static const std::vector<double> kLower{3, 4, 5, 7, 8}, kLowerRelaxed{3, 4, 5, 7, 9, 12};
    static const std::vector<double> kUpper{7, 8, 9, 12}, kUpperRelaxed{4, 5, 7, 8, 9, 12};
    if (role == PairRole::kLower) return relaxed ? kLowerRelaxed : kLower;
    return relaxed ? kUpperRelaxed : kUpper;
}

// Pitches around which chord tones are placed in several octaves; the relaxed lists add anchors
// below the melody.
std::vector<double> role_anchors(PairRole role, bool relaxed, double m) {
    if (role == PairRole::kLower) {
        if (relaxed) return {m + 3, m + 4, m + 5, m + 7, m - 3, m - 4, m - 5, m - 7, m - 9, m - 12};
        return {m + 3, m + 4, m + 5, m + 7, m + 9};
    }
    if (relaxed) return {m + 4, m + 5, m + 7, m + 8, m + 9, m - 4, m - 5, m - 7, m - 8, m - 9, m - 12};
    return {m + 7, m + 8, m + 9, m + 12};
}

// Places class c in the octave of a and in two octaves on either side: c = 4 and a = 67 give 40,
// 52, 64, 76 and 88.
void push_octaves(std::vector<double>& list, double c, double a) {
    const double o = std::floor(a / 12.0), pc = pitch_class(c);
    for (int j = -2; j <= 2; ++j) push_unique_value(list, (o + j) * 12.0 + pc);
}

}  // namespace

double raised_pair_ceiling(const PairCleanupSettings& s, double m) {
    return high_melody_ceiling_raise(2.0, Side::Above, 2.0, 1.0, m, s.soft_ceiling, s.reference_top, false);
}

double pair_ceiling(const PairCleanupSettings& s, double m) {
    const double top = s.soft_ceiling;
    if (m + 1.0 <= top) {
        const std::vector<double> c = clear_pitches_above(s, m, top);
        for (std::size_t i = 0; i < c.size(); ++i) {
            for (std::size_t j = i + 1; j < c.size(); ++j) {
                const double e = c[j] - c[i];
                // Only gaps wider than 3 settle for the soft ceiling. A slot that offers nothing
                // better than a minor third goes on to try the raised bound.
                if (e > 3.0 && clear_of(e)) return top;
            }
        }
    }
    const double raised = raised_pair_ceiling(s, m);
    // Without room under the raised bound the soft ceiling is returned although no clean pair was
    // found, so the result does not promise that a pair fits beneath it.
    return room_above(s, m, raised) ? raised : top;
}

bool pair_may_cross_melody(const PairCleanupSettings& s, double m, double pa, double pb,
                           const std::vector<double>& tones) {
    const double top = pair_ceiling(s, m);
    const bool room = room_above(s, m, top);
    // Lack of room for two pitches permits crossing at once; the remaining tests apply when there
    // is room.
    if (room) {
        const std::vector<double> c = clear_pitches_above(s, m, top);
        for (std::size_t i = 0; i < c.size(); ++i) {
            for (std::size_t j = i + 1; j < c.size(); ++j) {
                const double e = c[j] - c[i];
                if (e < 3.0 || !clear_of(e)) continue;
                if (e == 3.0 && !close_shape_minor_third_top(m, c[i], c[j], tones)) continue;
                // A single clean pair on two different chord classes is enough to forbid crossing.
                if (in_tones(tones, c[i]) && in_tones(tones, c[j]) && pitch_class(c[i]) != pitch_class(c[j])) {
                    return false;
                }
            }
        }
        // There is room but no chord-tone pair: a pair already wholly above the melody stays there
        // unless the melody is at 90 or higher, while one touching or below it may remain.
        if (m < pa && m < pb) return m >= 90.0;
    }
    return true;
}

std::vector<double> pair_voice_candidates(const PairCleanupSettings& s, PairRole role, double x0, double other,
                                          double m, const PairChordTones& chord, bool relaxed) {
    const bool upper = role == PairRole::kUpper;
    const double limit = pair_ceiling(s, m), soft = s.soft_ceiling;
    const std::vector<double>& intervals = role_intervals(role, relaxed);
    std::vector<double> list;
    // Insertion order matters, because the stable sort below leaves equal keys in the order they
    // were pushed.
    push_unique_value(list, x0);
    for (double d : kPairOffsets) push_unique_value(list, x0 + d);
    for (double t : intervals) {
        push_unique_value(list, m + t);
        if (relaxed) push_unique_value(list, m - t);
    }
    for (double t : {3.0, 4.0, 5.0, 7.0, 8.0}) {
        // The lower voice looks beneath the other voice and the upper voice above it, so these
        // candidates keep the pair in order; relaxed mode adds the same pitches an octave down.
        push_unique_value(list, upper ? other + t : other - t);
        if (relaxed) push_unique_value(list, upper ? other + t - 12.0 : other - t - 12.0);
    }
    // Gives landing places just under the soft ceiling, 84 down to 80 by default, for a voice that
    // would otherwise be far too high.
    for (double k = 0.0; k <= 4.0; k += 1.0) push_unique_value(list, soft - k);
    std::vector<double> anchors{x0};
    for (double a : role_anchors(role, relaxed, m)) anchors.push_back(a);
    for (double a : anchors) {
        for (double c : chord.tones) push_octaves(list, c, a);
    }
    if (chord.root) {
        for (double a : {x0, m + 7.0, m - 5.0, m - 12.0}) push_octaves(list, *chord.root, a);
    }
    if (chord.third) {
        for (double a : {x0, m + 4.0, m - 4.0}) push_octaves(list, *chord.third, a);
    }
    if (chord.fifth) {
        for (double a : {x0, m + 7.0, m - 7.0}) push_octaves(list, *chord.fifth, a);
    }
    filter_off_melody_side_chord_tones(list, s.voice_floor, limit, m, relaxed, m, s.allowed.has_value(), s.allowed);
    // Falls back to x0 clamped into the range, so callers get at least one pitch. The floor is
    // applied last and wins if the limit lies below it. This pitch has not passed the filter.
    if (list.empty()) return {std::max(s.voice_floor, std::min(x0, limit))};
    if (list.size() == 1) return list;
    stable_sort_by_key(list, [&](double x) {
        const double d = std::fabs(x - m);
        double key = std::fabs(x - x0);
        if (!in_tones(chord.tones, x)) key += upper ? 42.0 : 26.0;
        if (relaxed || x >= m) key += (upper ? 10.0 : 8.0) * interval_fit(d, intervals);
        else key += 120.0;
        // The fixed 54 makes even a small excess noticeable: 86 over a soft ceiling of 84 adds 24
        // * 2 + 54 = 102.
        if (x > soft) key += 24.0 * (x - soft) + 54.0;
        if (upper && x > m && x - m >= 3.0 && x - m <= 5.0 && in_tones(chord.tones, x)) key -= 56.0;
        // A limit above the soft ceiling means pair_ceiling found room higher up, so dropping the
        // upper voice under the melody costs far more in that case.
        if (upper && x < m) key += limit > soft ? 1280.0 : 380.0;
        return key;
    });
    // Cut after sorting so the best survive; two such lists form at most 324 pairs.
    if (list.size() > 18) list.resize(18);
    return list;
}

// Sums penalties and a few bonuses, so the result can be negative. Forbidden placements get large
// finite charges instead of being excluded, which keeps every pair comparable when none is good.
// Charges overlap on purpose of ranking: a unison pays for b <= a, for d < 3 and for zero
// distance.
double pair_cost(const PairCleanupSettings& s, double a, double b, double p0, double p1, double m,
                 const PairChordTones& chord, bool relaxed, double start) {
    const std::vector<double>& tones = chord.tones;
    const double lim = pair_ceiling(s, m), soft = s.soft_ceiling;
    const double pa = pitch_class(a), pb = pitch_class(b), pm = pitch_class(m);
    double n = 0.0;
    if (contains_value(tones, pa)) n += 1.0;
    if (contains_value(tones, pb) && pb != pa) n += 1.0;
    const double d = std::fabs(b - a);
    // The first and third beats of each group of four count as strong: start 6 gives 2 and is
    // strong, 5.5 gives 1.5 and is not.
    const double beat = std::fmod(start, 4.0);
    const bool strong = beat == 0.0 || beat == 2.0;
    // Marks an upper voice close to the melody that is acceptable because both voices cover
    // different chord classes; it softens one charge and earns a bonus later.
    const bool close_top = b > m && contains_value(tones, pb) && n == 2.0 && b - m >= 3.0 && b - m <= 5.0;
    double cost = 0.0;
    if (b <= a) cost += 2400.0;
    if (a > lim || b > lim) cost += 2400.0;
    if (relaxed) {
        if (a == m || b == m) cost += 1800.0;
        if (a > b) cost += 2400.0;
    } else if (a <= m || b <= m) {
        cost += 2200.0;
    }
    if (n < 2.0) cost += 240.0 * (2.0 - n);
    if (strong) {
        if (contains_value(tones, pa)) cost -= 22.0;
        if (contains_value(tones, pb)) cost -= 14.0;
    }
    // With the melody on the root, the pair is steered to supply third and fifth. The root is
    // compared with a pitch class, so it must be stored as one. For melody 72 over {0, 4, 7}, the
    // pair 76 and 79 incurs none of these charges and earns the 90.
    if (chord.root && chord.third && chord.fifth && pm == *chord.root) {
        const double root = *chord.root, third = *chord.third, fifth = *chord.fifth;
        if (pa != root && pa != third && pa != fifth) cost += strong ? 420.0 : 280.0;
        if (std::fabs(a - m) <= 3.0 && pa != third) cost += strong ? 540.0 : 320.0;
        if (pa != third && pb != third) cost += strong ? 360.0 : 220.0;
        if (pa != fifth && pb != fifth) cost += strong ? 180.0 : 90.0;
        if (pa == pm) cost += 220.0;
        const auto held = [&](double c) { return pa == c || pb == c; };
        if (held(third) && held(fifth)) cost -= 90.0;
    }
    for (const PairRole role : {PairRole::kLower, PairRole::kUpper}) {
        const bool upper = role == PairRole::kUpper;
        const double x = upper ? b : a, ref = upper ? p1 : p0;
        const double e = std::fabs(x - m);
        cost += std::fabs(x - ref) * (upper ? 1.2 : 1.0);
        if (s.allowed && !allowed(s, x)) cost += 1600.0;
        if (!in_tones(tones, x)) cost += upper ? 140.0 : 90.0;
        if (x > lim) cost += 2600.0;
        if (upper && x > soft) cost += 28.0 * (x - soft) + 72.0;
        if (relaxed) {
            if (x == m) cost += upper ? 1500.0 : 1100.0;
        } else if (!upper) {
            if (x <= m) cost += 1300.0;
        } else {
            // Discourages an upper voice an octave or more over a mid-range melody: 87 over 75
            // costs 1 * 72 + 220 = 292, while 82 over 70 costs 1 * 56 + 140 = 196.
            if (x >= m && m >= 60.0 && m < 84.0 && e >= 12.0) {
                cost += (m >= 73.0 && m <= 77.0) ? (e - 11.0) * 72.0 + 220.0 : (e - 11.0) * 56.0 + 140.0;
            }
            if (x <= m) cost += 2100.0;
        }
        const bool below = x < m;
        if (interval_remainder_in(e, {1.0, 6.0, 11.0})) {
            if (upper) cost += e <= 8.0 ? 1100.0 : 1650.0;
            else cost += e <= 8.0 ? (below ? 760.0 : 940.0) : (below ? 980.0 : 1400.0);
        }
        if (e <= 6.0 && interval_remainder_in(e, {1.0, 2.0, 10.0, 11.0})) cost += upper ? 260.0 : (below ? 180.0 : 240.0);
        // The interval list follows the side of the melody this voice is on, not the relaxed flag.
        const double f = interval_fit(e, role_intervals(role, below));
        if (!upper) {
            if (!below) {
                cost += 8.0 * f;
                if (x - m < 3.0) cost += 240.0;
            } else {
                cost += 10.0 * f;
                if (m - x < 3.0) cost += 300.0;
            }
        } else if (!below) {
            cost += 10.0 * f;
            // At distance 3 a close top pays 64 here and regains 64 at the end; at 4 or 5 it keeps
            // the whole bonus.
            if (x - m < 4.0) cost += close_top ? 64.0 : 360.0;
        } else {
            cost += 14.0 * f;
            if (m - x < 4.0) cost += lim > soft ? 1480.0 : 480.0;
        }
    }
    if (d <= 8.0 && interval_remainder_in(d, {1.0, 6.0, 11.0})) {
        // A tritone between the voices is spared when the setting permits it, the chord's fifth
        // lies 6 above its root, and both voices hold different chord classes above the melody.
        const bool diminished = s.diminished_tritone_allowed && chord.root && chord.fifth &&
                                pitch_class(*chord.fifth - *chord.root) == 6.0 && n == 2.0 && a > m && b > m;
        if (!diminished) cost += 1400.0;
    }
    if (d <= 6.0 && interval_remainder_in(d, {1.0, 2.0, 10.0, 11.0})) cost += 420.0;
    if (d < 3.0) cost += 900.0;
    if (d == 3.0 && !close_shape_minor_third_top(m, a, b, tones)) cost += 900.0;
    if (b - a == 0.0) cost += 2200.0;
    cost += 30.0 * interval_fit(d, {3, 4, 5, 7, 8});
    if (close_top) cost -= 64.0;
    return cost;
}

std::optional<double> clash_repair_pitch(const PairCleanupSettings& s, double m, const std::vector<double>& tones,
                                         double x, double low, double high, double other, bool moving_lower) {
    std::vector<double> kept;
    // Walks in whole semitones from low, so results share its fractional part.
    for (double p = low; p <= high; p += 1.0) {
        if (!allowed(s, p) || !(p > m)) continue;
        if (moving_lower ? !(p < other) : !(p > other)) continue;
        if (!melody_clear(std::fabs(p - m))) continue;
        const double e = std::fabs(p - other);
        if (e < 3.0) continue;
        if (e == 3.0 && !close_shape_minor_third_top(m, moving_lower ? p : other, moving_lower ? other : p, tones)) continue;
        if (!clear_of(e)) continue;
        kept.push_back(p);
    }
    if (kept.empty()) return std::nullopt;
    // A surcharge of 80 puts chord tones ahead of nearer non-chord tones across any ordinary
    // range. On equal keys the lower pitch wins, as it was kept first.
    stable_sort_by_key(kept, [&](double p) { return std::fabs(p - x) + (in_tones(tones, p) ? 0.0 : 80.0); });
    return kept.front();
}

}  // namespace cantor::engine

// Close harmony with one voice above the melody and one below: positions whose pair is on the wrong
// side, harsh, leaping or off the chord take the cheapest close pair around the melody.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_2v_both_parts.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {
namespace close_2v_both {

namespace {

// Drops the sign and the octave, so a distance of -13 becomes 1. Callers that care about the side
// or the octave test the raw distance as well.
double ic(double d) { return fmod12(std::fabs(d)); }

bool in_set(const std::optional<std::vector<double>>& set, double p) {
    return !set || contains_value(*set, pitch_class(p));
}

// Distances from the melody, upwards for the upper voice and downwards for the lower. The long
// list lets the lower voice drop further when the melody is high or the voice has just leapt.
const std::vector<double> kUpperOffsets{3, 4, 5, 7, 8, 9};
const std::vector<double> kLowerShort{3, 4, 5, 7, 8, 9, 10, 12};
const std::vector<double> kLowerLong{3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 17, 19};

}  // namespace

// Collects pitches near the present one, near the next note and around the melody, keeps those on
// the voice's own side, and returns at most 16 by cost. If none passes it returns the present
// pitch alone, which can be on the wrong side.
std::vector<double> close_2v_both_voice_candidates(std::size_t voice, double x, double m,
                                                   const std::vector<double>& chord, std::optional<double> prev,
                                                   std::optional<double> next, std::optional<double> root,
                                                   std::optional<double> fifth, const BothPairContext& c) {
    const bool upper = voice == 0;
    // The bass floor goes to whichever voice the context names, which need not be voice 1.
    const double floor = static_cast<double>(voice) == c.bottom_voice_index ? c.bottom_voice_floor : c.voice_floor;
    double ceiling = c.below_ceiling;
    if (upper) {
        ceiling = c.above_ceiling;
        // A high melody would leave the upper voice no room under the normal ceiling, so the
        // ceiling is raised but never lowered.
        if (m >= 85.0) ceiling = std::max(ceiling, 92.0);
        else if (m >= 80.0) ceiling = std::max(ceiling, c.high_melody_ceiling);
        // Opens extra room only when the present pitch rubs against the melody: with a melody of
        // 96 and x = 97 the ceiling becomes at least 101.
        if (m >= 95.0 && x > m && (ic(x - m) == 1.0 || ic(x - m) == 11.0)) ceiling = std::max(ceiling, m + 5.0);
    }
    const std::vector<double>& offsets =
        upper ? kUpperOffsets : ((m < 76.0 && (!prev || std::fabs(x - *prev) < 12.0)) ? kLowerShort : kLowerLong);
    std::vector<double> list{x};
    for (double s : {-14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -6.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0,
                     5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0})
        append_if_new(list, x + s);
    // Offers pitches that connect well to the next note, which the steps around x might not reach.
    if (next) {
        append_if_new(list, *next);
        for (double s : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
            append_if_new(list, *next + s);
    }
    std::vector<double> anchors;
    for (double o : offsets) anchors.push_back(upper ? m + o : m - o);
    for (double a : anchors) append_if_new(list, a);
    anchors.push_back(x);
    for (double a : anchors) {
        const double k = std::floor(a / 12.0);
        const auto place = [&](double q) {
            // Adds q without folding it, so chord tones, root and fifth must already be pitch
            // classes from 0 up to 12. Otherwise the octave would shift.
            for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(list, 12.0 * (k + j) + q);
        };
        for (double q : chord) place(q);
        if (!upper) {
            if (root) place(*root);
            if (fifth) place(*fifth);
        }
    }
    keep_candidates_where(list, [&](double p) {
        // From a melody of 85 upwards the upper voice must clear it by more than a semitone; below
        // that any higher pitch will do.
        const bool side = upper ? (m >= 85.0 ? p > m + 1.0 : p > m) : p < m;
        return floor <= p && p <= ceiling && side && in_set(c.scale_set, p);
    });
    if (list.empty()) return {x};
    stable_sort_by_key(
        list,
        [&](double p) {
            const double d = std::fabs(p - m);
            double cost = 18.0 * interval_fit(d, offsets) + std::fabs(p - x);
            if (prev) {
                const double j = std::fabs(p - *prev);
                // A move of exactly an octave pays on top of the slope: 18 * 3 + 90 = 144 for the
                // upper voice and 28 * 3 + 120 = 204 for the lower.
                cost += (upper ? 18.0 : 28.0) * std::max(0.0, j - 9.0) + (j == 12.0 ? (upper ? 90.0 : 120.0) : 0.0);
            }
            if (next) {
                const double j = std::fabs(*next - p);
                cost += (upper ? 14.0 : 20.0) * std::max(0.0, j - 9.0) + (j == 12.0 ? (upper ? 70.0 : 95.0) : 0.0);
            }
            if (d < 3.0) cost += upper ? 260.0 : 220.0;
            if (!upper && root && pitch_class(p) != *root && !(fifth && pitch_class(p) == *fifth)) cost += 22.0;
            if (!contains_value(chord, pitch_class(p))) cost += 28.0;
            return cost;
        },
        "candidate costs are numbers");
    // Limits the pair search to 16 by 16, or 256 pairs for a position.
    if (list.size() > 16) list.resize(16);
    return list;
}

// Prices a pair with its neighbours in view. Faults add large amounts instead of infinity, so a
// present pair on the wrong side still has a price the candidates can be measured against. Rewards
// can make the total negative.
double close_2v_both_pair_cost(double U, double L, const PairSurroundings& s, const BothPairContext& c) {
    const double m = s.melody, span = U - L;
    const std::vector<double>& chord = *s.chord;
    const double pU = pitch_class(U), pL = pitch_class(L);
    double cost = 24.0 * interval_fit(std::fabs(U - m), {3, 4, 5, 7, 8, 9}) +
                  18.0 * interval_fit(std::fabs(m - L), {3, 4, 5, 7, 8, 9, 10, 12}) +
                  12.0 * interval_fit(span, {7, 8, 9, 10, 12, 14, 15});
    cost += 1.1 * std::fabs(U - s.ref_upper) + 0.95 * std::fabs(L - s.ref_lower);
    // Written as negated comparisons so that equal pitches count as being on the wrong side.
    if (!(m < U)) cost += 2200.0;
    if (!(L < m)) cost += 2200.0;
    if (!(L < U)) cost += 2600.0;
    if (c.scale_set && (!in_set(c.scale_set, U) || !in_set(c.scale_set, L))) cost += 1800.0;
    const bool cu = contains_value(chord, pU), cl = contains_value(chord, pL);
    if (!cu) cost += 42.0;
    if (!cl) cost += 128.0;
    if (s.root) {
        // The tests run in order, so a lower voice on the root gets the larger reward. One that
        // doubles the upper voice's class skips the 18 here, because doubling is charged further
        // down.
        if (pL == *s.root) cost -= 54.0;
        else if (s.fifth && pL == *s.fifth) cost -= 24.0;
        else if (pL != pU) cost += 18.0;
    }
    const double du = std::fabs(U - m), iu = ic(U - m), dl = std::fabs(m - L), il = ic(m - L), isp = ic(span);
    if (iu == 1.0 || iu == 11.0) cost += 1800.0;
    if (du <= 10.0 && iu == 6.0) cost += 1600.0;
    if (du <= 6.0 && (iu == 2.0 || iu == 10.0)) cost += 520.0;
    // These charges add up on purpose: a lower voice one semitone under the melody pays 1100 + 280
    // + 980 = 2360.
    if (il == 1.0 || il == 11.0) cost += 1100.0;
    if (dl <= 10.0 && il == 6.0) cost += 1000.0;
    if (dl <= 6.0 && (il == 1.0 || il == 2.0 || il == 10.0 || il == 11.0)) cost += 280.0;
    if (U - m < 3.0) cost += 1200.0;
    if (m - L < 3.0) cost += 980.0;
    if (m < 80.0 && U >= 84.0) cost += 6.0 * (U - 83.0);
    // A span of 6 takes this 880 and the 1800 below, 2680 in all, before its fit term.
    if (span <= 6.0) cost += 880.0;
    if (span <= 10.0 && isp == 6.0) cost += 1800.0;
    if (span <= 8.0 && (isp == 1.0 || isp == 11.0)) cost += 1500.0;
    if (span <= 6.0 && (isp == 1.0 || isp == 2.0 || isp == 10.0 || isp == 11.0)) cost += 260.0;
    if (pU == pL) cost += span == 12.0 ? 90.0 : 220.0;
    const double beat = std::fmod(s.start, 4.0);
    // Rewards a pair of two chord tones at starts that are a multiple of 2.
    if ((beat == 0.0 || beat == 2.0) && cu && cl) cost -= 20.0;
    if (s.previous) {
        const auto [pu, pl] = *s.previous;
        const double a = std::fabs(U - pu), b = std::fabs(L - pl);
        cost += 0.55 * a + 0.9 * b;
        if (a >= 12.0) cost += 82.0 * (a - 11.0) + 220.0;
        if (b >= 12.0) cost += 104.0 * (b - 11.0) + 260.0;
        // An extra charge for the case where the upper voice sat at or below a high melody and its
        // mended pitch would lie an octave or more from the previous note.
        if (a >= 12.0 && m >= 85.0 && m < U && s.ref_upper <= m) cost += 120.0 * (a - 11.0) + 420.0;
        if (a == 12.0) cost += 110.0;
        if (b == 12.0) cost += 140.0;
        if (a <= 7.0) cost -= 12.0;
        if (b <= 7.0) cost -= 24.0;
        if (s.previous_melody) {
            const double dm = m - *s.previous_melody;
            // When the melody moves by 2 or less the added voices should move little too. A move
            // of 9 adds 40 * 2 + 420 = 500.
            if (std::fabs(dm) <= 2.0) {
                if (a > 7.0) cost += 40.0 * (a - 7.0) + 420.0;
                if (b > 7.0) cost += 40.0 * (b - 7.0) + 420.0;
            }
            // Over a repeated melody note, leaving a pitch that still fits the chord by more than
            // 4 semitones costs extra, so a voice tends to hold its note.
            if (dm == 0.0) {
                if (a > 4.0 && contains_value(chord, pitch_class(pu))) cost += 260.0;
                if (b > 4.0 && contains_value(chord, pitch_class(pl))) cost += 260.0;
            }
        }
    }
    if (s.next) {
        const auto [nu, nl] = *s.next;
        const double a = std::fabs(nu - U), b = std::fabs(nl - L);
        cost += 0.25 * a + 0.45 * b;
        if (a >= 12.0) cost += 84.0 * (a - 11.0) + 180.0;
        if (b >= 12.0) cost += 96.0 * (b - 11.0) + 210.0;
        // Leaps into the next note are charged a second time when the melody itself drops by 10 or
        // more there.
        if (s.next_melody && m - *s.next_melody >= 10.0) {
            cost += 56.0 * std::max(0.0, a - 9.0) + 72.0 * std::max(0.0, b - 9.0);
            if (a >= 12.0) cost += 88.0 * (a - 11.0) + 180.0;
            if (b >= 12.0) cost += 118.0 * (b - 11.0) + 260.0;
        }
        if (a <= 7.0) cost -= 8.0;
        if (b <= 7.0) cost -= 18.0;
    }
    return cost;
}

}  // namespace close_2v_both

// Mends positions from left to right in place. The previous pair is therefore already mended when
// a position reads it, while the next pair still has its old pitches, so the direction of the loop
// affects the result.
void output_adapter_close_harmony_2v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    using namespace close_2v_both;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Both || count != 2 || voices.size() < 2 || !context.tones ||
        context.tones->empty() || !context.bounds)
        return;
    // The code below takes voice 0 as the one above the melody and voice 1 as the one below. Any
    // other layout is left alone.
    if (voice_is_below(*context.bounds, 0.0) || !voice_is_below(*context.bounds, 1.0)) return;
    BothPairContext bc;
    bc.bottom_voice_index = context.pivot.value_or(context.bounds->bass_voice_index);
    bc.bottom_voice_floor = context.lower.value_or(context.bounds->bass_floor);
    const auto& params = context.params_as<CloseHarmony2vBothParams>();
    bc.voice_floor = params.voice_floor;
    bc.high_melody_ceiling = params.high_melody_ceiling;
    bc.above_ceiling = context.bounds->above_ceiling;
    bc.below_ceiling = context.bounds->below_ceiling;
    if (context.scale && !context.scale->empty()) bc.scale_set = distinct_pitch_classes(*context.scale);
    const std::vector<Note>& melody = *context.melody;
    const double tonic = context.tonic.value_or(0.0);
    Voice& up = voices[0];
    Voice& lo = voices[1];
    const std::size_t n = std::min(up.notes.size(), lo.notes.size());
    const auto melody_at = [&](std::size_t j) { return melody_pitch_at(melody, j, up.notes[j].start); };
    for (std::size_t i = 0; i < n; ++i) {
        const double t = up.notes[i].start, m = melody_at(i);
        const std::optional<std::vector<double>> found = numeral_or_tones_chord_at(*context.tones, t, tonic);
        // Root, fifth and chord membership all need a chord, so a position without one keeps its
        // pitches.
        if (!found || found->empty()) continue;
        const std::vector<double>& chord = *found;
        // A one-class chord has no fifth of its own; its only class serves as both root and fifth.
        const std::optional<double> root = chord.front(), fifth = chord.back();
        const double u = up.notes[i].pitch, l = lo.notes[i].pitch;
        std::optional<std::pair<double, double>> prev, next;
        std::optional<double> prev_m, next_m;
        if (i > 0) {
            prev = std::make_pair(up.notes[i - 1].pitch, lo.notes[i - 1].pitch);
            prev_m = melody_at(i - 1);
        }
        if (i + 1 < n) {
            next = std::make_pair(up.notes[i + 1].pitch, lo.notes[i + 1].pitch);
            next_m = melody_at(i + 1);
        }
        const bool prev_up_leap = prev && std::fabs(u - prev->first) >= 12.0;
        const bool prev_lo_leap = prev && std::fabs(l - prev->second) >= 12.0;
        // A leap into the next note counts as a fault only where the melody falls by at least 10.
        // The two previous-leap tests have no such condition.
        const bool next_leap = next && m - *next_m >= 10.0 &&
                               (std::fabs(next->first - u) >= 12.0 || std::fabs(next->second - l) >= 12.0);
        const bool any_leap = prev_up_leap || prev_lo_leap || next_leap;
        const double d_um = u - m, d_ml = m - l, d_span = u - l;
        const double ium = ic(d_um), iml = ic(d_ml), isp = ic(d_span);
        // From here on, keep is narrowed step by step; a pair that passes each test is not priced
        // at all.
        bool keep = u > m && l < m && ium != 1.0 && ium != 11.0 && iml != 1.0 && iml != 11.0;
        keep = keep && !(d_um <= 10.0 && (ium == 2.0 || ium == 6.0 || ium == 10.0));
        keep = keep && !(d_ml <= 10.0 && iml == 6.0);
        keep = keep && !(d_span <= 10.0 && isp == 6.0) && !(d_span <= 8.0 && (isp == 1.0 || isp == 11.0)) &&
               !(d_span <= 6.0 && (isp == 1.0 || isp == 2.0 || isp == 10.0 || isp == 11.0));
        keep = keep && !any_leap && contains_value(chord, pitch_class(u)) && contains_value(chord, pitch_class(l));
        keep = keep && (!bc.scale_set || (in_set(bc.scale_set, u) && in_set(bc.scale_set, l)));
        if (keep) continue;
        const std::optional<double> prev_u = prev ? std::optional<double>(prev->first) : std::nullopt;
        const std::optional<double> prev_l = prev ? std::optional<double>(prev->second) : std::nullopt;
        const std::optional<double> next_u = next ? std::optional<double>(next->first) : std::nullopt;
        const std::optional<double> next_l = next ? std::optional<double>(next->second) : std::nullopt;
        const std::vector<double> ups = close_2v_both_voice_candidates(0, u, m, chord, prev_u, next_u, root, fifth, bc);
        const std::vector<double> lows = close_2v_both_voice_candidates(1, l, m, chord, prev_l, next_l, root, fifth, bc);
        // Holds a pointer to the chord found in this round, so it must not outlive the loop body.
        // Passing u and l as the references makes keeping the present pair free of movement cost.
        const PairSurroundings s{m, &chord, root, fifth, t, u, l, prev, prev_m, next, next_m};
        const double current = close_2v_both_pair_cost(u, l, s, bc);
        double best_cost = current, best_u = u, best_l = l;
        for (double cu : ups) {
            // A candidate list can be just the unfiltered present pitch, so both sides and the
            // order are tested again before pricing.
            if (!(cu > m)) continue;
            for (double cl : lows) {
                if (!(cl < m && cl < cu)) continue;
                const double c = close_2v_both_pair_cost(cu, cl, s, bc);
                // Starting from the present cost, a pair must be cheaper by more than rounding
                // noise. On ties the pair found first stays.
                if (best_cost > c + 0.000001) {
                    best_cost = c;
                    best_u = cu;
                    best_l = cl;
                }
            }
        }
        // A pair that leaps needs a saving of only 10 to be replaced; other faults need 18.
        const double margin = any_leap ? 10.0 : 18.0;
        if ((best_u != u || best_l != l) && current - best_cost >= margin) {
            up.notes[i].pitch = best_u;
            lo.notes[i].pitch = best_l;
        }
    }
}

}  // namespace cantor::engine

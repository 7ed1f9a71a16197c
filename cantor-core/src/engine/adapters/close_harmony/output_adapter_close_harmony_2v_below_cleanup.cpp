// Close harmony with two voices below the melody: when any position is faulty the whole line is
// re-solved as the cheapest path of close pairs under the melody; the upper voice ends above.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_2v_below_parts.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {
namespace close_2v_below {

namespace {

// Marks a pair that may not be used at all. Callers drop it with isfinite, so it must stay
// infinite and not become just a large number.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expects an interval already folded into one octave and compares exactly: 13 must arrive as 1 to
// count, and a fractional interval never matches.
bool harsh_ic(double i) { return i == 1.0 || i == 6.0 || i == 11.0; }
bool second_ic(double i) { return i == 1.0 || i == 2.0 || i == 10.0 || i == 11.0; }

// An absent set admits every pitch. The set holds pitch classes, so the pitch is folded before the
// lookup.
bool in_set(const std::optional<std::vector<double>>& set, double p) {
    return !set || contains_value(*set, pitch_class(p));
}

}  // namespace

bool low_close_pair(double u, double l) { return low_register_pair(u, l) && u - l <= 3.0; }

// The chord's second entry is taken as its third, so the order of the chord vector matters. With
// fewer than two tones nothing can be missing.
bool third_missing(double u, double l, double m, const std::vector<double>& chord) {
    const double pair[2] = {u, l};
    return chord.size() >= 2 && voicing_lacks_planned_third(chord[1], m, pair);
}

// Gathers pitches around the present one, at set distances under the melody and on chord tones in
// nearby octaves, then filters, ranks and cuts them. The present pitch x can be filtered out too,
// so the caller has to offer the present pair itself.
std::vector<double> close_2v_below_voice_candidates(std::size_t voice, double x, double m,
                                                    const std::vector<double>& chord, const BelowPairContext& c) {
    // Wanted distances below the melody, indexed by voice: 0 is the upper voice and 1 the lower.
    // Another index would read past the array.
    static const std::vector<double> kOffsets[2] = {{3, 4, 5, 7, 8, 9, 12}, {8, 9, 10, 12, 14, 15, 19}};
    const double floor = close_voice_floor(
        CloseVoiceFloorQuery{c.side, 2.0, static_cast<double>(voice), m, c.bottom_voice_floor, c.voice_floor});
    std::vector<double> list{x};
    for (double s : {-19.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0,
                     5.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 19.0})
        append_if_new(list, x + s);
    std::vector<double> anchors;
    for (double o : kOffsets[voice]) {
        append_if_new(list, m - o);
        anchors.push_back(m - o);
    }
    anchors.push_back(x);
    anchors.push_back(m);
    for (double a : anchors) {
        // Places each chord tone in five octaves around the anchor. An anchor of 57 gives k = 4,
        // so pitch class 4 yields 28, 40, 52, 64 and 76; the filter below removes those out of
        // range.
        const double k = std::floor(a / 12.0);
        for (double q : chord)
            for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(list, 12.0 * (k + j) + pitch_class(q));
    }
    keep_candidates_where(list, [&](double p) { return floor <= p && p <= c.ceiling && p < m && in_set(c.scale_set, p); });
    // With nothing left the present pitch comes back unfiltered, so the list is never empty but
    // may hold a pitch that breaks the limits. The pair cost has to judge it again.
    if (list.empty()) return {x};
    const bool upper = voice == 0;
    // A score that does not compare keeps the pitches in list order.
    stable_order_by_cost(list, [&](double p) {
        const double d = m - p, ic = fmod12(d);
        // The centre of 6 is itself a harsh distance, so the neighbours win. Under a melody of 72
        // with x = 67, pitch 67 scores 8, pitch 65 scores 2.4 + 8 = 10.4, and pitch 66 scores 1.2
        // + 820, before the chord term.
        double s = (upper ? 1.2 : 0.9) * std::fabs(p - x) + (upper ? 8.0 * std::fabs(d - 6.0) : 4.0 * std::fabs(d - 13.0));
        if (upper ? d < 3.0 : d < 8.0) s += upper ? 220.0 : 120.0;
        if (upper && d > 12.0) s += 8.0 * (d - 12.0);
        if (!upper && d > 22.0) s += 2.0 * (d - 22.0);
        if (d <= 8.0 && harsh_ic(ic)) s += upper ? 820.0 : 260.0;
        if (!upper && (ic == 1.0 || ic == 11.0)) s += 520.0;
        if (d <= 6.0 && second_ic(ic)) s += upper ? 160.0 : 60.0;
        if (!chord.empty() && !contains_value(chord, pitch_class(p))) s += upper ? 20.0 : 14.0;
        return s;
    });
    // Bounds the pair loop in the pass to 20 by 20, or 400 pairs for each position.
    if (list.size() > 20) list.resize(20);
    return list;
}

// Prices one pair on its own, with u0 and l0 as the pitches it would replace. Keeping 64 and 55
// under a melody of 72 with chord 0, 4, 7 and the third heard costs -10 + 18 * 4 + 10 * 8 = 142. A
// result can be negative.
double close_2v_below_pair_cost(double u, double l, double u0, double l0, double m, const std::vector<double>& chord,
                                const std::optional<std::vector<double>>& scale_set) {
    // Unisons count as crossings here, so each finite pair lies strictly below the melody with the
    // upper voice strictly on top.
    if (u <= l || m <= u || m <= l) return kInf;
    if (!in_set(scale_set, u) || !in_set(scale_set, l)) return kInf;
    const double du = m - u, dl = m - l, s = u - l, icu = fmod12(du), icl = fmod12(dl), ics = fmod12(s);
    double c = 1.2 * std::fabs(u - u0) + 0.9 * std::fabs(l - l0);
    if (!chord.empty()) {
        const bool cu = contains_value(chord, pitch_class(u)), cl = contains_value(chord, pitch_class(l));
        if (!cu) c += 24.0;
        if (!cl) c += 16.0;
        if (cu && cl) c -= 10.0;
    }
    if (third_missing(u, l, m, chord)) c += 1500.0;
    if (du < 3.0) c += 1700.0;
    if (dl < 7.0) c += 220.0;
    if (du > 12.0) c += 14.0 * (du - 12.0);
    if (dl > 24.0) c += 4.0 * (dl - 24.0);
    if (l < 24.0) c += 20.0 * (24.0 - l);
    if (du <= 8.0 && harsh_ic(icu)) c += 2000.0;
    if (dl <= 8.0 && harsh_ic(icl)) c += 320.0;
    // Applies at any octave, unlike the harsh test above it, which stops at 8 semitones. A lower
    // voice 13 below the melody still pays 1200.
    if (icl == 1.0 || icl == 11.0) c += 1200.0;
    if (du <= 6.0 && second_ic(icu)) c += 280.0;
    if (dl <= 6.0 && second_ic(icl)) c += 80.0;
    // Pulls both voices up towards the melody and adds to the wide-gap terms. An upper voice 14
    // below pays 18 * 10 here and 14 * 2 there, 208 together.
    c += 18.0 * std::max(0.0, du - 4.0) + 10.0 * std::max(0.0, dl - 9.0);
    if (s <= 8.0 && harsh_ic(ics)) c += 1200.0;
    if (s <= 6.0 && second_ic(ics)) c += 320.0;
    // The gap is above 0 and at most 3 here, so the slope stays positive: 2360 for a gap of 3 and
    // 2680 for a gap of 1.
    if (low_close_pair(u, l)) c += 2200.0 + 160.0 * (4.0 - s);
    if (pitch_class(u) == pitch_class(l)) c += s == 12.0 ? 100.0 : 180.0;
    return c;
}

// Prices the move between neighbouring positions. If the upper voice rises 12 and the lower 2, the
// cost is 9.6 + 1.3 + 260, plus 90 because the gap grew by 10, which makes 360.9.
double close_2v_below_transition_cost(double pu, double pl, double u, double l) {
    const auto leap = [](double d) {
        if (d >= 24.0) return 760.0;
        if (d >= 19.0) return 480.0;
        if (d >= 12.0) return 260.0;
        if (d >= 9.0) return 90.0;
        return 0.0;
    };
    const double du = std::fabs(u - pu), dl = std::fabs(l - pl);
    double c = 0.8 * du + 0.65 * dl + leap(du) + leap(dl);
    if (du >= 12.0 && dl >= 12.0) c += 180.0;
    if (std::fabs((u - l) - (pu - pl)) >= 8.0) c += 90.0;
    return c;
}

namespace {

struct ClosePairCandidate {
    double upper_pitch = 0.0;
    double lower_pitch = 0.0;
    double cost = 0.0;
};

}  // namespace

}  // namespace close_2v_below

void output_adapter_close_harmony_2v_below_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context) {
    using namespace close_2v_below;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Below || count != 2 || voices.size() < 2)
        return;
    // Positions beyond the shorter voice are left as they are.
    const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
    if (n == 0) return;
    BelowPairContext bc;
    bc.side = context.side_kind;
    bc.bottom_voice_floor = context.lower.value_or(28.0);
    bc.voice_floor = context.params_as<CloseHarmony2vBelowParams>().voice_floor;
    if (context.bounds) bc.ceiling = ceiling_for_side(*context.bounds, Side::Below);
    if (context.scale && !context.scale->empty()) bc.scale_set = pitch_classes(*context.scale);
    static const std::vector<SlotToneRecord> kNoTones;
    const std::vector<SlotToneRecord>& tones = context.tones ? *context.tones : kNoTones;
    const double tonic = context.tonic.value_or(0.0);
    Voice& up = voices[0];
    Voice& lo = voices[1];

    std::vector<std::vector<ClosePairCandidate>> lists(n);
    std::vector<ClosePairCandidate> current(n);
    bool repair = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = up.notes[k].start, m = melody_pitch_at(*context.melody, k, t);
        // No chord at this time becomes an empty vector, which switches off the chord and third
        // terms.
        const std::vector<double> chord = numeral_or_tones_chord_at(tones, t, tonic).value_or(std::vector<double>{});
        const double u0 = up.notes[k].pitch, l0 = lo.notes[k].pitch;
        const std::vector<double> ups = close_2v_below_voice_candidates(0, u0, m, chord, bc);
        const std::vector<double> lows = close_2v_below_voice_candidates(1, l0, m, chord, bc);
        std::vector<ClosePairCandidate> raw;
        for (double u : ups)
            for (double l : lows) {
                const double c = close_2v_below_pair_cost(u, l, u0, l0, m, chord, bc.scale_set);
                if (std::isfinite(c)) raw.push_back(ClosePairCandidate{u, l, c});
            }
        double c0 = close_2v_below_pair_cost(u0, l0, u0, l0, m, chord, bc.scale_set);
        // A present pair that is not allowed still needs a finite price, or the old line could not
        // be compared with the new one. At 3000 it stays a poor choice.
        if (!std::isfinite(c0)) c0 = 3000.0;
        current[k] = ClosePairCandidate{u0, l0, c0};
        // Adding the present pair means the list cannot be empty, even when each generated pair
        // was infinite. The cut to 80 below can still drop it when cheaper pairs fill the list.
        raw.push_back(current[k]);

        const double S = u0, R = l0, ds = m - S, ics = fmod12(ds), gap = S - R;
        // One faulty position is enough to re-solve the whole line, because mending it alone could
        // create leaps to its neighbours. Leaps are measured between the present pitches, before
        // anything is written.
        repair = repair || S <= R || m <= S || m <= R || (ds <= 8.0 && (ics == 1.0 || ics == 6.0 || ics == 11.0)) ||
                 (ds <= 6.0 && (ics == 1.0 || ics == 2.0 || ics == 10.0 || ics == 11.0)) ||
                 (pitch_class(m - R) == 1.0 || pitch_class(m - R) == 11.0) || third_missing(S, R, m, chord) ||
                 (gap <= 8.0 && (interval_remainder_in(gap, {1.0, 6.0, 11.0}) || low_close_pair(S, R))) ||
                 (k > 0 && (std::fabs(S - current[k - 1].upper_pitch) >= 12.0 ||
                            std::fabs(R - current[k - 1].lower_pitch) >= 12.0));

        std::vector<ClosePairCandidate>& merged = lists[k];
        for (const ClosePairCandidate& p : raw) {
            auto it = std::find_if(merged.begin(), merged.end(), [&](const ClosePairCandidate& q) {
                return q.upper_pitch == p.upper_pitch && q.lower_pitch == p.lower_pitch;
            });
            if (it == merged.end()) merged.push_back(p);
            else if (p.cost < it->cost) it->cost = p.cost;
        }
        stable_sort_by_key(merged, [](const ClosePairCandidate& p) { return p.cost; }, "pair costs are numbers");
        if (merged.size() > 80) merged.resize(80);
    }

    if (repair) {
        constexpr std::int64_t kNone = -1;
        // best[k][j] is the cheapest total from the start of the line to pair j of position k, and
        // back[k][j] is the pair of position k - 1 it came from.
        std::vector<std::vector<double>> best(n);
        std::vector<std::vector<std::int64_t>> back(n);
        for (std::size_t k = 0; k < n; ++k) {
            best[k].assign(lists[k].size(), std::numeric_limits<double>::infinity());
            back[k].assign(lists[k].size(), kNone);
        }
        for (std::size_t j = 0; j < lists[0].size(); ++j) best[0][j] = lists[0][j].cost;
        for (std::size_t k = 1; k < n; ++k)
            for (std::size_t j = 0; j < lists[k].size(); ++j)
                for (std::size_t i = 0; i < lists[k - 1].size(); ++i) {
                    if (!std::isfinite(best[k - 1][i])) continue;
                    const ClosePairCandidate& a = lists[k - 1][i];
                    const ClosePairCandidate& b = lists[k][j];
                    const double total = best[k - 1][i] + b.cost +
                                         close_2v_below_transition_cost(a.upper_pitch, a.lower_pitch, b.upper_pitch,
                                                                        b.lower_pitch);
                    // The strict test keeps the first predecessor on a tie, which is the one with
                    // the lower cost of its own because the lists are sorted.
                    if (total < best[k][j]) {
                        best[k][j] = total;
                        back[k][j] = static_cast<std::int64_t>(i);
                    }
                }
        std::size_t end = 0;
        for (std::size_t j = 1; j < best[n - 1].size(); ++j)
            if (best[n - 1][j] < best[n - 1][end]) end = j;
        const double best_total = best[n - 1][end];
        std::vector<std::size_t> path(n);
        bool filled = true;
        std::int64_t e = static_cast<std::int64_t>(end);
        for (std::size_t k = n; k-- > 0;) {
            if (e == kNone) {
                filled = false;
                break;
            }
            path[k] = static_cast<std::size_t>(e);
            // The first position's entry is kNone, but it is loaded in the last round, so the
            // check at the loop's head does not see it.
            e = back[k][path[k]];
        }
        double baseline = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            baseline += current[k].cost;
            if (k > 0)
                baseline += close_2v_below_transition_cost(current[k - 1].upper_pitch, current[k - 1].lower_pitch,
                                                           current[k].upper_pitch, current[k].lower_pitch);
        }
        // The new line must save at least 36 over the old one, priced by the same two cost
        // functions, so that small gains do not move notes.
        if (filled && std::isfinite(best_total) && baseline - best_total >= 36.0) {
            for (std::size_t k = 0; k < n; ++k) {
                up.notes[k].pitch = lists[k][path[k]].upper_pitch;
                lo.notes[k].pitch = lists[k][path[k]].lower_pitch;
            }
        }
    }

    // Present pairs can survive the solving, or the gain can be too small to write, so a crossed
    // pair may still stand here. The swap puts the higher pitch in the upper voice; a unison stays
    // a unison.
    for (std::size_t k = 0; k < n; ++k) {
        const double a = up.notes[k].pitch, b = lo.notes[k].pitch;
        if (a <= b) {
            up.notes[k].pitch = std::max(a, b);
            lo.notes[k].pitch = std::min(a, b);
        }
    }
}

}  // namespace cantor::engine

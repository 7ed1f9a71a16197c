/*
 * Goes through the melody note by note, finds the added notes sounding in each one's window, and
 * replaces pitches whose spacing or pitch class fails a set of tests. One entry point handles a
 * voice on each side of the melody; the other sends one, two or three voices below it to separate
 * routines. Each routine lists nearby chord tones, rejects harsh or out-of-range ones, and writes
 * back the cheapest survivor, leaving the old pitch when none survives. Pitches change in place in
 * melody order, so later slots see what earlier ones wrote.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_closing_phases.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/full_chords/slot_chord_tones.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

namespace {

// Used both for times and for costs, where it lets the earlier candidate win a near tie.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool contains(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }
// Folds an interval into one octave without regard to direction, so 19 gives 7 and -13 gives 1.
double rem12(double d) { return std::fmod(std::fabs(d), 12.0); }
// Catches minor seconds, major sevenths and their compounds, such as 13 and 23. The equality is
// exact and relies on whole-number pitches.
bool semitone_rem(double r) { return r == 1.0 || r == 11.0; }

// Appends to the list, so references placed first come first in the search and win ties. The pcs
// must already be reduced to one octave, because they are added to the octave base as they are.
void place(std::vector<double>& list, double reference, const std::vector<double>& pcs) {
    const double k = std::floor(reference / 12.0);
    for (double c : pcs) {
        for (double o = -2.0; o <= 2.0; o += 1.0) push_unique_value(list, c + 12.0 * (k + o));
    }
}

// A note at the slot's own index that sounds in the window takes the sounding note's pitch.
void follow_up_same_index(std::vector<Voice>& voices, std::size_t voice_count, std::size_t slot, const SlotWindow& w,
                          const std::vector<SoundingWindowIndex>* sounding) {
    const auto notes = sounding_note_indices(voices, 0, voice_count, w, sounding);
    for (std::size_t v = 0; v < voice_count; ++v) {
        if (!notes[v] || slot >= voices[v].notes.size()) continue;
        Note& n = voices[v].notes[slot];
        // A note without length is treated as lasting 0.01, which lets it overlap a window that
        // begins at its start.
        const double d = n.duration > 0.0 ? n.duration : 0.01;
        // Notes that merely touch the window's edge do not count, so one ending exactly where the
        // slot begins keeps its pitch.
        if (n.start < w.end - kTie && n.start + d > w.start + kTie) n.pitch = voices[v].notes[*notes[v]].pitch;
    }
}

// Compares entry by entry, the first clear difference deciding. Differences within kTie pass on to
// the next entry, and equal keys return false, so the candidate already held stays.
template <std::size_t N>
bool keys_smaller(const std::array<double, N>& a, const std::array<double, N>& b) {
    for (std::size_t k = 0; k < N; ++k) {
        if (std::fabs(a[k] - b[k]) > kTie) return a[k] < b[k];
    }
    return false;
}

// For a record on both sides a missing count is accepted. For one above, a missing count means the
// full voice count: three voices without a count fail, while three with a count of 1 pass.
bool one_voice_above(const AdapterBounds& record) {
    if (record.side == Side::Both) {
        return !record.above_voice_count || (*record.above_voice_count > 0.0 && *record.above_voice_count <= 1.0);
    }
    if (record.side == Side::Above) {
        const double b = record.voice_count, c = record.above_voice_count.value_or(b);
        const double e = std::max(0.0, std::min(c, b));
        return e > 0.0 && e <= 1.0;
    }
    return false;
}

}  // namespace

// Lists chord tones for one voice under the melody, cheapest first. The index k selects the
// voice's register window, and an empty result means that nothing fits it.
std::vector<double> below_voice_candidate_pitches(const IntegrityRegisters& registers,
                                                  const std::optional<std::vector<double>>& scale_pcs, std::size_t k,
                                                  double p0, double m, const std::vector<double>& pcs,
                                                  const std::vector<double>& intervals) {
    const double lo = registers.floor(k, m);
    const double hi = std::min(registers.under_melody_ceiling(k, m), m - 1.0);
    // The present pitch is a candidate too, but it must pass the same filters as the rest.
    std::vector<double> raw{p0};
    place(raw, p0, pcs);
    for (double d : intervals) place(raw, m - d, pcs);
    std::vector<double> out;
    for (double x : raw) {
        if (lo <= x && x <= hi && x < m && contains(pcs, pitch_class(x)) && in_scale(scale_pcs, x)) out.push_back(x);
    }
    // One unit of interval misfit costs as much as 24 semitones of movement, so a good distance
    // from the melody outweighs staying near.
    stable_order_by_cost(out, [&](double x) { return std::fabs(x - p0) + 24.0 * interval_fit(m - x, intervals); });
    return out;
}

// Expects voices[0] above the melody and voices[1] below it. Each slot is either accepted as it
// stands or searched over all pairs of upper and lower candidates.
void revoice_both_side_pair(std::vector<Voice>& voices, const ClosingInput& in) {
    const IntegrityRegisters& reg = in.registers;
    if (voices.size() < 2 || !one_voice_above(*reg.record)) return;
    const std::size_t count = in.chord_slots ? in.chord_slots->size() : 0;
    for (std::size_t i = 0; i < in.melody.size(); ++i) {
        const SlotWindow w = slot_window(in.melody[i]);
        const SlotChordTones chord = slot_chord_tones(in.context, in.chord_slots, count, i);
        if (!chord.root || chord.pitch_classes.empty()) continue;
        const std::vector<double>& P = chord.pitch_classes;
        const auto notes = sounding_note_indices(voices, 0, 2, w, in.sounding);
        if (!notes[0] || !notes[1]) continue;
        const double m = in.melody[i].pitch;
        const double U = voices[0].notes[*notes[0]].pitch, L = voices[1].notes[*notes[1]].pitch;
        auto chord_tone = [&](double x) { return contains(P, pitch_class(x)); };
        const double d = m - L;
        // A tritone counts only within eight semitones: 6 below the melody fails and 18 passes. A
        // distance of 13 fails through the semitone test, and a voice at or above the melody fails
        // through d <= 2.
        const bool lower_fault = semitone_rem(rem12(d)) || d <= 2.0 || (std::fabs(d) <= 8.0 && rem12(d) == 6.0) || !chord_tone(L);
        const bool crowded = !chord_tone(m) && d <= 2.0;
        // Leaves a sound slot untouched, including the same-index follow-up at the end of the
        // loop.
        if (U > m && chord_tone(U) && L < m && !lower_fault && !crowded) continue;

        std::vector<double> upper, lower;
        for (double r : {m + 3, m + 4, m + 5, m + 7, m + 9, U}) place(upper, r, P);
        for (double r : {m - 4, m - 5, m - 7, m - 8, m - 9, m - 12, m - 14, L}) place(lower, r, P);
        // Taking U into the ceiling keeps the present pitch allowed even when it lies above the
        // register.
        const double upper_ceiling = std::max({reg.upper_ceiling_base(), U, std::min(m + 12.0, 96.0)});
        const double upper_floor = reg.floor(0, m), lower_floor = reg.floor(1, m);
        // The argument order matters: std::max and std::min return their first argument when a
        // comparison with NaN is false, so a NaN register ceiling stays NaN and the loop below
        // reads it as no ceiling.
        const double lower_ceiling = std::min(std::max(reg.under_melody_ceiling(1, m), L), m - 1.0);
        // A lower voice that failed its tests is drawn to 5 under the melody, an acceptable one to
        // 9.
        const double t = (lower_fault || crowded) ? 5.0 : 9.0;
        // Asks for three different chord tones when the melody supplies one and for two when it
        // does not, but for no more than the chord has.
        const double w_cover = std::min(static_cast<double>(P.size()), chord_tone(m) ? 3.0 : 2.0);

        std::optional<std::array<double, 6>> best_key;
        double best_a = U, best_b = L;
        for (double a : upper) {
            if (!(a > m) || !chord_tone(a) || !in_scale(in.scale_pcs, a) || !(upper_floor <= a && a <= upper_ceiling)) continue;
            const double up = a - m;
            // For whole-number distances this refuses anything under 3 and exactly 6, while 11 and
            // 13 above the melody pass.
            if (up < 3.0 || (up <= 8.0 && (semitone_rem(rem12(up)) || rem12(up) == 6.0))) continue;
            for (double b : lower) {
                if (!(b < m && b < a) || !chord_tone(b) || !in_scale(in.scale_pcs, b) || !(b >= lower_floor)) continue;
                if (!std::isnan(lower_ceiling) && !(b <= lower_ceiling)) continue;
                const double e = m - b, g = a - b;
                // Stricter than the test above the melody, because the range goes up to 12: a
                // major seventh of 11 below is refused here.
                if (e < 3.0 || (e <= 12.0 && (semitone_rem(rem12(e)) || rem12(e) == 6.0))) continue;
                // Between the two added voices semitone clashes are refused at any width, but a
                // tritone only when they are close: 6 fails and 18 passes.
                if (semitone_rem(rem12(g)) || (g <= 8.0 && rem12(g) == 6.0)) continue;
                std::vector<double> covered;
                // The melody counts towards coverage only when it belongs to the chord.
                if (chord_tone(m)) covered.push_back(pitch_class(m));
                push_unique_value(covered, pitch_class(a));
                push_unique_value(covered, pitch_class(b));
                double n = 0.0;
                for (double pc : P) n += contains(covered, pc) ? 1.0 : 0.0;
                const double pb = pitch_class(b);
                // Missing chord tones outweigh everything after them, and movement only settles
                // what is left. With pitch classes 0, 4 and 7, a melody of 72, an upper 76 and a
                // lower 67, all three tones are covered, the upper distance is the ideal 4 and the
                // gap of 9 misses its target by 1.
                const std::array<double, 6> key{std::max(0.0, w_cover - n),
                                                std::fabs(e - t),
                                                std::fabs(up - 4.0),
                                                std::fabs(g - 10.0),
                                                pb == *chord.fifth ? 0.0 : pb == *chord.root ? 1.0 : 2.0,
                                                std::fabs(b - L) + std::fabs(a - U)};
                if (!best_key || keys_smaller(key, *best_key)) {
                    best_key = key;
                    best_a = a;
                    best_b = b;
                }
            }
        }
        if (best_key) {
            voices[0].notes[*notes[0]].pitch = best_a;
            voices[1].notes[*notes[1]].pitch = best_b;
        }
        // Must come after the write above, since it copies the sounding notes' new pitches. It
        // also runs when the search found no pair.
        follow_up_same_index(voices, 2, i, w, in.sounding);
    }
}

namespace {

// Re-voices a pair under the melody, with voices[0] meant to be the higher. It classifies what is
// wrong, picks preferred distances for that case, and scores all pairs; a clash on the third gets
// a second, stricter search.
void revoice_two_below(std::vector<Voice>& voices, const ClosingInput& in, const SlotChordTones& chord, double m,
                       std::size_t n0, std::size_t n1) {
    const std::vector<double>& P = chord.pitch_classes;
    const double n = static_cast<double>(P.size());
    // These refer to the live notes, while p0 and p1 keep the old pitches for costing movement.
    // The notes are not written until the end.
    double& v0 = voices[0].notes[n0].pitch;
    double& v1 = voices[1].notes[n1].pitch;
    const double p0 = v0, p1 = v1, G0 = m - p0, G1 = m - p1;
    auto in_p = [&](double x) { return contains(P, pitch_class(x)); };
    const bool has_root = chord.root.has_value(), has_fifth = chord.fifth.has_value();
    // An absent root or fifth becomes NaN, which equals nothing, so the later pitch class
    // comparisons are simply false.
    const double r = chord.root.value_or(std::nan("")), f = chord.fifth.value_or(std::nan(""));
    // The second entry of the list is used as the third, so the order of pitch_classes matters
    // here.
    const double third = P.size() >= 2 ? P[1] : std::nan("");
    const bool harsh_melody = n >= 3 && !in_p(m) && is_harsh_pitch_class_pair(m, P[1], P, true, P[1]);
    const bool third_clash = harsh_melody && (pitch_class(p0) == third || pitch_class(p1) == third);
    // The allowed gap shrinks as the melody rises: up to 12 from 65 and up to 9 from 95. Below 65
    // no gap counts as wide.
    const bool wide_gap = (m >= 95.0 && G0 > 9.0) || (m >= 65.0 && m < 95.0 && G0 > 12.0);
    auto faulty = [](double G) { return G <= 2.0 || semitone_rem(rem12(G)) || (std::fabs(G) <= 8.0 && rem12(G) == 6.0); };
    const bool voice_fault = faulty(G0) || faulty(G1) || !in_p(p0) || !in_p(p1);
    const bool close_over_far = G0 >= 3.0 && G0 <= 9.0 && G1 >= 15.0;
    const bool root_stack = has_root && has_fifth && n >= 3 && pitch_class(m) == r && pitch_class(p0) == third &&
                            pitch_class(p1) == f;
    const bool close = G0 <= 2.0;
    bool deep_bass = false, act = close;
    // With root, third and fifth stacked down from the melody, a low voice 15 or more below is
    // reason enough to act, whatever the upper distance. Other chords also need the upper voice
    // within 3 to 9.
    if (root_stack) {
        deep_bass = G1 >= 15.0;
        act = act || G1 >= 15.0 || p0 <= p1 || wide_gap || third_clash || voice_fault;
    } else {
        act = act || p0 <= p1 || third_clash || wide_gap || voice_fault || close_over_far;
    }
    if (!act) return;
    std::vector<double> up_set, low_set;
    // Several conditions can hold at once; the first match sets the distances, while the cost
    // terms below still apply for each condition that holds.
    if (close) up_set = {3, 4, 5, 7}, low_set = {9, 12, 14, 17};
    else if (wide_gap) up_set = {3, 4, 5, 7, 8, 9}, low_set = {7, 8, 9, 12, 14};
    else if (voice_fault) up_set = {3, 4, 5, 7}, low_set = {7, 8, 9, 10, 12};
    else if (third_clash) up_set = {7, 8, 9}, low_set = {9, 12, 14, 17};
    else if (close_over_far) up_set = {4, 5, 7, 8, 9}, low_set = {7, 8, 9, 12};
    else up_set = {5, 7, 8, 9}, low_set = {12, 14, 17, 19};

    const std::vector<double> A = below_voice_candidate_pitches(in.registers, in.scale_pcs, 0, p0, m, P, up_set);
    const std::vector<double> B = below_voice_candidate_pitches(in.registers, in.scale_pcs, 1, p1, m, P, low_set);
    // S is the smallest gap allowed between the two voices, and K the cost of losing the third
    // from the upper one.
    const double S = voice_fault ? 3.0 : deep_bass ? 4.0 : 5.0, K = deep_bass ? 80.0 : 28.0;
    double best_a = p0, best_b = p1, best = kInf;
    for (double a : A) {
        const double g0 = m - a;
        if (g0 <= 2.0 || semitone_rem(rem12(g0))) continue;
        const double pa = pitch_class(a);
        for (double b : B) {
            const double g1 = m - b, pb = pitch_class(b);
            if (!(b < a && a - b >= S) || g1 <= 2.0 || semitone_rem(rem12(g1)) || semitone_rem(rem12(a - b))) continue;
            // The upper voice's distance from the melody weighs more than the lower's, 30 against
            // 12, and each semitone of movement adds 1.
            double c = 30.0 * interval_fit(g0, up_set) + 12.0 * interval_fit(g1, low_set) + std::fabs(a - p0) + std::fabs(b - p1);
            if (close) {
                // Charges only the excess distance: an upper voice 12 below the melody adds 18
                // times 3, or 54. A root in the lower voice then earns 18 instead of costing 12.
                c += 18.0 * std::max(0.0, g0 - 9.0) + 8.0 * std::max(0.0, g1 - 17.0);
                if (has_root) c += pb == r ? -18.0 : 12.0;
            }
            const bool holds_root = pa == r || pb == r, holds_fifth = pa == f || pb == f;
            if (voice_fault) {
                // Unlike the semitone clashes, an exact tritone under the melody is ruled out only
                // in this case.
                if (g0 == 6.0 || g1 == 6.0) continue;
                if (pa == third && n >= 3) c -= 18.0;
                if (has_root && pb == r && g1 >= 11.0) c += 120.0;
                if (has_root && has_fifth && holds_root && holds_fifth) c -= 46.0;
            }
            if (third_clash) {
                const bool third_in = (pa == third || pb == third) && n >= 3;
                // These amounts are meant to dominate the base cost: root plus fifth earns 420,
                // while keeping the third costs 960.
                if (has_root && has_fifth && holds_root) {
                    if (holds_fifth) c -= 420.0;
                    if (third_in) c += 960.0;
                } else if (third_in) {
                    c += 960.0;
                }
                // An upper voice 5 below the melody pays 2 times 120 plus 260, or 500, so the step
                // at 7 is steep.
                if (g0 < 7.0) c += (7.0 - g0) * 120.0 + 260.0;
                if (has_root && pa == r) c -= 80.0;
                else if (has_fifth && pa == f) c -= 28.0;
                if (has_fifth && pb == f) c -= 18.0;
            }
            if (close_over_far) {
                // The upper voice does best on the root, but taking over the pitch class of the
                // old lower voice is tested first and earns its own reward.
                if (pa == pitch_class(p1)) c -= 34.0;
                else if (has_root) c += pa == r ? -42.0 : 60.0;
                if (pa != third && n >= 3) c += K;
                c += 30.0 * std::max(0.0, g1 - 12.0);
            }
            // Both lists are ordered by their own cost, so on a near tie the pair met first stays.
            if (c + kTie < best) {
                best = c;
                best_a = a;
                best_b = b;
            }
        }
    }
    // Searches again with roots and fifths alone, because the scoring above can still settle for
    // another pair.
    if (third_clash && has_root && has_fifth) {
        const double a_star = std::isfinite(best) ? best_a : p0, b_star = std::isfinite(best) ? best_b : p1;
        std::vector<double> ups, lows;
        for (double ref : {m - 7, m - 8, m - 9, a_star}) place(ups, ref, {r, f});
        for (double ref : {m - 12, m - 14, m - 17, b_star}) place(lows, ref, {r, f});
        const IntegrityRegisters& reg = in.registers;
        const double floor0 = reg.floor(0, m), ceil0 = std::min(reg.under_melody_ceiling(0, m), m - 1.0);
        const double floor1 = reg.floor(1, m), ceil1 = std::min(reg.under_melody_ceiling(1, m), m - 1.0);
        // The leading 1 stands for a pair lacking the root or the fifth, so a pair with both beats
        // this starting key at its first entry.
        std::array<double, 5> best_key{1, 99, 99, 99, kInf};
        std::optional<std::pair<double, double>> found;
        for (double u : ups) {
            if (!(u < m && u >= floor0 && u <= ceil0) || !in_p(u) || !in_scale(in.scale_pcs, u)) continue;
            if (n >= 3 && pitch_class(u) == third) continue;
            for (double v : lows) {
                if (!(v < m && v < u && v >= floor1 && v <= ceil1) || !in_p(v) || !in_scale(in.scale_pcs, v)) continue;
                if (n >= 3 && pitch_class(v) == third) continue;
                const double du = m - u, dv = m - v, g = u - v;
                if (g < 5.0 || dv < 9.0 || du < 7.0) continue;
                if (du <= 8.0 && (semitone_rem(rem12(du)) || rem12(du) == 6.0)) continue;
                if (dv <= 12.0 && (semitone_rem(rem12(dv)) || rem12(dv) == 6.0)) continue;
                if (semitone_rem(rem12(g)) || (g <= 8.0 && rem12(g) == 6.0)) continue;
                const double pu = pitch_class(u), pv = pitch_class(v);
                const bool both = (pu == r || pv == r) && (pu == f || pv == f);
                // For a melody of 77 over pitch classes 0, 4 and 7, an upper 67 and a lower 60
                // hold fifth and root at distances 10 and 17 with a gap of 7, which gives 0, 1, 3,
                // 2 and then the movement.
                const std::array<double, 5> key{both ? 0.0 : 1.0, std::fabs(du - 9.0), std::fabs(dv - 14.0),
                                                std::fabs(g - 5.0), std::fabs(v - p1) + std::fabs(u - p0)};
                if (keys_smaller(key, best_key)) {
                    best_key = key;
                    found = std::pair<double, double>{u, v};
                }
            }
        }
        // A pair without both root and fifth is dropped, and the result of the first search
        // stands.
        if (found && best_key[0] == 0.0) {
            best_a = found->first;
            best_b = found->second;
        }
    }
    v0 = best_a;
    v1 = best_b;
}

// Moves a lone voice under the melody when its interval is harsh, too wide under a high melody, or
// off the chord.
void revoice_single_below(std::vector<Voice>& voices, const ClosingInput& in, const SlotChordTones& chord, double m,
                          std::size_t note) {
    double& p = voices[0].notes[note].pitch;
    const double G = m - p, r = rem12(G);
    const bool harsh = (m >= 95.0 && G > 9.0) || semitone_rem(r) || G <= 2.0 || (std::fabs(G) <= 8.0 && r == 6.0);
    if (!harsh && contains(chord.pitch_classes, pitch_class(p))) return;
    // A harsh interval narrows the choice to root and fifth when both are known; a voice that is
    // merely off the chord may take any chord tone.
    const std::vector<double> pcs = (chord.root && chord.fifth && harsh) ? std::vector<double>{*chord.root, *chord.fifth}
                                                                         : chord.pitch_classes;
    // A voice already within 8 may stay close, at 3 or 4, while one further away is drawn to 5 or
    // more.
    const std::vector<double> intervals = G <= 8.0 ? std::vector<double>{3, 4, 5, 7, 8, 9, 12} : std::vector<double>{5, 7, 8, 9, 12};
    for (double x : below_voice_candidate_pitches(in.registers, in.scale_pcs, 0, p, m, pcs, intervals)) {
        // The list runs from cheapest up, so the first pitch accepted is the choice. After a harsh
        // interval it must also lie within 9 of the melody; if none does, the note keeps its
        // pitch.
        if (!harsh || m - x <= 9.0) {
            p = x;
            return;
        }
    }
}

// Moves only the top voice of three; the two below stay fixed and limit where it can go.
void revoice_top_of_three(std::vector<Voice>& voices, const ClosingInput& in, const SlotChordTones& chord, double m,
                          const std::vector<std::optional<std::size_t>>& notes) {
    double& p0 = voices[0].notes[*notes[0]].pitch;
    const double p1 = voices[1].notes[*notes[1]].pitch, p2 = voices[2].notes[*notes[2]].pitch;
    // Acts when the top voice is more than an octave under the melody or has met or crossed the
    // middle one.
    if (!(m - p0 > 12.0 || p0 <= p1)) return;
    static const std::vector<double> kIntervals{5, 7, 8, 9, 12};
    double best = p0, best_cost = kInf;
    for (double x : below_voice_candidate_pitches(in.registers, in.scale_pcs, 0, p0, m, chord.pitch_classes, kIntervals)) {
        if (!(p1 < x && x < m) || semitone_rem(rem12(m - x)) || semitone_rem(rem12(x - p1)) || semitone_rem(rem12(x - p2)))
            continue;
        const double g1 = std::fabs(x - p1), g2 = std::fabs(x - p2);
        double cost = 30.0 * interval_fit(m - x, kIntervals) + std::fabs(x - p0);
        // Crowding the middle voice is strongly discouraged but not forbidden: a gap of 3 adds 80
        // plus 420, or 500, while a gap of 4 adds nothing.
        if (g1 < 4.0) cost += (4.0 - g1) * 80.0 + 420.0;
        if (g1 <= 8.0 && rem12(g1) == 6.0) cost += 220.0;
        if (g2 <= 8.0 && rem12(g2) == 6.0) cost += 160.0;
        if (cost + kTie < best_cost) {
            best_cost = cost;
            best = x;
        }
    }
    p0 = best;
}

}  // namespace

// The count chooses the routine, and voices must hold at least that many entries. Three voices are
// treated only under a melody of 95 or higher, and larger counts pass through unchanged.
void revoice_below_side_voices(std::vector<Voice>& voices, std::size_t count, const ClosingInput& in) {
    const std::size_t slots = in.chord_slots ? in.chord_slots->size() : 0;
    for (std::size_t i = 0; i < in.melody.size(); ++i) {
        const SlotWindow w = slot_window(in.melody[i]);
        const SlotChordTones chord = slot_chord_tones(in.context, in.chord_slots, slots, i);
        if (chord.pitch_classes.empty()) continue;
        const auto notes = sounding_note_indices(voices, 0, count, w, in.sounding);
        const double m = in.melody[i].pitch;
        if (count == 2) {
            // Every voice the routine reads must be sounding in this window, because the routines
            // use the note indices without checking them again.
            if (notes[0] && notes[1]) revoice_two_below(voices, in, chord, m, *notes[0], *notes[1]);
        } else if (count == 1) {
            if (notes[0]) revoice_single_below(voices, in, chord, m, *notes[0]);
        } else if (count == 3 && m >= 95.0) {
            if (notes[0] && notes[1] && notes[2]) revoice_top_of_three(voices, in, chord, m, notes);
        }
    }
}

}  // namespace cantor::engine::full_chords

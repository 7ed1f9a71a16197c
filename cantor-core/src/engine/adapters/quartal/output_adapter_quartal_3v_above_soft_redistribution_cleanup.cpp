/*
 * Treats each slot of a three-voice phrase on its own: a triple that fails the quick soundness
 * test gets one candidate list per voice, and the ordered combinations of the three lists are
 * priced against the triple it has now. Index 0 is the middle voice, 1 the top and 2 the bottom
 * throughout. The slot reader, the gate, the candidate filter and the ranking key are shared with
 * the transition pass. Since movement is measured from the slot's own pitches and not from its
 * neighbours, a change in one slot has no effect on the next.
 */
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A cheaper triple must win by more than kTie, so rounding noise cannot displace an earlier one;
// the final choice must then save at least kMinImprovement.
constexpr double kTie = 0.000001, kMinImprovement = 22.0;
// Bounds the search at 16 * 16 * 16 = 4096 triples per slot.
constexpr std::size_t kVoiceKeep = 16;
// Steps of 6, 11, 13 and 15 are left out; pitches at those distances can still enter through the
// targets and the chord tones.
constexpr std::array<double, 24> kOffsets{-16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,  7,  8,  9,  10, 12, 14, 16};

// Expects a distance of 0 or more, because fmod keeps the sign of its operand; callers pass an
// absolute value or the gap of an ordered pair.
bool close_clash(double d) {
    const double r = std::fmod(d, 12.0);
    return (d <= 8.0 && harsh_class(r)) || (d <= 6.0 && tense_class(r));
}



bool in_scale(const QuartalRedistributionWindow& w, double x) {
    return !w.scale || contains_value(*w.scale, pitch_class(x));
}

// A triple that already sounds as a quartal voicing is left alone.
bool sound_as_is(const QuartalRedistributionWindow& w, const QuartalTriple& t, double m, bool high,
                 const std::vector<double>& chord) {
    const double q = t[0], r = t[1], s = t[2];
    if (!(q < r && s < q && q <= w.upper_ceiling && r <= w.upper_ceiling)) return false;
    // Near the ceiling there may be no room above the melody, so high waives the rule that both
    // upper voices stay over it.
    if (!(high || (m < q && m < r))) return false;
    if (close_clash(r - q)) return false;
    const double d = std::abs(s - m), k = std::fmod(d, 12.0);
    // Classes 1 and 11 against the melody fail in every octave, the others only when close: a
    // bottom voice 13 below has k = 1 and fails, one 18 below has k = 6 but passes because 18 is
    // beyond 8.
    if (k == 1.0 || k == 11.0 || (d <= 8.0 && k == 6.0) || (d <= 6.0 && (k == 2.0 || k == 10.0))) return false;
    if (!in_scale(w, q) || !in_scale(w, r) || !in_scale(w, s)) return false;
    std::vector<double> heard;
    for (double p : t)
        if (contains_value(chord, pitch_class(p))) append_unique(heard, pitch_class(p));
    // Counts distinct chord classes, so two voices an octave apart count once.
    return heard.size() >= 2;
}

}  // namespace

// Collects pitches for one voice, filters them by range, side and scale, and returns at most 16 in
// ascending key. The targets serve twice, as melody distances to add and as the distances the key
// rewards, while the seeds are the anchors around which chord tones are placed.
std::vector<double> quartal_redistribution_voice_candidates(const QuartalRedistributionWindow& w, std::size_t v,
                                                            double x, double m, const QuartalTransitionChord& chord,
                                                            bool high) {
    const bool bottom = v == 2;
    std::vector<double> targets, seeds;
    if (bottom) {
        targets = {5, 7, 9, 12, 14};
        seeds = {x, m - 5, m - 7, m - 9, m - 12, m - 14, m - 17};
    } else if (high) {
        targets = {4, 5, 7, 9, 12};
        seeds = {x, m + 4, m + 5, m + 7, m + 9, m - 4, m - 5, m - 7, m - 9, m - 12};
    } else if (v == 0) {
        targets = {3, 4, 5, 7};
        seeds = {x, m + 3, m + 4, m + 5, m + 7, m + 9};
    } else {
        targets = {7, 9, 12};
        seeds = {x, m + 7, m + 9, m + 12};
    }
    // A low melody replaces the bottom floor with a lower fixed one, to leave the bottom voice
    // some room under it.
    const double lo = bottom ? quartal_3v_above_bottom_floor(m, w.bottom_floor) : w.other_floor;
    const double hi = bottom ? w.below_ceiling : w.upper_ceiling;
    std::vector<double> list{x};
    for (double o : kOffsets) append_unique(list, x + o);
    append_three_voice_targets(list, bottom, high, m, x, w.upper_ceiling, targets, seeds, chord, -2.0);
    three_voice_candidate_filter(list, lo, hi, m, bottom, !bottom && high, w.scale ? &*w.scale : nullptr);
    // The list must not be empty, or the search would have no triple at all. The clamped pitch may
    // still sit on the wrong side of the melody, which the voicing cost answers with infinity.
    if (list.empty()) return {std::max(lo, std::min(x, hi))};
    // Holds pointers to the chord tones and to the local targets, so it must not outlive this
    // call.
    const SoftRedistributionKeyInputs in{m, &chord.tones, bottom, chord.root, chord.fifth, !bottom && high, &targets, x};
    stable_sort_by_key(list, [&](double c) { return soft_redistribution_candidate_cost(c, in); },
                       "redistribution candidate keys are numbers");
    if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
    return list;
}

// Hard rules come first and give infinity; what passes them is a sum of penalties and a few
// rebates. The same function prices the current triple and its rivals, so the constant parts
// cancel out when the two are compared.
double quartal_redistribution_voicing_cost(const QuartalRedistributionWindow& w, const QuartalTriple& t,
                                           const QuartalTriple& ref, double m, const QuartalTransitionChord& chord,
                                           bool high, double time) {
    const double a = t[0], b = t[1], wv = t[2], s = b - a, dw = m - wv;
    const double u = w.upper_ceiling;
    if (!(wv < m && a < b && wv < a && a != m && b != m && a <= u && b <= u)) return kInf;
    const std::vector<double>& tones = chord.tones;
    const double pa = pitch_class(a), pb = pitch_class(b), pw = pitch_class(wv);
    if (!high && !(a > m && b > m)) return kInf;
    // With high set the top voice may drop below the melody only once the melody has reached the
    // ceiling, and in return both upper voices must be chord tones.
    if (high && (!(b > m || m >= u) || !contains_value(tones, pa) || !contains_value(tones, pb))) return kInf;
    if (close_clash(s) || close_clash(std::abs(a - m)) || close_clash(std::abs(b - m))) return kInf;
    const double rw = std::fmod(dw, 12.0);
    if (rw == 1.0 || rw == 11.0) return kInf;

    double cost = 0.0;
    // Three voices cover at most three tones, so with four distinct tones at least one charge of
    // 120 falls on every triple alike.
    for (double tone : tones)
        if (pitch_class(tone) != pa && pitch_class(tone) != pb && pitch_class(tone) != pw) cost += 120.0;
    std::vector<double> heard;
    for (double pc : {pa, pb, pw})
        if (contains_value(tones, pc)) append_unique(heard, pc);
    if (heard.size() < 2) cost += 140.0;
    for (std::size_t v = 0; v < 3; ++v) {
        const double p = t[v], pc = pitch_class(p);
        cost += std::abs(p - ref[v]) * (v == 2 ? 0.9 : 1.15);
        if (!in_scale(w, p)) cost += 1400.0;
        if (!contains_value(tones, pc)) cost += v == 2 ? 70.0 : 110.0;
    }
    for (std::size_t v = 0; v < 2; ++v) {
        const double p = t[v];
        if (p > m) {
            const double d = p - m;
            cost += 12.0 * (v == 0 ? nearest_distance(d, {3, 4, 5, 7}) : nearest_distance(d, {7, 9, 12}));
            // A distance of 3 is among the middle voice's targets and still pays 220, while 4 and
            // 5 earn 28, which steers the voice to the wider gaps.
            if (v == 0 && d <= 3.0) cost += 220.0;
            if (v == 0 && (d == 4.0 || d == 5.0)) cost -= 28.0;
            if (d < 3.0) cost += 900.0;
            // Pulls the upper voices down from the top of the range: 78 pays nothing, 79 pays 30
            // and 81 pays 58.
            if (p >= 79.0) cost += 14.0 * (p - 79.0) + 30.0;
        } else {
            // Reached only with high set, since the side rule above has already rejected other
            // triples with an upper voice under the melody.
            const double d = m - p;
            cost += 80.0 + (v == 0 ? 11.0 : 13.0) * nearest_distance(d, {4, 5, 7, 9, 12});
            if (d < 4.0) cost += 360.0;
        }
    }
    cost += 9.0 * nearest_distance(dw, {5, 7, 9, 12, 14});
    if (dw == 12.0) cost += 90.0;
    if (dw == 17.0 || dw == 19.0) cost -= 18.0;
    if (dw < 4.0) cost += 1200.0;
    if (dw <= 8.0 && rw == 6.0) cost += 1450.0;
    if (dw <= 6.0 && (rw == 2.0 || rw == 10.0)) cost += 260.0;
    // Time 6 gives beat 2 and the larger rebate of 30, time 5 gives beat 1 and 18. The comparison
    // is exact, so a note slightly off the beat gets the smaller one.
    const double beat = std::fmod(time, 4.0);
    if (chord.root && pw == *chord.root) cost -= (beat == 0.0 || beat == 2.0) ? 30.0 : 18.0;
    else if (chord.fifth && pw == *chord.fifth) cost -= 10.0;
    cost += 36.0 * nearest_distance(s, {4, 5, 7, 9});
    if (s <= 3.0) cost += 980.0;
    // The gap between middle and bottom voice is priced only when the middle voice is at 65 or
    // lower.
    if (a <= 65.0) {
        const double aw = a - wv, r = std::fmod(aw, 12.0);
        if (aw <= 4.0) cost += 220.0;
        if (aw <= 8.0 && harsh_class(r)) cost += 220.0;
        if (aw <= 6.0 && tense_class(r)) cost += 120.0;
    }
    const double bw = b - wv;
    if (bw <= 8.0 && harsh_class(std::fmod(bw, 12.0))) cost += 180.0;
    return cost;
}

void output_adapter_quartal_3v_above_soft_redistribution_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                                 const AdapterContext& context) {
    if (!quartal_3v_above_cleanup_applies(count, context) || voices.size() < 3) return;
    QuartalRedistributionWindow w;
    const auto& params = context.params_as<Quartal3vAboveSoftRedistributionParams>();
    w.upper_ceiling = params.upper_ceiling;
    w.other_floor = params.other_floor;
    w.bottom_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    w.below_ceiling = context.bounds ? ceiling_if_below(*context.bounds, true) : 84.0;
    if (context.scale && !context.scale->empty()) w.scale = pitch_classes(*context.scale);
    // Slots are copied out before the loop, so pitches written below do not change what later
    // slots read.
    const std::vector<QuartalThreeAboveSlot> slots = quartal_3v_above_slots(voices, context);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const double t = slots[i].time, m = slots[i].melody;
        const QuartalTransitionChord& chord = slots[i].chord;
        if (chord.tones.empty()) continue;
        const QuartalTriple& current = slots[i].current;
        // With the default ceiling of 84 this holds from melody pitch 80 upwards.
        const bool high = m >= w.upper_ceiling - 4.0;
        if (sound_as_is(w, current, m, high, chord.tones)) continue;
        std::array<std::vector<double>, 3> lists;
        for (std::size_t v = 0; v < 3; ++v)
            lists[v] = quartal_redistribution_voice_candidates(w, v, current[v], m, chord, high);
        // Infinite when the current triple breaks a hard rule; any finite rival then clears the
        // required saving. If no rival is finite either, best stays equal to current and nothing
        // is written.
        const double own = quartal_redistribution_voicing_cost(w, current, current, m, chord, high, t);
        QuartalTriple best = current;
        double best_cost = own;
        for (double a : lists[0])
            for (double b : lists[1]) {
                // Skips combinations the cost would reject anyway, before the inner loop is
                // entered.
                if (!(a < b)) continue;
                for (double c : lists[2]) {
                    if (!(c < m && c < a)) continue;
                    const double cost = quartal_redistribution_voicing_cost(w, {a, b, c}, current, m, chord, high, t);
                    if (best_cost > cost + kTie) best = {a, b, c}, best_cost = cost;
                }
            }
        // The saving must reach the threshold: from 100 to 80 saves 20 and leaves the slot alone,
        // from 100 to 78 saves 22 and moves it.
        if (best != current && own - best_cost >= kMinImprovement)
            for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = best[v];
    }
}

}  // namespace cantor::engine

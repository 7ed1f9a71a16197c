/*
 * Builds and ranks pitches for two voices above a melody, scores pairs of them, and prices the
 * step from one slot's pair to another's. Candidates are gathered per voice, filtered, sorted by
 * cost and then capped, while scored pairs sit in parallel lists that the ranking reads by index.
 * Sequence choices are doubles with NaN for the fallback pair, and slot and transition scores both
 * resolve them through chosen_pair. Infinity marks a rejected single-voice move or a distance to
 * an empty set of targets.
 */
#include "engine/adapters/basic_triads/above_cleanup_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::two_above {

namespace {

// Scores closer than this count as equal in pair_choice_order, so rounding noise does not outweigh
// the distance moved.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Moves from the current pitch; 6 and 11 are left out in both directions, though such pitches can
// still enter through the other sources.
constexpr double kOffsets[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                               1,   2,   3,   4,   5,   7,   8,   9,   10,  12,  14,  17,  19, 24};
constexpr double kOtherSteps[] = {4, 5, 7, 8, 9, 12};
constexpr std::size_t kMaxCandidates = 24;

bool contains(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Covers five octaves centred on the anchor's own: anchor 64 with class 7 gives 43, 55, 67, 79 and
// 91.
void place_octaves(std::vector<double>& list, double anchor, double pc) {
    const double o = std::floor(anchor / 12.0);
    for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(list, (o + k) * 12.0 + pc);
}

double harsh(double a, double b) { return harsh_interval(std::fabs(a - b)) ? 1.0 : 0.0; }

// The limit of 8 applies before the remainder matters, so a gap of 2 counts but 14 does not.
double mild(double a, double b) {
    const double d = std::fabs(a - b), c = std::fmod(d, 12.0);
    return d <= 8.0 && (c == 2.0 || c == 10.0) ? 1.0 : 0.0;
}

// The tables are static, so the returned reference stays valid after the call. Widened mode uses
// one table for both voices.
const std::vector<double>& melody_intervals(int voice, bool widened) {
    static const std::vector<double> kWide{4, 5, 7, 9, 12}, kLower{3, 4, 5, 7, 8, 9}, kUpper{7, 9, 12, 15};
    if (widened) return kWide;
    return voice == 0 ? kLower : kUpper;
}

}  // namespace

double pair_score(const PairSlot& slot, PitchPair candidate, bool widened) {
    PairScoreContext context{slot.env.pitch_floor, slot.env.pitch_ceiling, slot.env.raised_ceiling,
                             slot.env.scale_pitch_classes};
    return score_basic_triads_pair(context, candidate, slot.current, slot.previous, slot.melody,
                                   slot.chord.pitch_classes, widened, slot.chord.root, slot.chord.fifth);
}

// Lower is better, and the total may be negative. For voice 0 with melody 60, current 65, other 72
// and a chord of classes 0, 4, 7 (root 0, fifth 7), not widened, x = 67 costs 0 + 2 + 0 - 6 = -4,
// while x = 64 costs 12 + 1 = 13.
double above_candidate_cost(double x, double melody, double current, double other,
                            const std::vector<double>& intervals, int voice, bool widened,
                            const SlotChordSummary& chord) {
    const double d = voice == 0 ? 5.0 : 7.0;
    const double voice_term = 4.0 * std::fabs(std::fabs(x - other) - d);
    const double move = std::fabs(x - current);
    double gap = kInf;
    for (double i : intervals) gap = std::min(gap, std::fabs(std::fabs(x - melody) - i));
    const double interval_term = 10.0 * gap;
    const double pc = pitch_class(x);
    const double non_chord = contains(chord.pitch_classes, pc) ? 0.0 : 36.0;
    double root_term = 0.0;
    if (voice == 0 && chord.root) {
        if (pc == *chord.root) root_term = -14.0;
        else if (chord.fifth && pc == *chord.fifth) root_term = -6.0;
    }
    const double crossing = widened && x < melody ? 24.0 : 0.0;
    // The parentheses fix the order of the floating-point additions; regrouping can change the
    // last bits and with them the order of near-equal candidates.
    return voice_term + (move + (interval_term + (non_chord + root_term + crossing)));
}

std::vector<double> above_voice_candidates(int voice, double current, double other, double melody,
                                           const SlotChordSummary& chord, bool widened,
                                           const AboveCleanupEnvironment& env) {
    const std::vector<double>& intervals = melody_intervals(voice, widened);
    std::vector<double> list{current};
    for (double o : kOffsets) push_unique_value(list, current + o);
    for (double i : intervals) {
        push_unique_value(list, melody + i);
        if (widened) push_unique_value(list, melody - i);
    }
    for (double s : kOtherSteps) push_unique_value(list, voice == 0 ? other - s : other + s);

    std::vector<double> anchors{current, other};
    for (double i : intervals) anchors.push_back(melody + i);
    if (widened) {
        for (double i : intervals) anchors.push_back(melody - i);
    }
    for (double a : anchors) {
        for (double c : chord.pitch_classes) place_octaves(list, a, pitch_class(c));
    }
    // Only the lower voice gets these extra root and fifth placements, which suit the root and
    // fifth bonuses in its cost. An absent root or fifth is skipped.
    if (voice == 0) {
        for (const std::optional<double>& t : {chord.root, chord.fifth}) {
            if (!t) continue;
            for (double a : {current, melody + 3.0, melody + 4.0, melody + 5.0, melody + 7.0, melody + 9.0})
                place_octaves(list, a, pitch_class(*t));
        }
    }

    const double top = voice == 1 && widened ? env.raised_ceiling : env.pitch_ceiling;
    std::vector<double> out = std::move(list);
    bounded_candidates(out, env.pitch_floor, top, melody, widened, env.scale_pitch_classes);
    // Sorting has to come before the cap below, which simply cuts the tail and would otherwise
    // drop cheap candidates.
    stable_order_by_cost(out, [&](double x) {
        return above_candidate_cost(x, melody, current, other, intervals, voice, widened, chord);
    });
    // Under a low melody the reach filter works on a copy, so the full list survives when nothing
    // is near enough. It runs before the cap, letting near candidates ranked beyond 24 still be
    // kept.
    if (!widened && melody <= 60.0) {
        std::vector<double> near = out;
        candidates_within_reach(near, melody, voice == 0 ? 12.0 : 17.0);
        if (!near.empty()) out = std::move(near);
    }
    if (out.size() > kMaxCandidates) out.resize(kMaxCandidates);
    // This fallback has not passed the filters, so callers cannot assume that every returned pitch
    // is within bounds or in the scale.
    if (out.empty()) out.push_back(current);
    return out;
}

// Both lists grow together, so index k means the same pair in each; pair_choice_order depends on
// that.
void push_scored_pair(PitchPair p, const AboveCleanupEnvironment& env, PitchPair current, double melody,
                      const SlotChordSummary& chord, std::vector<PitchPair>& pairs, std::vector<double>& scores) {
    if (std::find(pairs.begin(), pairs.end(), p) != pairs.end()) return;
    const double score = pair_score(PairSlot{env, chord, melody, current, std::nullopt}, p, false);
    if (!std::isfinite(score)) return;
    pairs.push_back(p);
    scores.push_back(score);
}

// The tolerance makes ties non-transitive: of scores 0, 0.0000008 and 0.0000016, neighbours tie
// but the ends do not. stable_order_by accepts such a test, whereas std::sort requires a strict
// weak order.
bool pair_choice_order(std::size_t i, std::size_t j, const std::vector<double>& scores,
                       const std::vector<PitchPair>& pairs, PitchPair current) {
    const double d = scores[i] - scores[j];
    if (std::fabs(d) > kTie) return d < 0.0;
    auto dist = [&](std::size_t k) {
        return std::fabs(pairs[k].first - current.first) + std::fabs(pairs[k].second - current.second);
    };
    return dist(i) < dist(j);
}

// A limit above the ranking's length is harmless, but each ranked index must be valid for pairs,
// as it is not checked.
std::vector<PitchPair> take_ranked_pairs(const std::vector<std::size_t>& ranked, std::size_t limit,
                                         const std::vector<PitchPair>& pairs) {
    std::vector<PitchPair> out;
    const std::size_t n = std::min(limit, ranked.size());
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) out.push_back(pairs[ranked[k]]);
    return out;
}

std::vector<double> unset_choice_per_slot(const std::vector<SlotPairOptions>& records) {
    return std::vector<double>(records.size(), std::numeric_limits<double>::quiet_NaN());
}

// Fractions are cut off, so 2.9 selects pair 2. An empty list can only be used with NaN, since
// index 0 already fails the check.
PitchPair chosen_pair(const SlotPairOptions& record, double choice) {
    if (std::isnan(choice)) return record.fallback;
    // Capping first keeps the conversion of a huge or infinite choice defined; the index then
    // fails the range check.
    const std::size_t k = choice <= 0.0 ? 0 : static_cast<std::size_t>(std::min(choice, 1.0e18));
    check_invariant(k < record.pairs.size(), "a chosen pair lies inside its slot's list");
    return record.pairs[k];
}

// No previous pair is passed, so this covers the slot alone; movement between slots is priced by
// slot_pair_transition_cost.
double slot_pair_score(const std::vector<SlotPairOptions>& records, const AboveCleanupEnvironment& env, double choice,
                       std::size_t slot) {
    const SlotPairOptions& r = records[slot];
    return pair_score(PairSlot{env, r.chord, r.melody, r.current, std::nullopt}, chosen_pair(r, choice), false);
}

// Moving from (64, 72) to (72, 76) with melodies above 60 costs 0.45 * 4 + 0.55 * 8 = 6.2, plus 70
// for the lower leap of 8, giving 76.2. The penalty jumps at an octave: a leap of 11 adds 280, one
// of 12 adds 1000.
double slot_pair_transition_cost(const std::vector<SlotPairOptions>& records, double a, double b, std::size_t i,
                                 std::size_t j) {
    const SlotPairOptions& P = records[i];
    const SlotPairOptions& Q = records[j];
    const auto [pl, pu] = chosen_pair(P, a);
    const auto [ql, qu] = chosen_pair(Q, b);
    const double dl = std::fabs(ql - pl), du = std::fabs(qu - pu);
    double cost = 0.45 * du + 0.55 * dl;
    if (dl >= 12.0) cost += (dl - 11.0) * 120.0 + 880.0;
    else if (dl >= 8.0) cost += (dl - 7.0) * 70.0;
    if (du >= 12.0) cost += (du - 11.0) * 130.0 + 940.0;
    else if (du >= 8.0) cost += (du - 7.0) * 72.0;
    // Measures how much the gap between the voices changes, so two voices leaping in parallel pay
    // nothing here.
    const double s = std::fabs((qu - ql) - (pu - pl));
    if (s >= 7.0) cost += (s - 6.0) * 20.0 + 110.0;
    const double mq = Q.melody;
    // Height limits apply only when the destination melody is low. A lower voice 14 above it adds
    // 2 * 55 + 300 = 410.
    if (mq <= 60.0) {
        const double hl = ql - mq, hu = qu - mq;
        if (hl > 12.0) cost += (hl - 12.0) * 55.0 + 300.0;
        if (hu > 17.0) cost += (hu - 17.0) * 62.0 + 360.0;
        const double mp = P.melody;
        // With two low melodies at most 3 apart, staying too high in both slots costs extra, and
        // so does a sudden change of height over the melody.
        if (mp <= 60.0 && std::fabs(mq - mp) <= 3.0) {
            const double gl = pl - mp, gu = pu - mp;
            if (gl > 12.0 && hl > 12.0) cost += (std::max(gl, hl) - 12.0) * 24.0 + 260.0;
            if (gu > 17.0 && hu > 17.0) cost += (std::max(gu, hu) - 17.0) * 26.0 + 320.0;
            if (std::fabs(hl - gl) >= 8.0) cost += (std::fabs(hl - gl) - 7.0) * 20.0 + 180.0;
            if (std::fabs(hu - gu) >= 8.0) cost += (std::fabs(hu - gu) - 7.0) * 22.0 + 220.0;
        }
    }
    return cost;
}

StackMetrics pair_stack_metrics(double lower, double upper, double melody) {
    StackMetrics s;
    s.voices_harsh = harsh(lower, upper);
    s.harsh_with_melody = harsh(upper, melody) + harsh(lower, melody);
    s.harsh_total = s.voices_harsh + s.harsh_with_melody;
    s.voices_mild = mild(lower, upper);
    s.mild_total = s.voices_mild + mild(upper, melody) + mild(lower, melody);
    // A voice in unison with the melody counts here but not in upper_below_melody, which is
    // strict.
    s.voices_at_or_below_melody = (lower <= melody ? 1.0 : 0.0) + (upper <= melody ? 1.0 : 0.0);
    s.upper_at_or_below_melody = upper <= melody ? 1.0 : 0.0;
    s.upper_below_melody = upper < melody ? 1.0 : 0.0;
    return s;
}

double single_voice_move_cost(const MoveEnvironment& env, double x) {
    // Written as a negated conjunction so that NaN in any operand also rejects the move.
    if (!(env.lower < x && env.melody < x && x <= env.ceiling)) return kInf;
    // A null pointer and an empty optional both lift the scale rule.
    if (env.scale_pitch_classes && *env.scale_pitch_classes && !contains(**env.scale_pitch_classes, pitch_class(x)))
        return kInf;
    const double dm = std::fabs(x - env.melody), dl = std::fabs(x - env.lower);
    if (harsh_interval(dm) || harsh_interval(dl)) return kInf;
    // Leaps under 12 pass whatever the limit. With a limit of 14, a leap of 14 is allowed and 15
    // is refused; without a limit nothing is refused here.
    if (env.previous && env.previous_limit) {
        const double leap = std::fabs(x - *env.previous);
        if (leap >= 12.0 && leap > *env.previous_limit) return kInf;
    }
    if (env.next && env.next_limit) {
        const double leap = std::fabs(*env.next - x);
        if (leap >= 12.0 && leap > *env.next_limit) return kInf;
    }
    // With melody 60 and current 68, x = 70 pays 12 for lying 1 away from the interval 9, plus 20
    // for moving 2.
    double cost = 12.0 * min_distance_to_values(dm, {7.0, 9.0, 12.0, 15.0}) + 10.0 * std::fabs(x - env.current);
    if (rough_interval(dm)) cost += 180.0;
    if (rough_interval(dl)) cost += 110.0;
    if (env.previous) cost += 1.1 * std::fabs(x - *env.previous);
    if (env.next) cost += 0.9 * std::fabs(*env.next - x);
    // Unlike a missing scale, a missing chord list does not lift the rule: every pitch then pays
    // the 26.
    if (!env.chord_pitch_classes || !contains(*env.chord_pitch_classes, pitch_class(x))) cost += 26.0;
    return cost;
}

// The disabled test must stay first: chord_pitch_classes is dereferenced after it and may be null
// only when disabled.
bool is_harsh_with_melody(const HarshnessEnvironment& env, double pc) {
    if (env.disabled) return false;
    return is_harsh_pitch_class_pair(env.melody, pc, *env.chord_pitch_classes, env.flag, env.reference);
}

// An absent scale admits every class, but a present, empty one rejects everything. Input order and
// duplicates are kept.
std::vector<double> keep_scale_candidates_in_range(const std::vector<double>& list, double low, double high,
                                                   const std::optional<std::vector<double>>& scale) {
    std::vector<double> out;
    for (double x : list) {
        if (x > low && x <= high && (!scale || contains(*scale, pitch_class(x)))) out.push_back(x);
    }
    return out;
}

namespace {

// ((distance + interval) + previous) + next, in exactly this grouping: another one can differ in
// the last place and reorder candidates whose costs are equal in exact arithmetic.
double bounded_cost(const BoundedOrder& env, double p, double weight, std::initializer_list<double> targets) {
    // The offset from the anchor is signed, so pitches below it are not mirrored: at anchor 60, p
    // = 55 is 12 away from target 7, not 2.
    double cost = 10.0 * std::fabs(p - env.reference) + weight * min_distance_to_values(p - env.anchor, targets);
    if (env.low) cost += 0.8 * std::fabs(p - *env.low);
    if (env.high) cost += 0.6 * std::fabs(*env.high - p);
    return cost;
}

}  // namespace

// Also `order_upper_candidates_fifth_sixth`.
void sort_candidates_by_bounded_distance(std::vector<double>& list, const BoundedOrder& env) {
    stable_order_by_cost(list, [&](double p) { return bounded_cost(env, p, 18.0, {7.0, 8.0, 9.0}); });
}

// Also `order_upper_candidates_fifth_sixth_octave`.
void sort_candidates_by_bounded_interval(std::vector<double>& list, const BoundedOrder& env) {
    // Here a pitch 12 above the anchor pays no interval cost; in
    // sort_candidates_by_bounded_distance it pays 18 * 3 = 54.
    stable_order_by_cost(list, [&](double p) { return bounded_cost(env, p, 22.0, {7.0, 8.0, 9.0, 12.0}); });
}

// With r = 60 the target is 64; 63 and 65 cost the same and keep their input order.
void sort_candidates_near_third_above(std::vector<double>& list, double r) {
    stable_order_by_cost(list, [r](double p) { return std::fabs(p - (r + 4.0)); });
}

void sort_candidates_near_fifth_above(std::vector<double>& list, double r) {
    stable_order_by_cost(list, [r](double p) { return std::fabs(p - (r + 7.0)); });
}

// Results ascend and are not range-checked: pitch 64 near reference 70 gives 40, 52, 64, 76 and
// 88.
std::vector<double> octave_placements(double pitch, double reference) {
    const double o = std::floor(reference / 12.0), t = pitch_class(pitch);
    return {(o - 2.0) * 12.0 + t, (o - 1.0) * 12.0 + t, o * 12.0 + t, (o + 1.0) * 12.0 + t, (o + 2.0) * 12.0 + t};
}

// Returns infinity for an empty list, and also for a NaN x, because std::min keeps best when the
// comparison is false.
double min_distance_to_values(double x, std::initializer_list<double> values) {
    double best = kInf;
    for (double v : values) best = std::min(best, std::fabs(x - v));
    return best;
}

// Repeats in a count each time, so {0, 0, 7} against {0} gives 2, and swapping the arguments can
// change the result.
double count_members(const std::vector<double>& a, const std::vector<double>& b) {
    double n = 0.0;
    for (double x : a) {
        if (contains(b, x)) n += 1.0;
    }
    return n;
}

// Exclusion applies only to second; the pitches of first are copied whole, even those equal to
// excluded. A null first counts as empty.
std::vector<double> collect_pitches_except(const std::vector<double>* first, const std::vector<double>& second,
                                           double excluded) {
    std::vector<double> out;
    if (first) out = *first;
    for (double x : second) {
        if (x != excluded) out.push_back(x);
    }
    return out;
}

}  // namespace cantor::engine::two_above

/*
 * Re-pitches two voices over a melody in two stages, changing note pitches and leaving their
 * timing alone. The first stage scores candidate pitches per voice and slot, combines them into
 * pairs and takes the least-cost path through the slots, if it beats the present line by a margin.
 * The second reads the pitches the first left behind and tries to set each slot to an exact stack
 * of 3 to 5 and 8 or 9 semitones over the melody. Its result is kept whole or dropped whole. Costs
 * are plain sums in which lower is better, so the weights only mean something relative to each
 * other.
 */
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_above.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/adapters/sixths/sixths_pair_path.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Slack for comparing summed floating-point costs and heights, so that rounding noise does not
// count as an improvement.
constexpr double kTie = 0.000001;

// These four lists are semitones over the melody. A primary interval is free or nearly so, a
// secondary one is tolerated at a price, and anything else costs 1800 or more in
// above_pitch_terms.
const List kLowerPrimary = {3, 4, 5};
const List kUpperPrimary = {8, 9, 20, 21};
const List kLowerSecondary = {7, 8, 9, 12, 15, 16};
const List kUpperSecondary = {7, 12, 15, 16, 24};
// Semitones between the two voices, not over the melody.
const List kGoodGaps = {3, 4, 5, 6, 15, 16, 17, 18};
const List kFairGaps = {7, 8, 9, 12, 13, 14};

// Without a scale every pitch passes, whereas an empty scale list would refuse all of them; the
// constructor therefore sets the scale only when it is not empty.
bool in_scale(const SixthsAboveBounds& b, double p) { return !b.scale || contains_value(*b.scale, pitch_class(p)); }
// False for every pitch when the chord is empty, so a caller that should not punish an unknown
// chord has to test for that first.
bool chord_tone(const List& chord, double p) { return contains_value(chord, pitch_class(p)); }

// Steps up at 9, 12, 19 and 24 semitones, and grows within each band. For the lower voice a move
// of 8 adds 0, 9 adds 80, 12 adds 240 and 24 adds 888; from 12 on the upper voice pays more.
double leap_penalty(double d, bool upper) {
    if (d >= 24.0) return (upper ? 920.0 : 840.0) + 48.0 * (d - 23.0);
    if (d >= 19.0) return (upper ? 520.0 : 460.0) + 28.0 * (d - 18.0);
    if (d >= 12.0) return (upper ? 240.0 : 220.0) + 20.0 * (d - 11.0);
    if (d >= 9.0) return 70.0 + 10.0 * (d - 8.0);
    return 0.0;
}

}  // namespace

// Gathers pitches from melody intervals, from steps around the current and previous pitch and from
// chord tones, then ranks the pool with one key and keeps the best 22.
std::vector<double> above_voice_candidates(const SixthsAboveBounds& b, int voice, double current, double melody,
                                           const List& chord, std::optional<double> previous,
                                           std::optional<double> target) {
    const bool upper = voice == 1;
    const double m = melody;
    const double hard = upper ? b.upper_ceiling : b.lower_ceiling;
    const List& primary = upper ? kUpperPrimary : kLowerPrimary;
    const List& secondary = upper ? kUpperSecondary : kLowerSecondary;
    // Every pitch but the fallback ones passes through this test, so the pool stays strictly over
    // the melody, in scale and between the floor and the hard ceiling. The soft ceiling only adds
    // cost, in the key below.
    const auto admissible = [&](double p) { return b.above_floor <= p && p > m && p <= hard && in_scale(b, p); };
    List primary_list;
    for (double i : primary) {
        if (admissible(m + i)) primary_list.push_back(m + i);
    }
    // Secondary intervals are let in when the primary ones cannot serve: a target is set, no
    // primary fits, the voice sits at or under the melody, or the register is high. With a soft
    // ceiling of 96 the upper voice qualifies from a melody of 86 or a current pitch of 96. The
    // flag also sets the price of non-primary pitches in the key, 80 against 420, since such
    // pitches can still enter through the steps and chord tones below.
    const bool secondary_admitted =
        target.has_value() || primary_list.empty() || m >= current ||
        (upper ? (m >= b.soft_ceiling - 10.0 || current >= b.soft_ceiling)
               : (m >= b.soft_ceiling - 7.0 || current >= b.soft_ceiling - 2.0));
    DistinctValues pool;
    pool.reserve(128);
    const auto add = [&](double p) {
        if (admissible(p)) pool.add(p);
    };
    for (double p : primary_list) add(p);
    if (secondary_admitted) {
        for (double i : secondary) add(m + i);
    }
    // Zero is not among the steps, so the current pitch gets in only by another route, such as a
    // chord tone or a melody interval. path_search makes up for this by adding the current pair
    // itself.
    static const double kOffsets[] = {-24, -21, -19, -16, -15, -13, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                      1,   2,   3,   4,   5,   7,   8,   9,   12, 13, 15, 16, 19, 21, 24};
    for (double o : kOffsets) add(current + o);
    if (previous) {
        for (double o : kOffsets) add(*previous + o);
    }
    List references = {current};
    if (previous) references.push_back(*previous);
    for (double i : primary) references.push_back(m + i);
    for (double i : secondary) references.push_back(m + i);
    // Places each chord tone in the octave of every reference pitch and in the two octaves on
    // either side; the pool drops the repeats this produces.
    for (double r : references) {
        const double w = std::floor(r / 12.0);
        for (double c : chord) {
            for (double k = -2.0; k <= 2.0; k += 1.0) add(12.0 * (w + k) + pitch_class(c));
        }
    }
    // Keeps the result from being empty. The first scale pitch over the melody is taken even under
    // the floor, and failing that the hard ceiling, which may lie at or under the melody;
    // above_pair_cost then makes such a pair infinite.
    if (pool.values().empty()) {
        for (double p = m + 1.0; p <= hard; p += 1.0) {
            if (in_scale(b, p)) return {p};
        }
        return {hard};
    }
    // Lower ranks first. For the upper voice with melody 60, current pitch 68 and no previous
    // pitch or target, 68 scores 0 and 69 scores 1, each plus 16 if a known chord lacks it.
    const auto key = [&](double p) {
        const double d = p - m;
        double k = std::fabs(p - current);
        if (previous) k += 0.35 * std::fabs(p - *previous);
        if (p > b.soft_ceiling) k += upper ? 10.0 * (p - b.soft_ceiling) + 18.0 : 8.0 * (p - b.soft_ceiling) + 10.0;
        if (!contains_value(primary, d)) k += (secondary_admitted ? 80.0 : 420.0) + 10.0 * interval_fit(d, secondary);
        if (d >= 20.0) k += upper ? (d >= 32.0 ? 32.0 : 14.0) : 24.0;
        if (!chord.empty() && !chord_tone(chord, p)) k += 16.0;
        // Hitting the target earns 72 and each semitone away costs 40, which outweighs the pull of
        // the current pitch at 1 per semitone.
        if (target) k += d == *target ? -72.0 : 40.0 * std::fabs(d - *target);
        const double e = fmod12(d);
        // Only close dissonances are punished. Over the melody, 1 or 6 semitones cost 900 and 2
        // cost 220, while 13 or 14 pass free here because of the distance limits.
        if (d <= 8.0 && one_of(e, {1, 6, 11})) {
            k += 900.0;
        } else if (d <= 6.0 && one_of(e, {1, 2, 10, 11})) {
            k += 220.0;
        }
        return k;
    };
    List out = pool.take();
    keep_first_by_key(out, 22, key);
    return out;
}

// Computes whatever depends on one pitch alone, with separate weights for each voice. With targets
// set, the interval lists merely bound the price of a miss: for a lower target of 4, an interval
// of 7 costs 140 + 18 * 3 = 194, and an unlisted interval costs 1800.
SixthsAbovePitchTerms above_pitch_terms(double pitch, bool upper, double current, double melody, const List& chord,
                                        const SixthsAboveTargets& targets) {
    SixthsAbovePitchTerms t;
    const double i = pitch - melody;
    t.pitch = pitch;
    t.interval = i;
    t.remainder = fmod12(i);
    t.pc = pitch_class(pitch);
    t.at_or_under = pitch <= melody;
    t.chord_tone = chord_tone(chord, pitch);
    const double r = t.remainder;
    if (!upper) {
        t.move = 0.9 * std::fabs(pitch - current);
        if (!targets.pair_rule()) {
            t.target = contains_value(kLowerPrimary, i) ? 0.0 : contains_value(kLowerSecondary, i) ? 110.0 : 1800.0;
        } else {
            const double t1 = *targets.lower;
            t.on_target = i == t1;
            t.target = t.on_target ? -42.0
                       : (contains_value(kLowerPrimary, i) || contains_value(kLowerSecondary, i))
                           ? 140.0 + 18.0 * std::fabs(i - t1)
                           : 1800.0;
        }
        if (i <= 8.0 && one_of(r, {1, 6, 11})) {
            t.clash = 1500.0;
        } else if (i <= 6.0 && one_of(r, {1, 2, 10, 11})) {
            t.clash = 320.0;
        }
        return t;
    }
    t.move = 0.85 * std::fabs(pitch - current);
    if (!targets.pair_rule()) {
        // The sixth an octave higher, 20 or 21, costs 8, so the close sixth wins when the rest is
        // equal.
        t.target = (i == 8.0 || i == 9.0)                ? 0.0
                   : (i == 20.0 || i == 21.0)            ? 8.0
                   : contains_value(kUpperSecondary, i) ? 140.0
                                                         : 2000.0;
    } else {
        const double t2 = *targets.upper;
        t.on_target = i == t2;
        t.target = t.on_target ? -64.0
                   : (contains_value(kUpperPrimary, i) || contains_value(kUpperSecondary, i))
                       ? 190.0 + 24.0 * std::fabs(i - t2)
                       : 2000.0;
    }
    if (i <= 8.0 && one_of(r, {1, 6, 11})) {
        t.clash = 1320.0;
    } else if (i <= 6.0 && one_of(r, {1, 2, 10, 11})) {
        t.clash = 260.0;
    }
    return t;
}

// Adds what only the pair can tell (gap, shared pitch class, chord coverage) to the terms of each
// pitch. Both term sets must come from the same melody, chord and targets as passed here. Example:
// melody 60, unmoved voices at 64 and 69, a chord holding both and no targets give -34 for the gap
// of 5 and -14 for the chord, so -48.
double above_pair_cost(const SixthsAboveBounds& bounds, const SixthsAbovePitchTerms& lower,
                       const SixthsAbovePitchTerms& upper, const List& chord, const SixthsAboveTargets& targets) {
    const double a = lower.pitch, b = upper.pitch;
    // Crossed, unison or under-melody pairs are ruled out rather than priced; path_search filters
    // them with isfinite.
    if (b <= a || lower.at_or_under || upper.at_or_under) return kInf;
    const double gap = b - a;
    const double rgap = fmod12(gap);
    // The terms are added in a fixed order, each as the whole cost once added it.
    double cost = lower.move + upper.move;
    cost += lower.target;
    cost += upper.target;
    if (!targets.pair_rule()) {
        cost += contains_value(kGoodGaps, gap) ? -34.0
                : contains_value(kFairGaps, gap) ? 32.0
                                                 : 240.0 + 22.0 * interval_fit(gap, kGoodGaps);
    } else {
        const double t1 = *targets.lower, t2 = *targets.upper;
        // With targets the gap is judged against the gap between the targets, and the good and
        // fair lists are not consulted.
        cost += gap == t2 - t1 ? -88.0 : 160.0 + 24.0 * std::fabs(gap - (t2 - t1));
    }
    if (lower.clash != 0.0) cost += lower.clash;
    if (upper.clash != 0.0) cost += upper.clash;
    if (gap <= 8.0 && one_of(rgap, {1, 6, 11})) {
        cost += 1800.0;
    } else if (gap <= 6.0 && one_of(rgap, {1, 2, 10, 11})) {
        cost += 720.0;
    }
    // A gap of 3 is also in kGoodGaps, so without targets it nets 1200 - 34 = 1166. The path
    // search thus avoids the stack of 5 and 8, which the anchored sequence may still choose.
    if (gap <= 3.0) cost += 1200.0;
    if (a > bounds.soft_ceiling) cost += 8.0 * (a - bounds.soft_ceiling) + 12.0;
    if (b > bounds.soft_ceiling) cost += 10.0 * (b - bounds.soft_ceiling) + 18.0;
    if (b > 100.0) cost += 10.0 * (b - 100.0);
    // A doubled pitch class is cheap at one or two octaves exactly; a unison never gets this far.
    if (lower.pc == upper.pc) cost += (gap == 12.0 || gap == 24.0) ? 18.0 : 220.0;
    const bool ca = lower.chord_tone, cb = upper.chord_tone;
    if (!chord.empty()) {
        if (!ca) cost += 16.0;
        if (!cb) cost += 18.0;
        if (ca && cb) cost -= 14.0;
    }
    if (targets.pair_rule()) {
        // The large reward needs both targets hit and both pitches in the chord. Any other pair
        // gets at most 24 for the upper target, and pays 140 if its upper voice stays on a plain
        // sixth.
        if (lower.on_target && upper.on_target && ca && cb) {
            cost -= 120.0;
        } else {
            if (upper.on_target) cost -= 24.0;
            if (upper.interval == 8.0 || upper.interval == 9.0) cost += 140.0;
        }
    }
    return cost;
}

// Here c and d are the current pitches of the lower and upper voice, from which the move cost is
// measured.
double above_pair_cost(const SixthsAboveBounds& bounds, double a, double b, double c, double d, double m,
                       const List& chord, const SixthsAboveTargets& targets) {
    return above_pair_cost(bounds, above_pitch_terms(a, false, c, m, chord, targets),
                           above_pitch_terms(b, true, d, m, chord, targets), chord, targets);
}

double above_pair_transition(double l0, double u0, double il0, double iu0, double l1, double u1, double il1,
                             double iu1) {
    return above_pair_transition_of_remainders(l0, u0, fmod12(il0), fmod12(iu0), l1, u1,
                                               fmod12(il1), fmod12(iu1));
}

// Prices each voice's move, then adds for leaps of an octave or more (240 if both voices leap, 90
// if one does) and for a gap that changes by 7 or more. Example: melody 60 to 62 with the pair 64
// and 69 moving to 66 and 71 costs 1.84 + 1.64 - 20 = -16.52, so parallel motion pays. A larger
// reward here would also need a lower kTransitionFloor.
double above_pair_transition_of_remainders(double l0, double u0, double rl0, double ru0, double l1, double u1,
                                           double rl1, double ru1) {
    const double d0 = std::fabs(l1 - l0), d1 = std::fabs(u1 - u0);
    double cost = 0.92 * d0 + 0.82 * d1 + leap_penalty(d0, false) + leap_penalty(d1, true);
    if (d0 >= 12.0 && d1 >= 12.0) {
        cost += 240.0;
    } else if (d0 >= 12.0 || d1 >= 12.0) {
        cost += 90.0;
    }
    if (!(std::fabs((u1 - l1) - (u0 - l0)) < 7.0)) cost += 80.0;
    if (rl0 == rl1) cost -= 10.0;
    if (ru0 == ru1) cost -= 10.0;
    return cost;
}

// The gap limits agree with the interval lists: 8 - 5 = 3 is the narrowest stack and 9 - 3 = 6 the
// widest. Comparison is exact, so a fractional interval does not count.
bool is_anchored_sixth(double lower, double upper, double m) {
    const double gap = upper - lower;
    return m < lower && lower < upper && one_of(lower - m, {3, 4, 5}) && gap >= 3.0 && gap <= 6.0 &&
           one_of(upper - m, {8, 9});
}

// Jumps at 10 and 12 semitones: 9 costs 7.2, 10 costs 82 and 12 costs 244.
double above_sequence_leap_cost(double x) {
    if (x >= 12.0) return 220.0 + 24.0 * (x - 11.0);
    if (x >= 10.0) return 72.0 + 10.0 * (x - 9.0);
    return 0.8 * x;
}

namespace {

// No move costs less: every term is at least 0 but the two 10-point rewards for kept remainders.
constexpr double kTransitionFloor = -20.0;

// The remainders are those over the melody of the candidate's own slot, stored so that a
// transition needs no melody. They must be recomputed if a pitch changes.
struct PairCandidate {
    double lower = 0.0, upper = 0.0, cost = 0.0, lower_remainder = 0.0, upper_remainder = 0.0;
};

PairCandidate pair_candidate(double lower, double upper, double cost, double melody) {
    return {lower, upper, cost, fmod12(lower - melody), fmod12(upper - melody)};
}

// The pair in current is the one the path search left, and pairs holds the anchored choices, or
// just the current pair when there are none.
struct SequenceSlot {
    List chord;
    std::vector<std::pair<double, double>> pairs;
    double melody = 0.0;
    std::pair<double, double> current;
    bool rescue = false;
};

// Works on references to the voices' notes and the melody, so both must outlive the object. The
// constructor dereferences the melody and the first two voices unchecked; the entry function tests
// for them first.
class TwoAbovePass {
public:
    TwoAbovePass(std::vector<Voice>& voices, const AdapterContext& c)
        : lo_(voices[0].notes), up_(voices[1].notes), melody_(*c.melody), context_(c),
          records_(c.records ? *c.records : std::vector<SlotRecord>{}), chords_(records_, c.tonic) {
        const auto& params = c.params_as<SimpleHarmony6ths2vAboveParams>();
        b_.above_floor = params.above_floor;
        b_.soft_ceiling = params.soft_ceiling;
        b_.lower_ceiling = std::max(b_.soft_ceiling, 114.0);
        b_.upper_ceiling = std::max(b_.soft_ceiling, 126.0);
        if (c.scale && !c.scale->empty()) {
            b_.scale = distinct_pitch_classes(*c.scale);
            scale_pitches_ = *c.scale;
        }
        n_ = std::min(lo_.size(), up_.size());
    }

    void run() {
        if (n_ == 0) return;
        path_search();
        anchored_sequence();
    }

private:
    std::vector<Note>& lo_;
    std::vector<Note>& up_;
    const std::vector<Note>& melody_;
    const AdapterContext& context_;
    // Must stay declared before chords_, which is built from it.
    std::vector<SlotRecord> records_;
    SixthsChordIndex chords_;
    SixthsAboveBounds b_;
    std::optional<List> scale_pitches_;
    // Slots are shared indices, as many as the shorter voice has notes; surplus notes of the
    // longer voice are left as they are.
    std::size_t n_ = 0;

    // The lower voice's start times a slot for both voices, here and in chord_at.
    double mel(std::size_t i) const { return melody_note_for(melody_, i, lo_[i].start)->pitch; }

    // A non-empty pitch-class list given for the position wins over the chord found by time.
    List chord_at(std::size_t i) const {
        const OptionalPitchClassLists* lists = context_.pitch_classes_by_position;
        if (lists && i < lists->size() && (*lists)[i] && !(*lists)[i]->empty()) return *(*lists)[i];
        return chords_.at(lo_[i].start).class_list;
    }

    // Only a support rescue yields targets. Any other answer, or none, leaves both empty, and the
    // plain interval rules apply.
    SixthsAboveTargets targets_at(double m, const List& chord) const {
        const std::optional<WideSixthsTarget> answer =
            wide_sixths_contract_targets(Side::Above, 2.0, m, scale_pitches_, chord, cw_sixths_fifth_rescue());
        SixthsAboveTargets t;
        if (answer) {
            if (const auto* rescue = std::get_if<WideSixthsAboveSupportRescue>(&*answer)) {
                t.lower = rescue->support;
                t.upper = rescue->fifth;
            }
        }
        return t;
    }

    static double transition(const PairCandidate& p, const PairCandidate& q) {
        return above_pair_transition_of_remainders(p.lower, p.upper, p.lower_remainder, p.upper_remainder, q.lower,
                                                   q.upper, q.lower_remainder, q.upper_remainder);
    }

    void path_search() {
        std::vector<std::vector<PairCandidate>> slots(n_);
        std::vector<PairCandidate> current(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            const double m = mel(i);
            const List chord = chord_at(i);
            const SixthsAboveTargets t = targets_at(m, chord);
            const double l0 = lo_[i].pitch, u0 = up_[i].pitch;
            // Previous pitches come from the line as it was on entry, because nothing is written
            // back until the path is chosen.
            const std::optional<double> lp = i > 0 ? std::optional(lo_[i - 1].pitch) : std::nullopt;
            const std::optional<double> upp = i > 0 ? std::optional(up_[i - 1].pitch) : std::nullopt;
            const List lowers = above_voice_candidates(b_, 0, l0, m, chord, lp, t.lower);
            const List uppers = above_voice_candidates(b_, 1, u0, m, chord, upp, t.upper);
            std::vector<PairCandidate> pairs;
            pairs.reserve(lowers.size() * uppers.size() + 1);
            const auto terms = [&](const List& pitches, bool upper) {
                std::vector<SixthsAbovePitchTerms> out;
                out.reserve(pitches.size());
                for (double p : pitches) out.push_back(above_pitch_terms(p, upper, upper ? u0 : l0, m, chord, t));
                return out;
            };
            const std::vector<SixthsAbovePitchTerms> lower_terms = terms(lowers, false), upper_terms = terms(uppers, true);
            // The candidate lists hold distinct pitches, so only the current pair can repeat one.
            for (const SixthsAbovePitchTerms& a : lower_terms) {
                for (const SixthsAbovePitchTerms& bb : upper_terms) {
                    const double cost = above_pair_cost(b_, a, bb, chord, t);
                    if (std::isfinite(cost)) pairs.push_back({a.pitch, bb.pitch, cost, a.remainder, bb.remainder});
                }
            }
            double cost0 = above_pair_cost(b_, l0, u0, l0, u0, m, chord, t);
            // A crossed or under-melody current pair gets a high finite cost, so that it stays in
            // the comparison and the total of the present line can be computed.
            if (!std::isfinite(cost0)) cost0 = 3200.0;
            current[i] = pair_candidate(l0, u0, cost0, m);
            const auto same = std::find_if(pairs.begin(), pairs.end(), [&](const PairCandidate& q) {
                return q.lower == l0 && q.upper == u0;
            });
            if (same == pairs.end()) pairs.push_back(current[i]);
            else if (cost0 < same->cost) *same = current[i];
            // The current pair was added before this cut, so a slot always has a candidate, but
            // the current pair can itself be dropped if 56 others are cheaper.
            keep_first_by_key(pairs, 56, [](const PairCandidate& q) { return q.cost; });
            slots[i] = std::move(pairs);
        }
        const std::optional<PairPath> path = least_cost_pair_path(slots, transition, kTie, kTransitionFloor);
        // The new path must save at least 36 over the present line. A present total of 100 against
        // a path of 70 changes nothing. Writing the test as a negation also rejects a NaN
        // difference.
        if (!path || !(current_pair_path_cost(current, transition) - path->total >= 36.0)) return;
        const std::vector<std::size_t>& chosen = path->chosen;
        for (std::size_t i = 0; i < n_; ++i) {
            lo_[i].pitch = slots[i][chosen[i]].lower;
            up_[i].pitch = slots[i][chosen[i]].upper;
        }
    }

    // Offers each slot up to six exact stacks, optimises the whole line and adopts it only if the
    // measures below improve.
    void anchored_sequence() {
        std::vector<SequenceSlot> slots;
        for (std::size_t i = 0; i < n_; ++i) {
            SequenceSlot s;
            s.melody = mel(i);
            s.chord = chord_at(i);
            s.current = {lo_[i].pitch, up_[i].pitch};
            const SixthsAboveTargets t = targets_at(s.melody, s.chord);
            s.rescue = t.upper.has_value();
            // A slot with rescue targets is offered no stack, so its pair from the path search
            // stays fixed and the neighbours have to adapt to it.
            if (!s.rescue) {
                for (double a : {3.0, 4.0, 5.0}) {
                    const double lower = s.melody + a;
                    if (!(b_.above_floor <= lower && lower <= b_.lower_ceiling) || !in_scale(b_, lower)) continue;
                    for (double bb : {8.0, 9.0}) {
                        const double upper = s.melody + bb;
                        if (upper > lower && upper <= b_.upper_ceiling && in_scale(b_, upper)) s.pairs.emplace_back(lower, upper);
                    }
                }
            }
            if (s.pairs.empty()) s.pairs = {s.current};
            slots.push_back(std::move(s));
        }
        const std::size_t n = slots.size();
        // A negative value stands for the current pair, which is what the starting line of -1
        // means; other values index the slot's pairs.
        const auto pair_of = [&](std::size_t k, double v) {
            return v < 0.0 ? slots[k].current : slots[k].pairs.at(static_cast<std::size_t>(std::floor(v)));
        };
        const auto L = above_sequence_leap_cost;
        const SequenceOptimum best = optimize_sequence(
            index_lists(slots, [](const SequenceSlot& s) -> const std::vector<std::pair<double, double>>& { return s.pairs; }),
            List(n, -1.0),
            [&](double v, std::size_t k) {
                const SequenceSlot& s = slots[k];
                const auto [lo, up] = pair_of(k, v);
                // The height terms pull toward the lowest stack. Over melody 60, the pair 63 and
                // 68 pays 54 + 32 = 86 and the pair 64 and 69 pays 72 + 36 = 108. Chord misses add
                // only 6 and 4, so they seldom decide alone.
                double cost = 0.18 * std::fabs(lo - s.current.first) + 0.14 * std::fabs(up - s.current.second) +
                              18.0 * (lo - s.melody) + 4.0 * (up - s.melody);
                if (k > 0) {
                    // Neighbours are taken at their current pitches here; moves between chosen
                    // pairs are priced in the next function.
                    cost += 0.2 * L(std::fabs(lo - slots[k - 1].current.first)) +
                            0.16 * L(std::fabs(up - slots[k - 1].current.second));
                }
                if (k + 1 < n) {
                    cost += 0.16 * L(std::fabs(slots[k + 1].current.first - lo)) +
                            0.14 * L(std::fabs(slots[k + 1].current.second - up));
                }
                if (!chord_tone(s.chord, lo)) cost += 6.0;
                if (!chord_tone(s.chord, up)) cost += 4.0;
                if (!s.rescue && !is_anchored_sixth(lo, up, s.melody)) cost += 1200.0;
                return cost;
            },
            [&](double x, double y, std::size_t kp, std::size_t kq) {
                const auto [lp, upp] = pair_of(kp, x);
                const auto [lq, upq] = pair_of(kq, y);
                return L(std::fabs(lq - lp)) + L(std::fabs(upq - upp));
            });
        if (!best.path) return;
        std::vector<std::pair<double, double>> chosen, old;
        for (std::size_t k = 0; k < n; ++k) {
            chosen.push_back(pair_of(k, (*best.path)[k]));
            old.push_back(slots[k].current);
        }
        struct Measures {
            int misses = 0, leaps = 0;
            double height = 0.0, widest = 0.0;
        };
        const auto measure = [&](const std::vector<std::pair<double, double>>& line) {
            Measures r;
            for (std::size_t k = 0; k < n; ++k) {
                const double m = slots[k].melody;
                // Rescue slots may count as misses too, but their pair is the same in both lines,
                // so the comparison is unaffected.
                if (!is_anchored_sixth(line[k].first, line[k].second, m)) ++r.misses;
                r.height += (line[k].first - m) + (line[k].second - m);
                if (k == 0) continue;
                for (double d : {std::fabs(line[k].first - line[k - 1].first), std::fabs(line[k].second - line[k - 1].second)}) {
                    if (d >= 12.0) ++r.leaps;
                    r.widest = std::max(r.widest, d);
                }
            }
            return r;
        };
        const Measures was = measure(old), now = measure(chosen);
        // More octave leaps reject the line whatever else it gains.
        if (now.leaps > was.leaps) return;
        // Fewer misses win if the widest move does not grow. With two or more misses before, it
        // may grow as long as it stays under 12: from 4 to 7 is accepted with two old misses and
        // refused with one.
        const bool fewer = now.misses < was.misses &&
                           (now.widest <= was.widest || (was.misses >= 2 && now.widest < 12.0));
        // With equal misses, the new line must sit lower over the melody in total and have no
        // wider move.
        const bool lower = now.misses == was.misses && now.widest <= was.widest && was.height > now.height + kTie;
        if (!fewer && !lower) return;
        for (std::size_t k = 0; k < n; ++k) {
            lo_[k].pitch = chosen[k].first;
            up_[k].pitch = chosen[k].second;
        }
    }
};

}  // namespace

// Does nothing without two voices and a non-empty melody. Voices after the second are not touched,
// and the count argument is not read.
void final_pass_simple_harmony_6ths_2v_above(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    if (voices.size() < 2 || !context.melody || context.melody->empty()) return;
    TwoAbovePass(voices, context).run();
}

}  // namespace cantor::engine

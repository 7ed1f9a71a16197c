/*
 * Sets one voice above and one below a melody, each a sixth away, or one a fifth away while the
 * other keeps the sixth. A least-cost path over priced pairs comes first, then a second search
 * limited to the closest sixths, then a backward repair of single slots against the contract's
 * target. Each step reads the pitches the step before it left in the voices. The first two write
 * their whole result or nothing, while the last changes slots one by one. If the path search meets
 * a slot without chord classes, none of the steps changes anything.
 */
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_both.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/sixths_pair_voices.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/sixths/sixths_pair_path.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTie = 0.000001;

// The two sixths and the same an octave wider. Compound sixths count here as full hits, although
// is_exact_split does not accept them.
const List kSixthTargets = {8, 9, 20, 21};
// Spans that two sixths around the melody produce, 8 + 8 = 16, 8 + 9 = 17 and 9 + 9 = 18, each
// also one and two octaves wider.
const List kSpanAbove = {16, 17, 18, 28, 29, 30, 40, 41, 42};
// Wanted spans for an upper voice that is not above the melody: about an octave.
const List kSpanCrossing = {10, 11, 12, 13, 14};
const List kReach = {3, 4, 5, 7, 8, 9};

bool in_scale(const SixthsSplitBounds& b, double p) { return scale_tone_gate(b.scale.has_value(), b.scale, p); }
bool in_classes(const List& classes, double p) { return contains_value(classes, pitch_class(p)); }
double near(double x, const List& list) {
    double best = kInf;
    for (double s : list) best = std::min(best, std::fabs(x - s));
    return best;
}
// The sign is kept on purpose of the callers' tests: -8 stays -8 and matches nothing, so a voice
// on the wrong side of the melody does not count as a sixth.
bool sixth_class(double d) { return one_of(std::fmod(d, 12.0), {8, 9}); }
// The limits reach beyond an octave, so 13, 14 and 18 are harsh as well. Two major sixths, 9 + 9 =
// 18, therefore fail, while 16 and 17 pass and 30 is too wide to be caught.
bool harsh_span(double s) {
    const double r = std::fmod(s, 12.0);
    return (s <= 18.0 && one_of(r, {1, 6, 11})) || (s <= 14.0 && one_of(r, {1, 2, 10, 11}));
}

}  // namespace

// Stepped like a tariff, with jumps at 10, 12, 19 and 24 semitones: 9 costs 6.75, 10 costs 7.5 +
// 90 + 16 = 113.5 and 12 costs 9 + 360 + 48 = 417. Both cost functions and both searches build on
// it, so a change here shifts all of them.
double sixths_leap_cost(double d) {
    if (d >= 24.0) return 0.75 * d + 1240.0 + 88.0 * (d - 23.0);
    if (d >= 19.0) return 0.75 * d + 760.0 + 74.0 * (d - 18.0);
    if (d >= 12.0) return 0.75 * d + 360.0 + 48.0 * (d - 11.0);
    if (d >= 10.0) return 0.75 * d + 90.0 + 16.0 * (d - 9.0);
    return 0.75 * d;
}

// A low melody lowers the floor to leave room beneath it; the configured floor applies just above
// 64.
double split_lower_floor(const SixthsSplitBounds& b, double m) {
    if (m <= 43.0) return 28.0;
    if (m <= 50.0) return 29.0;
    if (m <= 58.0) return 31.0;
    if (m <= 64.0) return 33.0;
    return b.register_floor;
}

// Collects pitches for one voice, given its own present and previous pitch and the other voice's
// present pitch. Strict candidates lie on the voice's proper side of the melody; a relaxed upper
// voice may fall back to the gap between the lower voice and the melody. The result is never
// empty, but the present pitch it falls back to may break the limits.
std::vector<double> split_voice_candidates(const SixthsSplitBounds& b, bool upper, double current, double other,
                                           double m, const ChordPitchClassesAtTime& chord, bool relaxed,
                                           std::optional<double> previous) {
    static const double kOffsets[] = {-36, -24, -21, -20, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                      1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 20, 21, 24, 36};
    const double floor = upper ? b.above_floor : split_lower_floor(b, m);
    // A high melody lifts the lower voice's ceiling with it: with a configured ceiling of 84, a
    // melody of 96 allows up to 89. The lift stops at 108.
    const double ceiling = upper ? b.above_ceiling : std::max(b.below_ceiling, std::min(m - 7.0, 108.0));
    List pool;
    const auto add = [&pool](double v) {
        if (!contains_value(pool, v)) pool.push_back(v);
    };
    add(current);
    for (double o : kOffsets) {
        add(current + o);
        if (previous) add(*previous + o);
    }
    if (previous) add(*previous);
    for (double s : kSixthTargets) add(upper ? m + s : m - s);
    List anchors = {current, other, m};
    if (previous) anchors.push_back(*previous);
    for (double a : anchors) {
        const double w = std::floor(a / 12.0);
        const auto place = [&](double c) {
            // Seven octaves of the class around the anchor; the range filter further down removes
            // what lies too far out.
            for (double k = -3.0; k <= 3.0; k += 1.0) add(pitch_class(c) + 12.0 * (w + k));
        };
        for (double c : chord.class_list) place(c);
        if (chord.root_class) place(*chord.root_class);
        if (chord.fifth_class) place(*chord.fifth_class);
    }
    const auto key = [&](double p, bool relaxed_key) {
        const double d = std::fabs(p - m), e = std::fmod(d, 12.0);
        // Closeness to a sixth outweighs standing still. With a melody of 72, the voice at 79,
        // both pitches in the chord and no previous note, 80 scores 1 and 79 scores 12.
        double k = 12.0 * near(d, kSixthTargets) + std::fabs(p - current);
        if (previous) k += 0.55 * sixths_leap_cost(std::fabs(p - *previous));
        if (!in_classes(chord.class_list, p)) k += 18.0;
        if (upper && !relaxed_key) {
            if (p - m < 7.0) k += 520.0;
            if (d <= 8.0 && one_of(e, {1, 6, 11})) k += 1600.0;
            if (d <= 6.0 && one_of(e, {1, 2, 10, 11})) k += 420.0;
            if (d > 24.0) k += 4.0 * (d - 24.0);
        } else if (upper) {
            if (p <= m) k += 38.0;
            if (d <= 8.0 && one_of(e, {1, 6, 11})) k += 720.0;
            if (d <= 6.0 && one_of(e, {1, 2, 10, 11})) k += 180.0;
        } else {
            if (m - p < 7.0) k += 320.0;
            if (d <= 8.0 && one_of(e, {1, 6, 11})) k += 420.0;
            if (d <= 6.0 && one_of(e, {1, 2, 10, 11})) k += 120.0;
        }
        return k;
    };
    const auto sorted = [&](List list, bool relaxed_key) {
        std::vector<std::pair<double, double>> keyed;
        for (double p : list) keyed.emplace_back(key(p, relaxed_key), p);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        List out;
        // The cut to 20 happens before sixths and fifths are picked out, so neither group can
        // bring back a pitch that was ranked lower.
        for (std::size_t i = 0; i < keyed.size() && i < 20; ++i) out.push_back(keyed[i].second);
        return out;
    };
    List strict;
    for (double p : pool) {
        if (floor <= p && p <= ceiling && (upper ? p > m : p < m) && in_scale(b, p)) strict.push_back(p);
    }
    if (!strict.empty()) {
        const List list = sorted(strict, false);
        List sixths, fifths;
        for (double p : list) {
            if ((upper ? p > m : p < m) && sixth_class(std::fabs(p - m))) sixths.push_back(p);
            if (std::fabs(p - m) == 7.0 && in_classes(chord.class_list, p)) fifths.push_back(p);
        }
        // Once a sixth exists, the other intervals are dropped, except plain fifths on a chord
        // tone. Those go behind the sixths, so the returned list is no longer sorted by key.
        if (sixths.empty()) return list;
        sixths.insert(sixths.end(), fifths.begin(), fifths.end());
        return sixths;
    }
    // The lower voice has no relaxed form, and neither has an upper voice with a usable tone above
    // the melody, so both keep their pitch.
    if (!upper || !relaxed) return {current};
    List loose;
    for (double p : pool) {
        if (floor <= p && p <= ceiling && other < p && p < m && in_scale(b, p)) loose.push_back(p);
    }
    const List out = sorted(loose, true);
    return out.empty() ? List{current} : out;
}

// Accepts a fifth of exactly 7 on one side with a sixth, also a compound one, on the other, both
// on chord tones. Around a melody of 67 in classes 0, 4 and 7, the pair 76 and 60 passes: 9 above,
// 7 below, span 16.
bool fifth_supported_split(const SplitPair& pair, double m, const List& classes) {
    const auto [u, l] = pair;
    if (!(u > l && u > m && m > l)) return false;
    const double du = u - m, dl = m - l, es = std::fmod(u - l, 12.0);
    if (!((du == 7.0 && sixth_class(dl)) || (dl == 7.0 && sixth_class(du)))) return false;
    if (!in_classes(classes, u) || !in_classes(classes, l)) return false;
    if (one_of(es, {1, 6, 11})) return false;
    if (u - l <= 8.0 && one_of(es, {2, 10})) return false;
    return true;
}

// Prices a pair for the path search. An infinite cost rejects a wrong voice order or an upper
// voice over 108, the rest is a sum of competing penalties. Take 76 and 60 around 67, unmoved, in
// scale, with root 0 on a strong beat: 18 for the fifth's distance from a sixth, 140 for the
// supported fifth, less 48 and 22, gives 88.
double split_pair_cost(const SixthsSplitBounds& b, const SplitPair& pair, const SplitPair& ref, double m,
                       const ChordPitchClassesAtTime& chord, bool relaxed, double t) {
    const auto [u, l] = pair;
    if (u > 108.0 || (u <= m && !relaxed) || l >= m || l >= u) return kInf;
    const double du = std::fabs(u - m), dl = m - l, span = u - l;
    const double eu = std::fmod(du, 12.0), el = std::fmod(dl, 12.0), es = std::fmod(span, 12.0);
    const bool above = u > m;
    const bool f = above && fifth_supported_split(pair, m, chord.class_list);
    double cost = 0.9 * std::fabs(u - ref.first) + 0.8 * std::fabs(l - ref.second);
    cost += (above ? 18.0 : 12.0) * near(du, kSixthTargets) + 18.0 * near(dl, kSixthTargets);
    cost += 8.0 * near(span, above ? kSpanAbove : kSpanCrossing);
    if (!above) cost += 28.0;
    // Over a very high melody the close sixths are preferred, so each voice in a compound one pays
    // extra.
    if (m >= 96.0) {
        if (du > 9.0 && one_of(eu, {8, 9})) cost += 220.0;
        if (dl > 9.0 && one_of(el, {8, 9})) cost += 220.0;
    }
    if (above && du < 7.0) cost += 900.0;
    if (dl < 7.0) cost += 520.0;
    // The supported fifth gets off with 140 where another interval pays 2200, which makes it a
    // real alternative to a sixth.
    if (above && !one_of(eu, {8, 9})) cost += (du == 7.0 && f) ? 140.0 : 2200.0;
    if (!one_of(el, {8, 9})) cost += (dl == 7.0 && f) ? 140.0 : 2200.0;
    if (du <= 8.0 && one_of(eu, {1, 6, 11})) cost += above ? 1800.0 : 900.0;
    if (du <= 6.0 && one_of(eu, {1, 2, 10, 11})) cost += above ? 540.0 : 260.0;
    if (dl <= 8.0 && one_of(el, {1, 6, 11})) cost += 680.0;
    if (dl <= 6.0 && one_of(el, {1, 2, 10, 11})) cost += 180.0;
    // Within this block one band applies, but the next block may add to it: a span of 13 folds to
    // 1 and pays 760 + 180 = 940.
    if (one_of(es, {1, 6, 11})) {
        if (span <= 8.0) {
            cost += 1200.0;
        } else if (span <= 18.0) {
            cost += 760.0;
        }
    }
    if (one_of(es, {1, 2, 10, 11})) {
        if (span <= 6.0) {
            cost += 260.0;
        } else if (span <= 14.0) {
            cost += 180.0;
        }
    }
    if (b.scale && (!in_scale(b, u) || !in_scale(b, l))) cost += 1800.0;
    if (!in_classes(chord.class_list, u)) cost += above ? 48.0 : 24.0;
    if (!in_classes(chord.class_list, l)) cost += 24.0;
    const double beat = std::fmod(t, 4.0);
    const bool strong = beat == 0.0 || beat == 2.0;
    if (f) cost -= strong ? 48.0 : 22.0;
    const double pl = pitch_class(l);
    if (chord.root_class && pl == *chord.root_class) {
        cost -= strong ? 22.0 : 10.0;
    } else if (chord.fifth_class && pl == *chord.fifth_class) {
        cost -= 6.0;
    }
    return cost;
}

// Favours narrow pairs near their neighbours: 8 on both sides starts at 160, 9 on both at 180. A
// missing neighbour adds nothing. It rejects no pair for its order or range, so callers have to
// test both themselves.
double split_repair_cost(const SplitPair& pair, const SplitPair& ref, const std::optional<SplitPair>& previous,
                         const std::optional<SplitPair>& next, double m, const List& classes) {
    const auto [u, l] = pair;
    double cost = 10.0 * (u - m) + 10.0 * (m - l) + 0.16 * std::fabs(u - ref.first) + 0.16 * std::fabs(l - ref.second);
    if (previous) {
        cost += 0.18 * sixths_leap_cost(std::fabs(u - previous->first)) +
                0.2 * sixths_leap_cost(std::fabs(l - previous->second));
    }
    if (next) {
        cost += 0.14 * sixths_leap_cost(std::fabs(next->first - u)) + 0.16 * sixths_leap_cost(std::fabs(next->second - l));
    }
    if (!in_classes(classes, u)) cost += 4.0;
    if (!in_classes(classes, l)) cost += 4.0;
    if (m >= 96.0) {
        if (u - m > 9.0 && sixth_class(u - m)) cost += 220.0;
        if (m - l > 9.0 && sixth_class(m - l)) cost += 220.0;
    }
    return cost;
}

// Compound sixths do not count: 20 above the melody is not exact.
bool is_exact_split(const SplitPair& pair, double m) {
    const double a = pair.first - m, b = m - pair.second;
    return (a == 8.0 || a == 9.0) && (b == 8.0 || b == 9.0);
}

namespace {

// Carries its own melody pitch so that the movement cost can compare two slots without looking
// anything up.
struct SplitCandidate {
    double upper = 0.0, lower = 0.0, cost = 0.0, melody = 0.0;
    bool upper_not_above = false;
};

struct SplitSlotRecord {
    List class_list;
    std::vector<SplitPair> pairs;
    std::size_t index = 0;
    double melody = 0.0;
    SplitPair current;
};

class SplitPass {
public:
    SplitPass(std::vector<Voice>& voices, const AdapterContext& c) : v_(voices, c) {
        b_.above_floor = c.params_as<SimpleHarmony6ths2vBothParams>().above_floor;
        b_.above_ceiling = c.bounds ? c.bounds->above_ceiling : 88.0;
        b_.below_ceiling = c.bounds ? c.bounds->below_ceiling : 84.0;
        // An explicit lower limit comes before the bass floor of the bounds, and 28 is the last
        // resort.
        b_.register_floor = c.lower.value_or(c.bounds ? c.bounds->bass_floor : 28.0);
        b_.scale = v_.scale_classes;
    }

    // The repair comes last because it judges each slot against the neighbours that the searches
    // have settled on.
    void run() {
        if (!path_search()) return;
        exact_sequence();
        contract_repair();
    }

private:
    SixthsPairVoices v_;
    SixthsSplitBounds b_;

    const ChordPitchClassesAtTime& chord(std::size_t i) const { return v_.chords.at(v_.up[i].start); }

    static double transition(const SplitCandidate& p, const SplitCandidate& q) {
        const double du = std::fabs(q.upper - p.upper), dl = std::fabs(q.lower - p.lower);
        double cost = 1.15 * sixths_leap_cost(du) + 1.1 * sixths_leap_cost(dl);
        if (du >= 12.0 && dl >= 12.0) cost += 220.0;
        // Crossing the melody between two notes is discouraged, and keeping the same kind of
        // spacing is rewarded for each voice, close meaning up to 9 semitones. Two slots with the
        // same melody and pair thus cost -20.
        if (p.upper_not_above != q.upper_not_above) cost += 32.0;
        if ((std::fabs(p.upper - p.melody) <= 9.0) == (std::fabs(q.upper - q.melody) <= 9.0)) cost -= 10.0;
        if ((p.melody - p.lower <= 9.0) == (q.melody - q.lower <= 9.0)) cost -= 10.0;
        return cost;
    }

    // False when a slot has no chord: then the whole pass leaves the voices as they came.
    bool path_search() {
        if (v_.n == 0) return false;
        std::vector<std::vector<SplitCandidate>> slots(v_.n);
        std::vector<SplitCandidate> current(v_.n);
        for (std::size_t i = 0; i < v_.n; ++i) {
            const double t = v_.up[i].start, m = v_.melody_at(i);
            const ChordPitchClassesAtTime ch = chord(i);
            // Writing starts after this loop has finished, so leaving here cannot strand a
            // half-changed voice.
            if (ch.class_list.empty()) return false;
            List allowed = ch.class_list;
            if (ch.root_class && !contains_value(allowed, *ch.root_class)) allowed.push_back(*ch.root_class);
            if (ch.fifth_class && !contains_value(allowed, *ch.fifth_class)) allowed.push_back(*ch.fifth_class);
            // The upper voice may go under the melody when no chord tone lies within reach above
            // it. For a melody of 67 and classes 0, 4 and 7, 70 and 71 miss, but 72 hits and keeps
            // the slot strict, provided it is within range and scale.
            bool relaxed = true;
            if (m < b_.above_ceiling) {
                for (double r : kReach) {
                    const double c = m + r;
                    if (c <= b_.above_ceiling && c > m && c >= b_.above_floor && in_scale(b_, c) && in_classes(allowed, c)) {
                        relaxed = false;
                        break;
                    }
                }
            }
            const auto [u0, l0] = v_.pair_at(i);
            // Nothing is written during this loop, so the previous pitch is the incoming one and
            // not the path's choice. The movement between chosen pairs is priced later by
            // transition.
            const std::optional<double> up = i > 0 ? std::optional(v_.up[i - 1].pitch) : std::nullopt;
            const std::optional<double> lp = i > 0 ? std::optional(v_.lo[i - 1].pitch) : std::nullopt;
            const List uppers = split_voice_candidates(b_, true, u0, l0, m, ch, relaxed, up);
            const List lowers = split_voice_candidates(b_, false, l0, u0, m, ch, relaxed, lp);
            std::vector<SplitCandidate> pairs;
            const auto keep = [&pairs](const SplitCandidate& p) {
                for (SplitCandidate& q : pairs) {
                    if (q.upper == p.upper && q.lower == p.lower) {
                        if (p.cost < q.cost) q = p;
                        return;
                    }
                }
                pairs.push_back(p);
            };
            for (double u : uppers) {
                for (double l : lowers) {
                    if (!(l < m && l < u)) continue;
                    const double cost = split_pair_cost(b_, {u, l}, {u0, l0}, m, ch, relaxed, t);
                    if (std::isfinite(cost)) keep({u, l, cost, m, u <= m});
                }
            }
            double cost0 = split_pair_cost(b_, {u0, l0}, {u0, l0}, m, ch, relaxed, t);
            // An incoming pair in the wrong order would cost infinity, which could not be compared
            // with the path's total. The finite 2600 keeps the slot usable and still makes it
            // expensive.
            if (!std::isfinite(cost0)) cost0 = 2600.0;
            current[i] = {u0, l0, cost0, m, u0 <= m};
            keep(current[i]);
            std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.cost < y.cost; });
            // Each voice offers at most 20 pitches, so a slot could hold some 400 pairs; the cut
            // limits the work to 64 x 64 transitions between neighbours.
            if (pairs.size() > 64) pairs.resize(64);
            slots[i] = std::move(pairs);
        }
        const std::optional<PairPath> path = least_cost_pair_path(slots, transition, 0.0);
        // Both totals use the same costs, so their difference is the real gain. Under 18 the
        // voices keep their pitches.
        if (path && current_pair_path_cost(current, transition) - path->total >= 18.0) {
            for (std::size_t i = 0; i < v_.n; ++i)
                v_.write(i, {slots[i][path->chosen[i]].upper, slots[i][path->chosen[i]].lower});
        }
        return true;
    }

    // Returns the number of slots that are neither exact nor supported by a fifth, and the sum of
    // the spans. The caller compares the count first and uses the span to break a tie.
    static std::pair<double, double> violations(const std::vector<SplitPair>& pairs,
                                                const std::vector<SplitSlotRecord>& records) {
        double count = 0.0, span = 0.0;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const double m = records[k].melody;
            if (!is_exact_split(pairs[k], m) && !fifth_supported_split(pairs[k], m, records[k].class_list)) count += 1.0;
            span += pairs[k].first - pairs[k].second;
        }
        return {count, span};
    }

    void exact_sequence() {
        std::vector<SplitSlotRecord> recs;
        for (std::size_t i = 0; i < v_.n; ++i) {
            SplitSlotRecord r;
            r.class_list = chord(i).class_list;
            r.index = i;
            r.melody = v_.melody_at(i);
            r.current = v_.pair_at(i);
            const double m = r.melody;
            for (double u : {m + 8.0, m + 9.0}) {
                if (!(b_.above_floor <= u && u <= b_.above_ceiling) || !in_scale(b_, u)) continue;
                for (double g : {8.0, 9.0}) {
                    const double l = m - g;
                    // The upper limit rises together with the pitch, so up to 108 the floor and
                    // the scale alone can reject the lower note.
                    if (l >= split_lower_floor(b_, m) && l <= std::max(b_.below_ceiling, std::min(m - g, 108.0)) &&
                        in_scale(b_, l))
                        r.pairs.emplace_back(u, l);
                }
            }
            if (r.pairs.empty()) r.pairs = {r.current};
            recs.push_back(std::move(r));
        }
        const std::size_t n = recs.size();
        const auto pick = [&](std::size_t k, double v) {
            // A negative value selects the pair as it stands, others index the slot's list; the
            // row of -1 below thus describes the unchanged voices.
            return v < 0.0 ? recs[k].current : recs[k].pairs.at(static_cast<std::size_t>(v));
        };
        const SequenceOptimum best = optimize_sequence(
            index_lists(recs, [](const SplitSlotRecord& r) -> const std::vector<SplitPair>& { return r.pairs; }),
            List(n, -1.0),
            [&](double v, std::size_t k) {
                const SplitSlotRecord& r = recs[k];
                const SplitPair p = pick(k, v);
                std::optional<SplitPair> prev, next;
                // The neighbours are the pairs as they stand, because a slot's own cost cannot
                // depend on what is chosen elsewhere. Moves between chosen pairs are charged by
                // the second function.
                if (k > 0) prev = recs[k - 1].current;
                if (k + 1 < n) next = recs[k + 1].current;
                const double cost = split_repair_cost(p, r.current, prev, next, r.melody, r.class_list);
                if (is_exact_split(p, r.melody) || fifth_supported_split(p, r.melody, r.class_list)) return cost;
                // A pair that is neither exact nor supported stays possible, as it may be the
                // slot's sole entry, but it is made expensive.
                return cost + 1200.0;
            },
            [&](double a, double c, std::size_t ka, std::size_t kc) {
                const SplitPair pa = pick(ka, a), pc = pick(kc, c);
                return sixths_leap_cost(std::fabs(pc.first - pa.first)) + sixths_leap_cost(std::fabs(pc.second - pa.second));
            });
        if (!best.path) return;
        std::vector<SplitPair> chosen, old;
        double widest = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            chosen.push_back(pick(k, (*best.path)[k]));
            old.push_back(recs[k].current);
            if (k > 0) {
                widest = std::max({widest, std::fabs(chosen[k].first - chosen[k - 1].first),
                                   std::fabs(chosen[k].second - chosen[k - 1].second)});
            }
        }
        const auto [vc, wc] = violations(old, recs);
        const auto [vn, wn] = violations(chosen, recs);
        // The new sequence must keep each move within an octave and then either break the rule in
        // fewer slots or match the count with a smaller total span. Going from three bad slots to
        // one is still refused if a voice has to leap 13.
        if (widest <= 12.0 && (vc > vn || (vc == vn && wc > wn + kTie))) {
            for (std::size_t k = 0; k < n; ++k) v_.write(recs[k].index, chosen[k]);
        }
    }

    static double largest_leap(const SplitPair& p, const std::optional<SplitPair>& prev, const std::optional<SplitPair>& next) {
        double out = 0.0;
        if (prev) out = std::max({out, std::fabs(p.first - prev->first), std::fabs(p.second - prev->second)});
        if (next) out = std::max({out, std::fabs(next->first - p.first), std::fabs(next->second - p.second)});
        return out;
    }

    void contract_repair() {
        // Running backwards means the next pair has already been repaired when a slot is judged,
        // while the previous one has not.
        for (std::size_t i = v_.n; i-- > 0;) {
            const double m = v_.melody_at(i);
            const List classes = chord(i).class_list;
            const auto [u, l] = v_.pair_at(i);
            const std::optional<SplitPair> prev = i > 0 ? std::optional(v_.pair_at(i - 1)) : std::nullopt;
            const std::optional<SplitPair> next = i + 1 < v_.n ? std::optional(v_.pair_at(i + 1)) : std::nullopt;
            const std::optional<WideSixthsTarget> answer =
                wide_sixths_contract_targets(Side::Both, 2.0, m, v_.scale_pitches, classes, cw_sixths_fifth_rescue());
            std::optional<SplitPair> target;
            double ta = 0.0, tb = 0.0;
            bool satisfied = false;
            if (answer) {
                if (const auto* split = std::get_if<WideSixthsSplitSupport>(&*answer)) {
                    ta = split->above_interval;
                    tb = split->below_interval;
                    target = SplitPair{m + ta, m - tb};
                    satisfied = u - m == ta && m - l == tb;
                }
            }
            // The target must not leap further than an octave, unless the present pair already
            // does: if that one leaps 14, a target leaping 13 is allowed.
            const bool target_move = target && !satisfied &&
                                     largest_leap(*target, prev, next) <= std::max(12.0, largest_leap({u, l}, prev, next));
            const bool harsh_pair = u - l <= 30.0 && one_of(std::fmod(u - l, 12.0), {1, 6, 11});
            const bool off_scale = b_.scale && (!in_scale(b_, u) || !in_scale(b_, l));
            const bool no_sixth = !sixth_class(u - m) && !sixth_class(m - l);
            const bool compound = (sixth_class(u - m) && u - m > 9.0) || (sixth_class(m - l) && m - l > 9.0);
            const bool near_ceiling = u > b_.above_ceiling && m >= b_.above_ceiling - 2.0;
            const auto lower_ceiling = [&](double g) {
                // When the upper voice is over its ceiling and the melody is close to it, the
                // lower voice may follow the melody up. With a lower ceiling of 84, a melody of 94
                // and a distance of 8 the limit becomes 86.
                return near_ceiling ? std::max(b_.below_ceiling, std::min(m - g, 108.0)) : b_.below_ceiling;
            };
            if (u <= b_.above_ceiling && l < m && m < u && u <= 108.0 && l <= b_.below_ceiling && !target_move &&
                !harsh_pair && !off_scale && !no_sixth && !(compound && m >= 96.0))
                continue;
            const double lf = split_lower_floor(b_, m);
            const SplitPair current{u, l};  // clang 14 cannot capture a structured binding
            const auto cost_of = [&](const SplitPair& p) { return split_repair_cost(p, current, prev, next, m, classes); };
            if (target) {
                // The target gets the first chance here even if its leap alone did not justify a
                // move, since another defect has brought the slot this far. An interval that is
                // not a sixth must land on a chord tone.
                const auto [tu, tl] = *target;
                const bool valid = b_.above_floor <= tu && tu <= b_.above_ceiling && lf <= tl && tl <= lower_ceiling(tb) &&
                                   in_scale(b_, tu) && in_scale(b_, tl) &&
                                   (sixth_class(ta) || in_classes(classes, tu)) &&
                                   (sixth_class(tb) || in_classes(classes, tl)) && tu > tl && tu > m && m > tl &&
                                   !harsh_span(tu - tl) && std::isfinite(cost_of(*target));
                if (valid) {
                    v_.write(i, *target);
                    continue;
                }
            }
            std::optional<SplitPair> choice;
            double best = kInf;
            const auto fits = [&](double a, double bb) {
                const double pu = m + a, pl = m - bb;
                return b_.above_floor <= pu && pu <= b_.above_ceiling && in_scale(b_, pu) && lf <= pl &&
                       pl <= lower_ceiling(bb) && in_scale(b_, pl);
            };
            // Of the four pairings, 9 with 9 fails because its span of 18 is harsh, which leaves
            // 16 and 17. Chord membership is not required here; it just affects the cost.
            for (double a : {8.0, 9.0}) {
                for (double bb : {8.0, 9.0}) {
                    if (!fits(a, bb) || harsh_span(a + bb)) continue;
                    const double c = cost_of({m + a, m - bb});
                    if (std::isfinite(c) && (!choice || c < best)) {
                        choice = SplitPair{m + a, m - bb};
                        best = c;
                    }
                }
            }
            for (double a : {7.0, 8.0, 9.0}) {
                for (double bb : {7.0, 8.0, 9.0}) {
                    const SplitPair p{m + a, m - bb};
                    if (!fits(a, bb) || !in_classes(classes, p.first) || !in_classes(classes, p.second) ||
                        !fifth_supported_split(p, m, classes))
                        continue;
                    const double c = cost_of(p);
                    // A supported fifth can displace a sixth found above when it is cheaper: 7
                    // with 8 starts at 150 against 160 for 8 with 8, before movement and chord
                    // terms.
                    if (c < best) {
                        choice = p;
                        best = c;
                    }
                }
            }
            // With no close solution, thirds, fourths and compound sixths are admitted, provided
            // one side is a sixth and both pitches are chord tones. The span test still applies: 3
            // with 8 makes 11 and fails, 4 with 8 makes 12 and passes.
            if (!choice) {
                const List wide = {3, 4, 5, 8, 9, 20, 21};
                for (double a : wide) {
                    for (double bb : wide) {
                        if (!sixth_class(a) && !sixth_class(bb)) continue;
                        const SplitPair p{m + a, m - bb};
                        if (!fits(a, bb) || !in_classes(classes, p.first) || !in_classes(classes, p.second) ||
                            harsh_span(a + bb))
                            continue;
                        const double c = cost_of(p);
                        if (!choice || c < best) {
                            choice = p;
                            best = c;
                        }
                    }
                }
            }
            if (choice) v_.write(i, *choice);
        }
    }
};

}  // namespace

void final_pass_simple_harmony_6ths_2v_both(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    if (voices.size() < 2 || !context.melody || context.melody->empty()) return;
    // One voice without notes anywhere in the list is enough to leave all of them unchanged.
    for (const Voice& v : voices) {
        if (v.notes.empty()) return;
    }
    SplitPass(voices, context).run();
}

}  // namespace cantor::engine

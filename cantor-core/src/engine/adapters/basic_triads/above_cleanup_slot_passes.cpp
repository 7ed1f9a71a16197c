/*
 * Repairs the two voices that sound above a melody, one slot at a time. A pass tests the slot's
 * pair and skips it if its guard does not apply; otherwise it places chord classes in octaves near
 * anchor pitches, filters them, and picks the pair or pitch with the least cost or least ordered
 * key. The passes share one AboveCleanupSlots and write straight into its notes. The previous slot
 * is therefore read with the running pass's changes, while the next slot still holds its older
 * pitch. A slot without an acceptable candidate keeps its pitches.
 */
#include "engine/adapters/basic_triads/above_cleanup_slot_passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine::two_above {

namespace {

// Costs closer than this count as equal, so rounding noise cannot unseat a candidate that was
// found earlier.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool contains(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }
bool chord_tone(const SlotChordSummary& c, double p) { return contains(c.pitch_classes, pitch_class(p)); }
// Without a scale the test passes for any pitch, so callers need no separate check.
bool in_scale(const AboveCleanupEnvironment& env, double p) {
    return !env.scale_pitch_classes || contains(*env.scale_pitch_classes, pitch_class(p));
}
// The sign and whole octaves are dropped first: -13 becomes 1 and matches. The comparison is
// exact, so only whole-semitone distances can match.
bool harsh_remainder(double d) {
    const double r = std::fmod(std::fabs(d), 12.0);
    return r == 1.0 || r == 6.0 || r == 11.0;
}
// Within 8 and a remainder of 1, 2, 6, 10 or 11.
bool rough_within_eight(double d) {
    // fmod keeps the sign of d, so a negative distance never matches and callers pass y - m with y
    // above m. A distance of 6 matches; 13 leaves remainder 1 but is wider than 8 and does not.
    const double r = std::fmod(d, 12.0);
    return d <= 8.0 && (r == 1.0 || r == 2.0 || r == 6.0 || r == 10.0 || r == 11.0);
}
bool close_harsh(double p, double q) { return harsh_interval(std::fabs(p - q)); }

// Chord tones in the five octaves around each anchor, without repeats.
std::vector<double> placements(std::initializer_list<double> anchors, const std::vector<double>& pcs) {
    // Anchors form the outer loop, so pitches near the first anchor come first. That order matters
    // because the least-key search keeps the first of equal candidates.
    std::vector<double> out;
    for (double a : anchors) {
        for (double c : pcs) {
            for (double x : octave_placements(c, a)) push_unique_value(out, x);
        }
    }
    return out;
}

// The classes of x, y and (when a chord tone) the melody, without repeats.
std::vector<double> covered_classes(double x, double y, double m, bool melody_chord) {
    std::vector<double> covered{pitch_class(x)};
    push_unique_value(covered, pitch_class(y));
    if (melody_chord) push_unique_value(covered, pitch_class(m));
    return covered;
}

// The entries of the chord those classes sound.
double covered_count(const SlotChordSummary& c, double x, double y, double m, bool melody_chord) {
    return count_members(c.pitch_classes, covered_classes(x, y, m, melody_chord));
}

// The most distinct classes the sounding notes can cover: two voices give two, a melody on a chord
// tone adds a third, and the chord size caps it. A four-class chord under an off-chord melody
// gives min(4, 2) = 2.
double coverage_target(const SlotChordSummary& c, bool melody_chord) {
    return std::min(static_cast<double>(c.pitch_classes.size()), melody_chord ? 3.0 : 2.0);
}

template <std::size_t N>
bool key_smaller(const std::array<double, N>& a, const std::array<double, N>& b) {
    // The first entry that differs by more than kTie decides, so no gain in a later entry can make
    // up for an earlier one: {0, 9} beats {1, 0}. Keys equal throughout return false, which keeps
    // the earlier candidate.
    for (std::size_t k = 0; k < N; ++k) {
        if (std::fabs(a[k] - b[k]) > kTie) return a[k] < b[k];
    }
    return false;
}

// The candidate pair with the least key so far (the first of equal keys), written into the slot's
// lower and upper voices when there is one.
template <std::size_t N>
struct LeastKeyPair {
    std::optional<std::array<double, N>> key;
    PitchPair pair;
    void offer(double x, double y, const std::array<double, N>& k) {
        if (!key || key_smaller(k, *key)) key = k, pair = {x, y};
    }
    void write(AboveCleanupSlots& c, std::size_t s) const {
        // No key means that no pair was offered, and the slot stays as it was.
        if (!key) return;
        c.lower(s) = pair.first;
        c.upper(s) = pair.second;
    }
};

std::optional<double> at(AboveCleanupSlots& c, int voice, std::size_t i) {
    if (i >= c.slots) return std::nullopt;
    return voice == 0 ? c.lower(i) : c.upper(i);
}
// Slot 0 has no predecessor. For later slots this returns the pitch as the running pass left it,
// so a change in one slot shapes the choice in the next.
std::optional<double> before(AboveCleanupSlots& c, int voice, std::size_t i) {
    return i == 0 ? std::nullopt : at(c, voice, i - 1);
}

}  // namespace

double AboveCleanupSlots::melody_at(std::size_t i) const { return melody_pitch_at(melody, i, time(i)); }

// Moves only the upper voice, and only when it forms a harsh interval with the melody. Candidates
// compete on single-voice move cost against the present pitch, which carries a surcharge.
void rescue_harsh_upper_voice(AboveCleanupSlots& c) {
    for (std::size_t i = 0; i < c.slots; ++i) {
        const double m = c.melody_at(i), u0 = c.lower(i), u1 = c.upper(i);
        const double d = std::fabs(u1 - m);
        // The melody must also lie at least 9 below the ceiling, which leaves room above it. With
        // m = 80 and u1 = 86 the distance is 6, so the slot qualifies if the ceiling is 89 or more
        // and u0 lies between them.
        if (!(m >= 79.0 && m <= 84.0 && m <= c.env.pitch_ceiling - 9.0 && u0 < u1 && m < u0 && d <= 8.0 &&
              harsh_remainder(d)))
            continue;
        const SlotChordSummary chord = c.chord_at(i);
        if (chord.pitch_classes.empty()) continue;
        MoveEnvironment move{u0, m, c.env.pitch_ceiling, &c.env.scale_pitch_classes, before(c, 1, i), at(c, 1, i + 1),
                             std::nullopt, std::nullopt, u1, &chord.pitch_classes};
        // The limits passed to the cost are the leaps the present pitch already makes to its
        // neighbours.
        if (move.previous) move.previous_limit = std::fabs(u1 - *move.previous);
        if (move.next) move.next_limit = std::fabs(*move.next - u1);
        // The surcharge of 720, less the margin of 6 below, lets a candidate cost up to 714 more
        // than the present pitch and still beat base. If u1 itself is among the candidates it
        // competes without the surcharge, and when it wins the slot is left alone.
        const double base = single_voice_move_cost(move, u1) + 720.0;
        double best = u1, best_cost = base;
        for (double x : above_voice_candidates(1, u1, u0, m, chord, false, c.env)) {
            const double cx = single_voice_move_cost(move, x);
            if (best_cost > cx + kTie) {
                best = x;
                best_cost = cx;
            }
        }
        if (best != u1 && std::isfinite(best_cost) && base >= best_cost + 6.0) c.upper(i) = best;
    }
}

// Gives the upper voice a chord class that the melody and lower voice do not sound. Three attempts
// run from narrow to wide: the single missing class close by, a compact fixed shape, then a scored
// search. The first that succeeds ends the slot, and the lower voice is never touched.
void place_missing_upper_chord_tone(AboveCleanupSlots& c) {
    for (std::size_t i = 0; i < c.slots; ++i) {
        const double m = c.melody_at(i), u0 = c.lower(i), u1 = c.upper(i);
        const SlotChordSummary chord = c.chord_at(i);
        const std::vector<double>& K = chord.pitch_classes;
        if (K.size() < 3 || u0 <= m || u0 >= u1) continue;
        // The spread shape, for example m = 84, u0 = 88, u1 = 93 with gaps of 4, 9 and 5. From
        // melody 84 up it is reworked even when the upper voice is already a chord tone.
        const bool close = u0 - m >= 3.0 && u0 - m <= 5.0 && u1 - m >= 9.0 && u1 - m <= 10.0 && u1 - u0 >= 5.0 &&
                           u1 - u0 <= 6.0;
        const bool close_high = close && m >= 84.0;
        if (!chord_tone(chord, u0) || (chord_tone(chord, u1) && !close_high)) continue;

        // The upper voice is left out because it is the one being replaced. For classes {0, 4, 7}
        // with the melody on 0 and the lower voice on 4, only 7 is missing.
        std::vector<double> covered;
        if (chord_tone(chord, m)) covered.push_back(pitch_class(m));
        if (covered.empty() || covered[0] != pitch_class(u0)) covered.push_back(pitch_class(u0));
        const std::vector<double> missing = pitch_classes_outside_set(K, covered);
        std::vector<double> targets;
        // The order of this list counts: a class's position becomes its rank in the scored search
        // below.
        for (double t : collect_pitches_except(&missing, K, pitch_class(u0))) push_unique_value(targets, t);
        if (targets.empty()) continue;

        const std::optional<double> p1 = before(c, 1, i), q1 = at(c, 1, i + 1);
        // A new pitch may leap at most 2 semitones further than the present one. With u1 = 79
        // after 76 the limit is 3 + 2 = 5, so 81 passes and 82 does not. A 0.0 for an absent
        // neighbour is not consulted.
        const double limit_p = p1 ? std::fabs(u1 - *p1) + 2.0 : 0.0;
        const double limit_q = q1 ? std::fabs(*q1 - u1) + 2.0 : 0.0;
        auto within_limits = [&](double x) {
            return (!p1 || std::fabs(x - *p1) <= limit_p) && (!q1 || std::fabs(*q1 - x) <= limit_q);
        };
        const BoundedOrder order{p1, q1, u1, m};

        // Only the first candidate after sorting is tried. If it lies more than 3 from u1 or
        // breaks a leap limit, control falls through to the next attempts.
        if (missing.size() == 1) {
            std::vector<double> near = octave_placements(missing[0], u1);
            stack_top_candidates(near, u0, m, std::nullopt, c.env.pitch_ceiling, c.env.scale_pitch_classes);
            sort_candidates_by_bounded_interval(near, order);
            if (!near.empty() && std::fabs(near[0] - u1) <= 3.0 && within_limits(near[0])) {
                c.upper(i) = near[0];
                continue;
            }
        }
        if (close) {
            std::vector<double> shapes;
            // Offers 3 or 4 over the lower voice and 7 or 8 over the melody. For m = 84 and u0 =
            // 88 both rules give 91 and 92, so two shapes remain.
            for (double x : {u0 + 3.0, u0 + 4.0, m + 7.0, m + 8.0}) push_unique_value(shapes, x);
            stack_top_candidates(shapes, u0, m, u1, c.env.pitch_ceiling, c.env.scale_pitch_classes);
            sort_candidates_by_bounded_distance(shapes, order);
            if (!shapes.empty() && within_limits(shapes[0])) {
                c.upper(i) = shapes[0];
                continue;
            }
        }
        std::vector<double> candidates;
        for (double k : targets) {
            for (double r : {u1, m + 7.0, m + 8.0, m + 9.0, m + 12.0, u0 + 3.0, u0 + 4.0, u0 + 5.0, u0 + 7.0}) {
                for (double x : octave_placements(k, r)) push_unique_value(candidates, x);
            }
        }
        double best = u1, best_cost = kInf;
        for (double x : candidates) {
            if (!(u0 < x && m < x && x <= c.env.pitch_ceiling) || !chord_tone(chord, x) || !in_scale(c.env, x)) continue;
            if (!(x - u0 >= 3.0 && x - m >= 7.0) || harsh_interval(x - u0)) continue;
            // A leap is refused only when it is both an octave or more and beyond the limit. If
            // the present leap is 14 the limit is 16, so 15 still passes and 17 is refused; a leap
            // of 11 passes whatever the limit.
            if (p1 && std::fabs(x - *p1) >= 12.0 && std::fabs(x - *p1) > limit_p) continue;
            if (q1 && std::fabs(*q1 - x) >= 12.0 && std::fabs(*q1 - x) > limit_q) continue;
            const double rank = static_cast<double>(std::find(targets.begin(), targets.end(), pitch_class(x)) -
                                                    targets.begin());
            // Rank dominates: each place down the target list costs 1000, against 4 per semitone
            // moved and 28 per semitone off a preferred distance from the melody.
            double cost = 4.0 * std::fabs(x - u1) + 28.0 * min_distance_to_values(x - m, {7.0, 8.0, 9.0, 12.0}) +
                          1000.0 * rank;
            if (x - u0 >= 3.0 && x - u0 <= 4.0) cost -= 80.0;
            if (p1) cost += 0.8 * std::fabs(x - *p1);
            if (q1) cost += 0.6 * std::fabs(*q1 - x);
            if (cost < best_cost - kTie) {
                best = x;
                best_cost = cost;
            }
        }
        // The cost may be at most 976. A first-ranked pitch 4 semitones away on a preferred
        // distance, without neighbours, costs 16 and passes. A second-ranked one passes only if
        // the 80 rebate brings its other terms to -24 or less, and a third-ranked one cannot pass.
        if (best != u1 && std::isfinite(best_cost) && best_cost + 24.0 <= 1000.0) c.upper(i) = best;
    }
}

// Replaces off-chord pitches, lower voice first, scoring each trial as a whole pair. The upper
// voice is then tried against the lower pitch just chosen.
void replace_non_chord_tones(AboveCleanupSlots& c) {
    for (std::size_t i = 0; i < c.slots; ++i) {
        const double m = c.melody_at(i), u0 = c.lower(i), u1 = c.upper(i);
        const SlotChordSummary chord = c.chord_at(i);
        if (chord.pitch_classes.empty()) continue;
        // In this mode candidates may sit below the melody and are also sought under it; otherwise
        // both voices must stay above it.
        const bool high = !(m <= c.env.pitch_ceiling - 9.0);
        std::optional<PitchPair> previous;
        // Read after the previous slot was rewritten, so motion is judged from its new pair.
        if (i > 0) previous = PitchPair{c.lower(i - 1), c.upper(i - 1)};
        const PairSlot slot{c.env, chord, m, {u0, u1}, previous};
        std::array<double, 2> w{u0, u1};
        double s = pair_score(slot, {u0, u1}, high);
        for (int k = 0; k < 2; ++k) {
            const double e = w[k];
            if (chord_tone(chord, e)) continue;
            static constexpr double kLowerRefs[] = {3, 4, 5, 7, 9}, kUpperRefs[] = {7, 9, 12, 15},
                                    kUnderRefs[] = {3, 5, 8, 12};
            std::vector<double> refs{e};
            if (k == 0) for (double o : kLowerRefs) refs.push_back(m + o);
            else for (double o : kUpperRefs) refs.push_back(m + o);
            if (high) for (double o : kUnderRefs) refs.push_back(m - o);
            std::vector<double> candidates;
            for (double r : refs) {
                for (double q : chord.pitch_classes) {
                    for (double x : octave_placements(q, r)) push_unique_value(candidates, x);
                }
            }
            double best = e, best_score = kInf, best_move = kInf;
            for (double x : candidates) {
                if (x == m || x == e || !chord_tone(chord, x)) continue;
                // Only voice k changes in the trial pair; the other comes from w, which may
                // already hold a replacement.
                const double a = k == 0 ? x : w[0], b = k == 0 ? w[1] : x;
                if (a >= b || (!high && (b <= m || a <= m)) || !in_scale(c.env, a) || !in_scale(c.env, b)) continue;
                const double score = pair_score(slot, {a, b}, high);
                const double move = std::fabs(x - e);
                // Equal scores go to the smaller move. An infinite score satisfies neither test,
                // since infinity minus infinity is NaN, so an inadmissible pair is never picked
                // and best stays at e.
                if (best_score > score + kTie || (std::fabs(score - best_score) <= kTie && move < best_move)) {
                    best = x;
                    best_score = score;
                    best_move = move;
                }
            }
            // A chord tone is taken even at a somewhat worse score: with s = 100 a score of 118 is
            // accepted, while 119 needs a move of 4 or less. Updating s makes the upper voice
            // compete with the accepted pair rather than the original one.
            if (best != e && (s > best_score + kTie || best_move <= 4.0 || best_score <= s + 18.0)) {
                w[k] = best;
                s = best_score;
            }
        }
        c.lower(i) = w[0];
        c.upper(i) = w[1];
    }
}

// Re-places both voices of a slot whose pair is out of order, too near the melody, off the chord
// or harsh. Every admissible pair from two candidate lists is compared by an ordered key instead
// of a weighted sum.
void rebuild_harsh_or_disordered_pairs(AboveCleanupSlots& c) {
    for (std::size_t s = 0; s < c.slots; ++s) {
        const double m = c.melody_at(s), a = c.lower(s), b = c.upper(s);
        const SlotChordSummary chord = c.chord_at(s);
        if (chord.pitch_classes.empty() || !(m <= c.env.pitch_ceiling - 9.0)) continue;
        // A pair that meets every condition here is kept untouched, even if the key search would
        // rank another pair higher.
        if (b > a && a > m + 2.0 && b > m + 2.0 && chord_tone(chord, a) && chord_tone(chord, b) &&
            !close_harsh(a, m) && !close_harsh(b, m) && !close_harsh(a, b))
            continue;
        const std::vector<double> X = placements({a, m + 3, m + 4, m + 5, m + 7, m + 9}, chord.pitch_classes);
        const std::vector<double> Y = placements({b, m + 7, m + 9, m + 12, m + 15}, chord.pitch_classes);
        const bool melody_chord = chord_tone(chord, m);
        const double target = coverage_target(chord, melody_chord);
        const std::optional<double> a_prev = before(c, 0, s), b_prev = before(c, 1, s);
        const std::optional<double> a_next = at(c, 0, s + 1), b_next = at(c, 1, s + 1);
        // Only the part of a leap beyond 7 semitones counts: a leap of 10 gives 3, a leap of 7 or
        // an absent neighbour gives 0.
        auto leap = [](double p, const std::optional<double>& n) {
            return n ? std::max(0.0, std::fabs(p - *n) - 7.0) : 0.0;
        };
        LeastKeyPair<7> best;
        for (double x : X) {
            if (!(x > m + 2.0 && c.env.pitch_floor <= x && x <= c.env.pitch_ceiling) || !chord_tone(chord, x) ||
                !in_scale(c.env, x) || close_harsh(x, m))
                continue;
            for (double y : Y) {
                if (!(y > x && y > m + 2.0 && y <= c.env.pitch_ceiling) || !chord_tone(chord, y) || !in_scale(c.env, y))
                    continue;
                if (y - x < 3.0 || close_harsh(y, m) || close_harsh(y, x)) continue;
                const std::vector<double> covered = covered_classes(x, y, m, melody_chord);
                // In order of weight: chord classes short of the target, missing root, missing
                // fifth (only under an off-chord melody), distances from the melody, excess leaps,
                // and total movement. For classes {0, 4, 7} with root 0, fifth 7 and m = 60, the
                // pair 64 and 67 scores 0 in the first five entries, leaving leaps and movement to
                // decide.
                const std::array<double, 7> key{
                    std::max(0.0, target - count_members(chord.pitch_classes, covered)),
                    chord.root && !contains(covered, *chord.root) ? 1.0 : 0.0,
                    chord.fifth && !contains(covered, *chord.fifth) && !melody_chord ? 1.0 : 0.0,
                    min_distance_to_values(x - m, {3, 4, 5, 7, 9}),
                    min_distance_to_values(y - m, {7, 8, 9, 12, 15}),
                    leap(x, a_prev) + leap(x, a_next) + leap(y, b_prev) + leap(y, b_next),
                    std::fabs(x - a) + std::fabs(y - b)};
                best.offer(x, y, key);
            }
        }
        best.write(c, s);
    }
}

// Frees an upper voice that repeats its previous pitch while the melody moves by 1 to 5 semitones.
// Starting at slot 1 guarantees a previous slot to compare with.
void release_held_upper_voice(AboveCleanupSlots& c) {
    for (std::size_t s = 1; s < c.slots; ++s) {
        const double a = c.lower(s), b = c.upper(s), a_prev = c.lower(s - 1), b_prev = c.upper(s - 1);
        const double m = c.melody_at(s), m_prev = c.melody_at(s - 1);
        const double step = std::fabs(m - m_prev);
        if (b != b_prev || !(step >= 1.0 && step <= 5.0) || !(m <= c.env.pitch_ceiling - 9.0)) continue;
        const SlotChordSummary chord = c.chord_at(s);
        if (chord.pitch_classes.empty()) continue;
        const std::vector<double> X = above_voice_candidates(0, a, b, m, chord, false, c.env);
        const std::vector<double> Y = above_voice_candidates(1, b, a, m, chord, false, c.env);
        const PairSlot slot{c.env, chord, m, {a, b}, PitchPair{a_prev, b_prev}};
        // Holding is made expensive: 320 is added to the present pair and 260 taken off each
        // rival. With the margin of 24 below, a rival may score up to 556 worse and still replace
        // the held pair, or 896 worse with the compact-shape rebate.
        const double bar = pair_score(slot, {a, b}, false) + 320.0;
        const bool melody_chord = chord_tone(chord, m);
        // In a chord of three distinct classes the two voices cover two at most, so the rebate
        // below also needs the melody to be a chord tone.
        const double aim = std::min(3.0, static_cast<double>(chord.pitch_classes.size()));
        double best = bar;
        PitchPair best_pair{a, b};
        for (double x : X) {
            if (!(x > m)) continue;
            for (double y : Y) {
                // The held pitch itself is barred, so any replacement really moves the upper
                // voice.
                if (y == b_prev || !(y > m) || !(y > x)) continue;
                const double q = pair_score(slot, {x, y}, false);
                if (!std::isfinite(q)) continue;
                double adjusted = q - 260.0;
                if (y - x >= 3.0 && y - x <= 4.0 && chord_tone(chord, x) && chord_tone(chord, y) &&
                    covered_count(chord, x, y, m, melody_chord) >= aim)
                    adjusted -= 340.0;
                if (best > adjusted + kTie) {
                    best = adjusted;
                    best_pair = {x, y};
                }
            }
        }
        if (best_pair != PitchPair{a, b} && best + 24.0 <= bar) {
            c.lower(s) = best_pair.first;
            c.upper(s) = best_pair.second;
        }
    }
}

// For a melody at 84 or above, looks for a chord tone below it for the lower voice and one above
// it for the upper voice. The upper voice may go up to the raised ceiling.
void split_pair_around_high_melody(AboveCleanupSlots& c) {
    for (std::size_t s = 0; s < c.slots; ++s) {
        const double m = c.melody_at(s), a = c.lower(s), b = c.upper(s);
        if (m < 84.0) continue;
        const SlotChordSummary chord = c.chord_at(s);
        const std::vector<double>& P = chord.pitch_classes;
        if (P.empty()) continue;
        // Only a pair wholly above the melody is kept here. A pair already split around it is
        // searched again, and the movement entry of the key then favours its present pitches among
        // otherwise equal pairs.
        if (a < b && a > m && b - m > 2.0 && !close_harsh(a, m) && !close_harsh(b, m)) continue;
        const bool melody_chord = chord_tone(chord, m);
        const double target = coverage_target(chord, melody_chord);
        // P[1] is read as the chord's third, which needs at least three entries. A clash counts
        // only when the melody is off the chord.
        const bool third_clash = P.size() >= 3 && !melody_chord && is_harsh_pitch_class_pair(m, P[1], P, true, P[1]);
        const std::vector<double> X = placements({m - 5, m - 7, m - 9, m - 10, m - 12, a}, P);
        const std::vector<double> Y = placements({m + 7, m + 9, m + 12, m + 15, m + 17, b}, P);
        LeastKeyPair<5> best;
        for (double x : X) {
            if (!(x < m && x >= c.env.pitch_floor) || !chord_tone(chord, x) || !in_scale(c.env, x) || close_harsh(x, m))
                continue;
            for (double y : Y) {
                if (!(y > m && y > x && y <= c.env.raised_ceiling) || !chord_tone(chord, y) || !in_scale(c.env, y))
                    continue;
                if (rough_within_eight(y - m) || close_harsh(y, x)) continue;
                const std::vector<double> covered = covered_classes(x, y, m, melody_chord);
                const bool holds_root_or_fifth =
                    (chord.root && contains(covered, *chord.root)) || (chord.fifth && contains(covered, *chord.fifth));
                const bool on_third = P.size() >= 3 && (pitch_class(x) == P[1] || pitch_class(y) == P[1]);
                // Coverage comes first, then avoiding the clashing third together with the root or
                // fifth, then spacing, then movement. A lower voice 7 under the melody and an
                // upper voice 9 over it both score 0 for spacing.
                const std::array<double, 5> key{
                    std::max(0.0, target - count_members(P, covered)),
                    third_clash && on_third && holds_root_or_fifth ? 1.0 : 0.0,
                    min_distance_to_values(std::fabs(x - m), {5, 7, 10, 12}),
                    min_distance_to_values(std::fabs(y - m), {9, 12, 15}),
                    std::fabs(x - a) + std::fabs(y - b)};
                best.offer(x, y, key);
            }
        }
        best.write(c, s);
    }
}

// Pulls in the upper voice of a spread pair over a melody at 84 or above. It works from distances
// and the scale and never reads the chord, so the result need not be a chord tone.
void narrow_upper_voice_over_high_melody(AboveCleanupSlots& c) {
    for (std::size_t s = 0; s < c.slots; ++s) {
        const double m = c.melody_at(s), a = c.lower(s), b = c.upper(s);
        if (!(m < a && a < b && a - m >= 3.0 && a - m <= 5.0 && b - a >= 5.0 && b - a <= 6.0 && b - m >= 9.0 &&
              b - m <= 10.0 && m >= 84.0))
            continue;
        std::vector<double> candidates;
        for (double x : {a + 3.0, a + 4.0, m + 7.0, m + 8.0}) push_unique_value(candidates, x);
        stack_top_candidates(candidates, a, m, b, c.env.pitch_ceiling, c.env.scale_pitch_classes);
        const std::optional<double> p = before(c, 1, s), q = at(c, 1, s + 1);
        sort_candidates_by_bounded_distance(candidates, BoundedOrder{p, q, b, m});
        if (candidates.empty()) continue;
        const double x = candidates[0];
        // Only the first sorted candidate is tested. With b = 93 held from the previous slot, 91
        // passes because its leap of 2 equals 0 + 2, while 90 would fail; a failure leaves the
        // slot unchanged.
        if ((!p || std::fabs(x - *p) <= std::fabs(b - *p) + 2.0) && (!q || std::fabs(*q - x) <= std::fabs(*q - b) + 2.0))
            c.upper(s) = x;
    }
}

// When the melody is on the root and a voice doubles it while the third or fifth is absent, puts
// the third in the lower voice and the fifth in the upper. Over m = 60 with classes {0, 4, 7}, the
// pair 64 and 72 lacks 7 and can become 64 and 67.
void complete_root_melody_triad(AboveCleanupSlots& c) {
    for (std::size_t s = 0; s < c.slots; ++s) {
        const double m = c.melody_at(s), a = c.lower(s), b = c.upper(s);
        if (!(m <= c.env.pitch_ceiling - 9.0)) continue;
        const SlotChordSummary chord = c.chord_at(s);
        const std::vector<double>& P = chord.pitch_classes;
        if (P.size() <= 2 || !chord.root || !chord.fifth) continue;
        const double r = *chord.root, f = *chord.fifth, pa = pitch_class(a), pb = pitch_class(b);
        if (pitch_class(m) != r || (pa != r && pb != r)) continue;
        if (!((P[1] != pa && P[1] != pb) || (f != pa && f != pb)) || !(a < b && a > m)) continue;
        std::vector<double> X =
            keep_scale_candidates_in_range(octave_placements(P[1], m + 4.0), m, c.env.pitch_ceiling, c.env.scale_pitch_classes);
        sort_candidates_near_third_above(X, m);
        std::vector<double> Y =
            keep_scale_candidates_in_range(octave_placements(f, m + 7.0), m, c.env.pitch_ceiling, c.env.scale_pitch_classes);
        sort_candidates_near_fifth_above(Y, m);
        if (X.empty() || Y.empty()) continue;
        const std::optional<double> a_prev = before(c, 0, s), b_prev = before(c, 1, s);
        const std::optional<double> a_next = at(c, 0, s + 1), b_next = at(c, 1, s + 1);
        // Leaps beyond 7 cost 30 per extra semitone from the previous slot and 24 towards the
        // next, so a leap of 10 costs 90 or 72.
        auto leaps = [](double p, const std::optional<double>& prev, const std::optional<double>& next) {
            double l = 0.0;
            if (prev) l += 30.0 * std::max(0.0, std::fabs(p - *prev) - 7.0);
            if (next) l += 24.0 * std::max(0.0, std::fabs(p - *next) - 7.0);
            return l;
        };
        double best_cost = kInf;
        std::optional<PitchPair> best;
        for (double x : X) {
            if (!(x - m >= 3.0) || close_harsh(x, m)) continue;
            for (double y : Y) {
                if (!(y > x && y - m >= 6.0 && y - x >= 3.0 && y - x <= 10.0) || close_harsh(y, m) || close_harsh(y, x))
                    continue;
                const double cost =
                    std::fabs(y - b) + std::fabs(x - a) + leaps(x, a_prev, a_next) + leaps(y, b_prev, b_next);
                // The strict comparison keeps the earliest of equal pairs, so the sorting of X and
                // Y above settles ties.
                if (cost < best_cost) {
                    best_cost = cost;
                    best = PitchPair{x, y};
                }
            }
        }
        // The present pair's cost is not compared: once the guards pass, any admissible pair
        // replaces it.
        if (best) {
            c.lower(s) = best->first;
            c.upper(s) = best->second;
        }
    }
}

// For a melody at 79 or above, rebuilds a pair that is disordered, not above the melody, too close
// to an off-chord melody, or harsh against it. Unlike the split pass, it keeps both voices above
// the melody.
void rebuild_high_melody_pairs(AboveCleanupSlots& c) {
    for (std::size_t s = 0; s < c.slots; ++s) {
        const double m = c.melody_at(s), a = c.lower(s), b = c.upper(s);
        if (m < 79.0) continue;
        const SlotChordSummary chord = c.chord_at(s);
        const std::vector<double>& P = chord.pitch_classes;
        if (P.empty()) continue;
        const bool melody_chord = chord_tone(chord, m);
        const bool three = P.size() >= 3;
        // A chord with a single class has no P[1], so 0.0 fills the field and avoids reading past
        // the end.
        const HarshnessEnvironment harsh_env{melody_chord, m, &P, three, P.size() >= 2 ? P[1] : 0.0};
        auto M = [&](double pc) { return is_harsh_with_melody(harsh_env, pc); };
        const bool third_clash = three && !melody_chord && is_harsh_pitch_class_pair(m, P[1], P, true, P[1]);
        if (!(a >= b || a <= m || (M(pitch_class(a)) && harsh_remainder(a - m)) || (!melody_chord && a - m <= 2.0) ||
              (!melody_chord && b - m <= 2.0) || (M(pitch_class(b)) && harsh_remainder(b - m))))
            continue;
        RegisterContext q;
        q.side = c.context.side_kind;
        q.voice_count = 2.0;
        q.upper_voice_count = 2.0;
        q.melody_pitch = m;
        q.voice_index = std::numeric_limits<double>::quiet_NaN();
        q.default_ceiling = c.env.pitch_ceiling;
        const double r0 = upper_voice_ceiling_for_high_melody(q);
        // The same context is reused, so these two changes must follow the first call: r0 bounds
        // the lower voice from the ordinary ceiling, r1 the upper voice from the raised one.
        q.voice_index = 1.0;
        q.default_ceiling = c.env.raised_ceiling;
        const double r1 = upper_voice_ceiling_for_high_melody(q);

        const std::vector<double> X = placements({m + 4, m + 5, m + 7, m + 9, a}, P);
        const std::vector<double> Y = placements({m + 7, m + 9, m + 12, m + 15, m + 17, b}, P);
        // Any admissible pair beats this starting key, because its coverage shortfall is at most
        // 3, far below 99.
        std::array<double, 6> best_key{99, 99, 99, 99, 99, kInf};
        PitchPair best{a, b};
        for (double x : X) {
            if (!(x > m && x <= r0 && x >= c.env.pitch_floor) || !chord_tone(chord, x) || !in_scale(c.env, x)) continue;
            if ((M(pitch_class(x)) && harsh_remainder(x - m)) || x - m < 4.0 || rough_within_eight(x - m)) continue;
            for (double y : Y) {
                if (!(y > x && y <= r1) || !chord_tone(chord, y) || !in_scale(c.env, y)) continue;
                if ((M(pitch_class(y)) && harsh_remainder(y - m)) || y - x < 3.0 || y - m < 7.0 ||
                    rough_within_eight(y - m))
                    continue;
                const double gap = y - x, r = std::fmod(gap, 12.0);
                // Remainders 1 and 11 are refused at any width, 6 only within 8 semitones: a gap
                // of 6 fails but 18 passes.
                if (r == 1.0 || r == 11.0 || (gap <= 8.0 && r == 6.0)) continue;
                const bool on_third = three && (pitch_class(x) == P[1] || pitch_class(y) == P[1]);
                // After coverage and the third clash, the ideal is 5 and 9 above the melody with 4
                // between the voices. For m = 80 that is 85 and 89, which scores 0 in all three
                // spacing entries. The lower voice's fit outranks the upper's.
                const std::array<double, 6> key{
                    std::max(0.0, coverage_target(chord, melody_chord) - covered_count(chord, x, y, m, melody_chord)),
                    on_third && third_clash ? 1.0 : 0.0,
                    std::fabs(x - (m + 5.0)),
                    std::fabs(y - (m + 9.0)),
                    std::fabs(gap - 4.0),
                    std::fabs(x - a) + std::fabs(y - b)};
                if (key_smaller(key, best_key)) {
                    best_key = key;
                    best = {x, y};
                }
            }
        }
        if (best != PitchPair{a, b}) {
            c.lower(s) = best.first;
            c.upper(s) = best.second;
        }
    }
}

// Exchanges the pitches of a crossed pair, so the lower voice never ends above the upper one;
// equal pitches stay as they are.
void order_pair_per_slot(AboveCleanupSlots& c) {
    for (std::size_t s = 0; s < c.slots; ++s) {
        const double a = c.lower(s), b = c.upper(s);
        if (b < a) {
            c.lower(s) = b;
            c.upper(s) = a;
        }
    }
}

}  // namespace cantor::engine::two_above

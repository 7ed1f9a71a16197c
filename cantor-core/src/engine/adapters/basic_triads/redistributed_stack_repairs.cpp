/*
 * Three in-place passes over the slots, working from left to right: each reads the stacks as they
 * now stand, so a change made at one slot is what the following slots are measured against. For
 * each slot that meets its trigger, a pass builds pitch pools per voice, tries the combinations,
 * drops those that clash in a way the current stack does not or cost infinity, and writes the
 * winner only if it clears a final margin. Slots without a chord are skipped, and the work frame
 * stays unchanged throughout. Every voice needs a note at every index below the slot count.
 */
#include "engine/adapters/basic_triads/redistributed_stack_repairs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/adapters/basic_triads/redistributed_voice_candidates.hpp"
#include "engine/adapters/smooth_pop/same_pitch_class_multiset.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::redistributed {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A cost has to be lower by more than this to replace the best so far, so rounding noise cannot
// decide and the earlier candidate wins a near tie.
constexpr double kTie = 0.000001;
constexpr std::size_t kUpperPoolSize = 18;
constexpr std::array<double, 16> kAnchorSteps{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

// Takes an absolute distance and yields 1 or 0, so that callers can add the results up as a count
// of leaps; exactly 12 already counts.
std::size_t octave(double d) { return d >= 12.0 ? 1 : 0; }

// Octave count, largest leap and exact-octave count of a stack against the one before it.
struct LeapShape {
    std::size_t octaves = 0;
    double largest = 0.0;
    std::size_t exact = 0;
};

// For example, 64/72/48 against 52/67/48 gives distances 12, 5 and 0, so one octave leap, largest
// 12, one exact.
LeapShape leap_shape(const RedistributedStack& s, const RedistributedStack& p) {
    LeapShape shape;
    for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::fabs(s[k] - p[k]);
        shape.octaves += octave(d);
        shape.largest = std::max(shape.largest, d);
        if (d == 12.0) ++shape.exact;
    }
    return shape;
}

// (octaves, largest, exact) compared in that order.
bool fewer_leaps(const LeapShape& a, const LeapShape& b) {
    if (a.octaves != b.octaves) return a.octaves < b.octaves;
    if (a.largest != b.largest) return a.largest < b.largest;
    // Reached only when the count and the largest leap both tie: leaps of 14 and 13 then beat
    // leaps of 14 and 12, because the second pair holds an exact octave.
    return a.exact < b.exact;
}

bool same_leaps(const LeapShape& a, const LeapShape& b) {
    return a.octaves == b.octaves && a.largest == b.largest && a.exact == b.exact;
}

void keep_first(std::vector<double>& list, std::size_t n) {
    if (list.size() > n) list.resize(n);
}

// ---- Upper octave leaps ----

struct UpperLeapPair {
    // Here p is the stack open to change, h the one it leaps to, and q the one before p, absent
    // when p is the first slot. The melody pitches mp, mj and mq belong to p, h and q in that
    // order.
    RedistributedStack p, h;
    std::optional<RedistributedStack> q;
    double mp = 0.0, mj = 0.0, mq = 0.0;
    // Points at the chord of p's slot inside the work frame. It has to be set before the pool or
    // cost functions run, since both dereference it.
    const std::vector<double>* chord = nullptr;
    BelowFlags flags{};
};

// Prices s in place of p: its own cost with p as reference, the motion onward to h at weight 1.9,
// and the motion in from q at 0.9. The way out counts for more because that is the leap being
// repaired.
double upper_leap_repair_cost(const RedistributedWork& work, const UpperLeapPair& pair, const RedistributedStack& s) {
    const double c = redistributed_stack_cost(work, s, pair.p, pair.mp, *pair.chord, pair.flags);
    if (!std::isfinite(c)) return kInf;
    double cost = c + 1.9 * redistributed_transition_cost(s, pair.h, pair.mp, pair.mj);
    if (pair.q) cost += 0.9 * redistributed_transition_cost(*pair.q, s, pair.mq, pair.mp);
    return cost;
}

std::vector<double> upper_leap_pool(const RedistributedWork& work, const UpperLeapPair& pair, std::size_t voice) {
    const bool below = pair.flags[voice];
    std::vector<double> pool = redistributed_voice_candidates(work, voice, pair.p[voice], pair.mp, *pair.chord, false,
                                                              below, pair.h[voice]);
    pool = extend_with_anchor_steps(pool, pair.h[voice], pair.p[voice],
                                    pair.q ? std::optional<double>((*pair.q)[voice]) : std::nullopt);
    const std::array<bool, 2> sides{pair.flags[kLower], pair.flags[kUpper]};
    if (voice == kLower) {
        redistributed_candidates::keep_first_voice_side_candidates(pool, sides, pair.mp, work.scale_pitch_classes);
    } else {
        redistributed_candidates::keep_second_voice_side_candidates(pool, sides, pair.mp, work.scale_pitch_classes);
    }
    // Sorting comes before the cut, so the 18 pitches that survive are the ones nearest to where
    // the voice lands in h. Cutting first would keep whichever pitches happened to be generated
    // early.
    sort_by_distance_from(pool, pair.h[voice]);
    keep_first(pool, kUpperPoolSize);
    return pool;
}

// ---- Repeated voices ----

struct RepeatSlot {
    // Here h is the stack open to change, p the one before it and n the one after, absent at the
    // last slot.
    RedistributedStack p, h;
    std::optional<RedistributedStack> n;
    double m = 0.0, mp = 0.0, mn = 0.0;
    const std::vector<double>* chord = nullptr;
    bool upper_repeated = false;
    bool bass_repeated = false;
};

double repeated_voice_variation_cost(const RedistributedWork& work, const RepeatSlot& slot,
                                     const RedistributedStack& s) {
    // The flags are all false because the calling pass has already skipped slots where an upper
    // voice may sit at or below the melody.
    double c = redistributed_stack_cost(work, s, slot.h, slot.m, *slot.chord, BelowFlags{});
    if (!std::isfinite(c)) return kInf;
    c += 1.35 * redistributed_transition_cost(slot.p, s, slot.mp, slot.m);
    if (slot.n) c += 0.3 * redistributed_transition_cost(s, *slot.n, slot.m, slot.mn);

    const std::size_t was = parallel_perfect_pair_count(slot.p, slot.h, slot.mp, slot.m);
    const std::size_t now = parallel_perfect_pair_count(slot.p, s, slot.mp, slot.m);
    // This return also protects the unsigned subtraction below, which would wrap round if now
    // exceeded was. Each parallel perfect removed on the way in earns 70.
    if (now > was) return kInf;
    c -= 70.0 * static_cast<double>(was - now);
    // The way out is held to the same rule: s may not have more parallel perfects into the next
    // stack than h has.
    if (slot.n && parallel_perfect_pair_count(slot.h, *slot.n, slot.m, slot.mn) <
                      parallel_perfect_pair_count(s, *slot.n, slot.m, slot.mn))
        return kInf;

    // When the flag is set, h and p hold the same upper pitch, so any move away from it earns both
    // rewards, 340 in all. The bass likewise earns 180 + 40 = 220. The current stack itself earns
    // neither.
    if (slot.upper_repeated) {
        if (s.upper != slot.p.upper) c -= 260.0;
        if (s.upper != slot.h.upper) c -= 80.0;
    }
    if (slot.bass_repeated) {
        if (s.bass != slot.p.bass) c -= 180.0;
        if (s.bass != slot.h.bass) c -= 40.0;
    }

    const std::vector<double>& chord = *slot.chord;
    const double m = slot.m;
    // Melody 60 with 64 and 67 above it and bass 48, under chord pitch classes 0, 4 and 7,
    // qualifies: the gaps are 4, 7 and 3, and all three chord tones sound. The current stack can
    // earn this bonus too, so it only favours a candidate over a current stack that lacks it.
    const bool close_position =
        m < s.lower && m < s.upper && s.bass < m && s.lower - m >= 3.0 && s.lower - m <= 9.0 && s.upper - m >= 6.0 &&
        s.upper - m <= 12.0 && s.upper - s.lower >= 3.0 && s.upper - s.lower <= 4.0 &&
        contains_value(chord, pitch_class(s.lower)) && contains_value(chord, pitch_class(s.upper)) &&
        sounded_chord_tone_count(s, m, chord) >= std::min<std::size_t>(3, chord.size());
    if (close_position) c -= 220.0;
    return c;
}

}  // namespace

std::vector<double> extend_with_anchor_steps(const std::vector<double>& pitches, double a, double b,
                                             std::optional<double> c) {
    std::vector<double> out = pitches;
    // Overlapping anchors add little: 62 as a second anchor after 60 is already present as 60 + 2.
    const auto add_around = [&out](double anchor) {
        push_unique_value(out, anchor);
        for (double step : kAnchorSteps) push_unique_value(out, anchor + step);
    };
    add_around(a);
    add_around(b);
    if (c) add_around(*c);
    return out;
}

void repair_upper_octave_leaps(std::vector<Voice>& voices, const RedistributedWork& work) {
    // Slot j only supplies the landing; the slot rewritten is j - 1. Starting at 1 leaves zero or
    // one slot untouched.
    for (std::size_t j = 1; j < work.slot_count; ++j) {
        UpperLeapPair pair;
        pair.p = stack_at(voices, j - 1);
        pair.h = stack_at(voices, j);
        if (j >= 2) pair.q = stack_at(voices, j - 2);
        pair.mp = work.slot_melody[j - 1];
        pair.mj = work.slot_melody[j];
        if (j >= 2) pair.mq = work.slot_melody[j - 2];
        if (std::fabs(pair.mj - pair.mp) > 3.0) continue;
        const RedistributedStack& p = pair.p;
        const RedistributedStack& h = pair.h;
        // Melody 72 to 74 with the lower voice going 62 to 77 qualifies: a leap of 15 from below
        // the melody to above it. As the melody moves by at most 3, a leap that passes this test
        // always goes upward.
        const bool leap_lower = std::fabs(h.lower - p.lower) >= 12.0 && h.lower > pair.mj && p.lower <= pair.mp;
        const bool leap_upper = std::fabs(h.upper - p.upper) >= 12.0 && h.upper > pair.mj && p.upper <= pair.mp;
        if (!leap_lower && !leap_upper) continue;
        pair.chord = &work.slot_chords[j - 1];
        if (pair.chord->empty()) continue;
        // A voice already at or below the melody keeps that right, whatever the register test
        // says; otherwise its present side would be ruled out.
        pair.flags = {p.lower <= pair.mp || upper_voice_may_go_below(work, p.lower, pair.mp),
                      p.upper <= pair.mp || upper_voice_may_go_below(work, p.upper, pair.mp), false};

        const std::vector<double> lows = upper_leap_pool(work, pair, kLower);
        const std::vector<double> ups = upper_leap_pool(work, pair, kUpper);
        if (lows.empty() || ups.empty()) continue;
        const double k0 = upper_leap_repair_cost(work, pair, p);
        // Without a finite cost for the current stack there is no baseline for the saving of 16
        // required below, so the slot is left alone.
        if (!std::isfinite(k0)) continue;

        RedistributedStack best = p;
        const auto count_of = [&](double x, double y) {
            return octave(std::fabs(h.lower - x)) + octave(std::fabs(h.upper - y));
        };
        const std::size_t c0 = count_of(p.lower, p.upper);
        std::size_t best_count = c0;
        double best_leap = std::max(std::fabs(h.lower - p.lower), std::fabs(h.upper - p.upper));
        double best_cost = k0;
        for (double x : lows) {
            // A voice that triggered the repair must now land less than an octave away. In the
            // example above, 67 passes because 77 is 10 away, while 65 fails at exactly 12.
            if (leap_lower && std::fabs(h.lower - x) >= 12.0) continue;
            for (double y : ups) {
                if (y <= x || (leap_upper && std::fabs(h.upper - y) >= 12.0)) continue;
                const RedistributedStack s{x, y, p.bass};
                if (introduces_new_clash(s, p, pair.mp)) continue;
                const std::size_t c = count_of(x, y);
                const double g = std::max(std::fabs(h.lower - x), std::fabs(h.upper - y));
                const double k = upper_leap_repair_cost(work, pair, s);
                if (!std::isfinite(k)) continue;
                // Fewer octave leaps win first, then the smaller of the two voices' largest leap,
                // and cost only settles ties. A chosen stack may therefore cost more than one it
                // displaced.
                const bool better = c < best_count || (c == best_count && g < best_leap) ||
                                    (c == best_count && g == best_leap && k + kTie < best_cost);
                if (!better) continue;
                best = s;
                best_count = c;
                best_leap = g;
                best_cost = k;
            }
        }
        // Only the overall winner faces this gate: it must remove at least one octave leap and
        // also be 16 cheaper than the current stack. The bass is never changed, so just the two
        // upper notes are written.
        if (best != p && best_count < c0 && k0 - best_cost >= 16.0) {
            voices[kLower].notes[j - 1].pitch = best.lower;
            voices[kUpper].notes[j - 1].pitch = best.upper;
        }
    }
}

void repair_leap_stacks(std::vector<Voice>& voices, const RedistributedWork& work) {
    for (std::size_t a = 1; a < work.slot_count; ++a) {
        const std::vector<double>& chord = work.slot_chords[a];
        if (chord.empty()) continue;
        const RedistributedStack h = stack_at(voices, a);
        // Unlike the upper voice repair, this pass changes the landing slot and keeps the one
        // before it, which may itself have just been rewritten.
        const RedistributedStack p = stack_at(voices, a - 1);
        const LeapShape current = leap_shape(h, p);
        if (current.octaves == 0) continue;
        const bool has_next = a + 1 < work.slot_count;
        const std::optional<RedistributedStack> next =
            has_next ? std::optional<RedistributedStack>(stack_at(voices, a + 1)) : std::nullopt;
        const double m = work.slot_melody[a];
        const double mp = work.slot_melody[a - 1];
        const double mn = has_next ? work.slot_melody[a + 1] : 0.0;
        const BelowFlags flags{upper_voice_may_go_below(work, h.lower, m), upper_voice_may_go_below(work, h.upper, m),
                               false};

        // Motion from the slot before dominates at weight 2.35, against 0.72 for the stack itself
        // and 0.58 for the motion onward.
        const auto cost_of = [&](const RedistributedStack& s) {
            const double c = redistributed_stack_cost(work, s, h, m, chord, flags);
            if (!std::isfinite(c)) return kInf;
            double k = 0.72 * c + 2.35 * redistributed_transition_cost(p, s, mp, m);
            if (next) k += 0.58 * redistributed_transition_cost(s, *next, m, mn);
            const double dl = std::fabs(s.lower - p.lower);
            const double du = std::fabs(s.upper - p.upper);
            for (std::size_t v = 0; v < 3; ++v) {
                const double d = std::fabs(s[v] - p[v]);
                // The surcharges add up: an exact octave costs 130 + 420 = 550 in the bass, 690 in
                // the lower voice and 640 in the upper, while a leap of 13 costs 420, 560 and 510.
                if (d == 12.0) k += 130.0;
                if (d >= 12.0) k += 420.0;
            }
            if (dl >= 12.0) k += 140.0;
            if (du >= 12.0) k += 90.0;
            return k;
        };
        std::array<std::vector<double>, 3> pools;
        for (std::size_t v = 0; v < 3; ++v) {
            const bool bass = v == kBass;
            const bool below = flags[v];
            const std::vector<double> start =
                redistributed_voice_candidates(work, v, h[v], m, chord, bass, below, p[v]);
            pools[v] = widened_voice_candidates(work, start, v, bass, below, p[v],
                                                next ? std::optional<double>((*next)[v]) : std::nullopt, h, m, chord);
        }

        const double k0 = cost_of(h);
        RedistributedStack best = h;
        LeapShape best_shape = current;
        double best_cost = k0;
        for (double x : pools[kLower]) {
            // An upper voice may never double the melody pitch, even where its flag lets it go
            // below; the bass must stay strictly under the melody.
            if (x == m || (!flags[kLower] && x <= m)) continue;
            for (double y : pools[kUpper]) {
                if (y <= x || y == m || (!flags[kUpper] && y <= m)) continue;
                for (double z : pools[kBass]) {
                    if (z >= m) continue;
                    const RedistributedStack s{x, y, z};
                    if (introduces_new_clash(s, h, m)) continue;
                    const double k = cost_of(s);
                    if (!std::isfinite(k)) continue;
                    const LeapShape shape = leap_shape(s, p);
                    // Leap shape ranks before cost, and the search starts from the current shape,
                    // so no candidate with worse leaps can ever become the best.
                    const bool better =
                        fewer_leaps(shape, best_shape) || (same_leaps(shape, best_shape) && k + kTie < best_cost);
                    if (!better) continue;
                    best = s;
                    best_shape = shape;
                    best_cost = k;
                }
            }
        }
        // With equal octave counts, bringing the largest leap from 15 to 12 is enough, but 13 to
        // 12 also needs a saving of 14. If the current stack costs infinity, any finite winner
        // meets that saving.
        const bool clearly_better = best_shape.octaves < current.octaves ||
                                    current.largest - best_shape.largest >= 2.0 || k0 - best_cost >= 14.0;
        if (best != h && std::isfinite(best_cost) && fewer_leaps(best_shape, current) && clearly_better)
            write_stack(voices, a, best);
    }
}

void vary_repeated_voices(std::vector<Voice>& voices, const RedistributedWork& work) {
    for (std::size_t j = 1; j < work.slot_count; ++j) {
        RepeatSlot slot;
        slot.m = work.slot_melody[j];
        slot.mp = work.slot_melody[j - 1];
        const double step = std::fabs(slot.m - slot.mp);
        // Both melody pitches must lie below 76, and a held melody or a step beyond 5 is left
        // alone.
        if (!(slot.m < 76.0 && slot.mp < 76.0 && step >= 1.0 && step <= 5.0)) continue;
        slot.h = stack_at(voices, j);
        slot.p = stack_at(voices, j - 1);
        // The stack before is read after any change made there, so moving one note of a run can
        // end the repetition for the next: with 67, 67, 67, changing the second means the third no
        // longer repeats.
        slot.upper_repeated = slot.h.upper == slot.p.upper;
        slot.bass_repeated = slot.h.bass == slot.p.bass;
        if (!slot.upper_repeated && !slot.bass_repeated) continue;
        const std::vector<double>& chord = work.slot_chords[j];
        if (chord.empty()) continue;
        if (upper_voice_may_go_below(work, slot.h.lower, slot.m) || upper_voice_may_go_below(work, slot.h.upper, slot.m))
            continue;
        const bool has_next = j + 1 < work.slot_count;
        // A match with either neighbour is enough, so the first slot of a new chord still
        // qualifies when the chord lasts into the next slot.
        const bool same_chord = same_pitch_class_multiset(work.slot_chords[j - 1], chord) ||
                                (has_next && same_pitch_class_multiset(work.slot_chords[j + 1], chord));
        if (!same_chord) continue;
        if (has_next) {
            slot.n = stack_at(voices, j + 1);
            slot.mn = work.slot_melody[j + 1];
        }
        slot.chord = &chord;

        const std::vector<double> lows =
            redistributed_voice_candidates(work, kLower, slot.h.lower, slot.m, chord, false, false, slot.p.lower);
        const std::vector<double> ups =
            redistributed_voice_candidates(work, kUpper, slot.h.upper, slot.m, chord, false, false, slot.p.upper);
        const std::vector<double> basses =
            redistributed_voice_candidates(work, kBass, slot.h.bass, slot.m, chord, true, false, slot.p.bass);

        const double k0 = repeated_voice_variation_cost(work, slot, slot.h);
        // The search starts 280 above the current cost, so a dearer stack can win. With a current
        // cost of 100, candidates must come in under 380.
        double best_value = k0 + 280.0;
        RedistributedStack best = slot.h;
        for (double x : lows) {
            if (!(x > slot.m)) continue;
            for (double y : ups) {
                if (!(y > x && y > slot.m)) continue;
                const bool moves_upper = y != slot.h.upper && slot.upper_repeated;
                // Together with the bass test in the inner loop, this makes every candidate move
                // at least one voice that was repeating; changing only the lower voice does not
                // count.
                if (!moves_upper && !slot.bass_repeated) continue;
                for (double z : basses) {
                    if (!(z < slot.m)) continue;
                    if (!moves_upper && z == slot.h.bass) continue;
                    const RedistributedStack s{x, y, z};
                    if (introduces_new_clash(s, slot.h, slot.m)) continue;
                    const double k = repeated_voice_variation_cost(work, slot, s);
                    if (best_value > k + kTie) {
                        best_value = k;
                        best = s;
                    }
                }
            }
        }
        // The margin of 18 brings the real limit down to 262 above the current cost. With 100 as
        // before, 362 is written, while 370 wins the search but is dropped.
        if (best != slot.h && std::isfinite(best_value) && k0 + 280.0 >= best_value + 18.0) write_stack(voices, j, best);
    }
}

}  // namespace cantor::engine::redistributed

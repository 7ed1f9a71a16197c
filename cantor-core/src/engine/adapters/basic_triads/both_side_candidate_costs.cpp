/*
 * Prices pitches for voices placed on both sides of a melody; lower is better, and rewards are
 * subtracted, so a total can be negative. The full stack cost adds chord coverage, terms for each
 * voice, terms for each pair and register rules. The pair cost builds on it for an upper and
 * middle voice over a given bass, charging some faults a second time. The last functions rate a
 * single pitch without looking at the other voices.
 */
#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {

namespace {

// Compares exactly, so only whole-semitone remainders can match; 6.5 matches nothing.
bool is_one_of(double r, std::initializer_list<double> set) {
    for (double v : set) {
        if (r == v) return true;
    }
    return false;
}


// Limits for a melody of 84 and up. The middle voice may lie a1 and the bass b1 under the melody
// before it pays; a2 ends the rewarded range of the middle voice, and b2 to b3 is that of the
// bass.
struct HighMelodyTerms {
    double a1, b1, a2, b2, b3;
};
HighMelodyTerms high_melody_terms(double m) {
    if (m < 90.0) return {12, 16, 9, 11, 16};
    if (m < 96.0) return {11, 16, 9, 10, 15};
    return {10, 15, 8, 10, 14};
}

// Limits for a melody of 57 and up: e1 is the free distance of the bass under the melody and e2 to
// e3 its rewarded range, e4 is the widest rewarded gap between middle and bass, and e5 is how far
// that gap may exceed the distance from melody to middle.
struct MiddleMelodyTerms {
    double e1, e2, e3, e4, e5;
};
MiddleMelodyTerms middle_melody_terms(double m) {
    if (m < 61.0) return {17, 10, 15, 11, 9};
    if (m < 66.0) return {16, 10, 14, 10, 8};
    return {15, 9, 13, 9, 7};
}

}  // namespace

// A low melody replaces the given floor with a fixed one, and each limit is inclusive: a melody of
// 48 gives 38, one of 53 gives inner_floor.
double three_voice_middle_floor(double m, double inner_floor) {
    if (m <= 45.0) return 37.0;
    if (m <= 48.0) return 38.0;
    if (m <= 52.0) return 39.0;
    return inner_floor;
}

// Has one step more than the middle floor, so the given bass floor takes over only above a melody
// of 55.
double three_voice_bass_floor(double m, double bass_floor) {
    if (m <= 45.0) return 31.0;
    if (m <= 48.0) return 33.0;
    if (m <= 52.0) return 34.0;
    if (m <= 55.0) return 35.0;
    return bass_floor;
}

// Adds one voice's share to the running cost. Voice 0 belongs above the melody, voices 1 and 2
// below it. Charges pile up: a pitch outside both the allowed list and the chord pays 900 + 1400 =
// 2300.
void add_three_voice_terms(double& cost, std::size_t voice, double pitch, double current,
                           const ThreeVoiceStackFacts& f, double middle, double bass) {
    const double m = f.melody, D = pitch;
    const double F = std::fabs(D - m), G = fmod12(F);
    cost += 1.35 * std::fabs(D - current);
    if (f.allowed_pitch_classes && !contains_value(*f.allowed_pitch_classes, pitch_class(D))) cost += 900.0;
    if (!contains_value(f.chord_pitch_classes, pitch_class(D))) cost += 1400.0;
    const double floor = voice == 0   ? f.inner_floor
                         : voice == 1 ? three_voice_middle_floor(m, f.inner_floor)
                                      : three_voice_bass_floor(m, f.bass_floor);
    if (D < floor) cost += 1200.0;
    const bool semitone = G == 1.0 || G == 11.0;
    if (voice == 0) {
        if (D <= m) cost += 1600.0;
        // Works on the remainder, so compound intervals count too: 13 semitones from the melody
        // costs 1600, 23 costs 1100.
        if (semitone) cost += F <= 18.0 ? 1600.0 : 1100.0;
        if (G == 6.0 && F <= 8.0) cost += 720.0;
        if (F <= 5.0 && (G == 2.0 || G == 10.0)) cost += 170.0;
        if (F <= 3.0) cost += 120.0;
    } else if (voice == 1) {
        if (D >= m) cost += 1600.0;
        if (m - D < 3.0) cost += 760.0;
        if (semitone) cost += F <= 18.0 ? 1700.0 : 1200.0;
        if (G == 6.0 && F <= 8.0) cost += 760.0;
        if (F <= 6.0 && (G == 2.0 || G == 10.0)) cost += 220.0;
        if (m - D >= 4.0 && m - D <= 9.0) cost -= 18.0;
    } else {
        if (D >= m) cost += 1600.0;
        if (semitone) {
            cost += F <= 18.0 ? 1400.0 : 900.0;
        } else {
            if (D <= 52.0 && F <= 8.0 && G == 6.0) cost += 180.0;
            if (D <= 52.0 && F <= 6.0 && (G == 2.0 || G == 10.0)) cost += 100.0;
        }
        if (f.root) {
            // The outer wrap is needed because the difference can be negative: class 4 over root 9
            // gives -5, which wraps to 7, the fifth.
            const double r = pitch_class(pitch_class(D) - *f.root);
            if (r == 0.0) cost -= 36.0;
            else if (r == 7.0) cost -= 14.0;
            else if (std::max(middle, bass) <= 60.0) cost += 16.0;
        }
    }
}

double three_voice_stack_cost(const std::array<double, 3>& stack, const std::array<double, 3>& current,
                              const ThreeVoiceStackFacts& f) {
    const double m = f.melody;
    const std::span<const double> chord = f.chord_pitch_classes;
    const std::span<const double> pitches(stack);
    const InPlacePitchClasses<3> classes(stack);
    const std::span<const double> covered = classes.view();
    // The harsh tests read the third of a triad.
    const bool triad = chord.size() > 2;
    const double third = triad ? chord[1] : 0.0;
    double missing = 0.0;
    for (double q : chord)
        if (!contains_value(covered, q)) missing += 1.0;
    // Missing tones that would clash with the melody are excused.
    const double harsh = double(count_harsh_non_chord_pairs(m, chord, covered, triad, third));
    // The limit at zero keeps excused tones from turning into a reward. Two missing tones with one
    // excused cost 190.
    double cost = 190.0 * std::max(0.0, missing - harsh);
    if (clashes_with_listed_pitch_class(m, chord, pitches, triad, third)) cost += 360.0;

    const double T = stack[0], M = stack[1], N = stack[2];
    for (std::size_t v = 0; v < 3; ++v) add_three_voice_terms(cost, v, stack[v], current[v], f, M, N);

    // Cost between any two voices, whichever is higher: a unison pays 900, 13 semitones apart 1800
    // and 25 apart 1300.
    const auto pair_term = [](double a, double b) {
        const double d = std::fabs(a - b), g = fmod12(d);
        double c = a == b ? 900.0 : 0.0;
        if (g == 1.0 || g == 11.0) c += d <= 24.0 ? 1800.0 : 1300.0;
        if (g == 6.0 && d <= 8.0) c += 180.0;
        return c;
    };
    cost += pair_term(T, M) + pair_term(T, N) + pair_term(M, N);

    // The lower pair's register.
    const double gap = M - N, gr = fmod12(std::fabs(gap));
    const bool low = low_register_pair(M, N), mid = middle_register_pair(M, N);
    if (M <= N) cost += 1400.0;
    // These steps accumulate. In the low register a gap of 1 pays 1200 + 820 + 800 + 260 = 3080, a
    // gap of 4 only 180. The gap keeps its sign, so crossed voices meet the upper limits as well.
    if (low && gap <= 1.0) cost += 1200.0;
    if (low && gap <= 2.0) cost += 820.0;
    if (low && gap <= 3.0) {
        cost += 800.0;
        if (is_one_of(gr, {1, 2, 10, 11})) cost += 260.0;
    } else if (low && gap <= 4.0) {
        cost += 180.0;
    }
    if (mid && gap <= 8.0 && is_one_of(gr, {1, 6, 11})) cost += 900.0;
    if (mid && gap <= 6.0 && is_one_of(gr, {1, 2, 10, 11})) cost += 260.0;
    if (gap <= 12.0 && pitch_class(M) == pitch_class(N)) {
        if (low) cost += 180.0;
        if (mid) cost += 120.0;
    }

    const double d2 = m - M, d3 = m - N;
    // Under a high melody the lower voices must not fall too far behind: with the melody at 84 and
    // the middle at 70, the distance of 14 exceeds 12 by 2 and pays 240. The difference d3 - d2 is
    // the gap between middle and bass.
    if (m >= 84.0) {
        const HighMelodyTerms h = high_melody_terms(m);
        if (d2 > h.a1) cost += 120.0 * (d2 - h.a1);
        if (d3 > h.b1) cost += 72.0 * (d3 - h.b1);
        if (d2 >= 4.0 && d2 <= h.a2) cost -= 36.0;
        if (d3 >= h.b2 && d3 <= h.b3) cost -= 28.0;
        if (d3 - d2 > 9.0) cost += 28.0 * (d3 - d2 - 9.0);
    }
    // With melody 60, middle 55 and bass 48, the bass distance of 12 earns 18 and the gap of 7
    // earns 32. From 84 up this block can apply together with the one above.
    if (m >= 57.0 && d2 >= 3.0 && d2 <= 10.0 && M > N) {
        const MiddleMelodyTerms k = middle_melody_terms(m);
        if (d3 > k.e1) cost += 48.0 * (d3 - k.e1);
        if (d3 >= k.e2 && d3 <= k.e3) cost -= 18.0;
        if (gap >= 5.0 && gap <= k.e4) cost -= 32.0;
        else if (gap > k.e4) cost += 24.0 * (gap - k.e4);
        if (gap - d2 > k.e5) cost += 22.0 * (gap - d2 - k.e5);
    }

    if (low && gap >= 5.0 && gap <= 9.0) cost -= 120.0;
    if (mid && gap >= 4.0 && gap <= 9.0 && !is_one_of(gr, {1, 6, 11})) cost -= 80.0;

    const double P = std::fabs(T - M), Q = fmod12(P);
    if (P <= 8.0 && is_one_of(Q, {1, 6, 11})) cost += 520.0;
    if (P <= 6.0 && is_one_of(Q, {1, 2, 10, 11})) cost += 180.0;
    if (P >= 4.0 && P <= 9.0 && !is_one_of(Q, {1, 6, 11})) cost -= 20.0;

    // The finer stack score is consulted only for stacks that already have the right shape: one
    // voice above the melody, two below, and moderate gaps. It adds nothing when it returns no
    // score.
    if (T <= 84.0 && T > m && M < m && N < m && gap >= 4.0 && gap <= 12.0 && P >= 4.0 && P <= 9.0 && N >= 36.0) {
        StackScoreView in;
        in.root_pitch_class = f.root;
        if (chord.size() > 2) in.fifth_pitch_class = chord[2];
        in.voice_pitches = pitches;
        in.chord_pitch_classes = chord;
        in.previous_pitches = current;
        in.melody_pitch = m;
        in.emphasize_top_third = false;
        if (const auto score = score_three_voice_stack(in)) cost += *score;
    }
    return cost;
}

double three_voice_pair_cost(double x0, double u, const ThreePairSlot& slot, const ThreeVoiceStackFacts& f) {
    const double a = x0, b = u, bass = slot.bass, m = f.melody;
    // The bass is passed as its own current pitch, so it pays no motion.
    double cost = three_voice_stack_cost({a, b, bass}, {slot.current_upper, slot.current_middle, bass}, f);
    // Comes on top of the 1600 the stack cost already charges. The charge is much smaller when the
    // ceiling leaves less than two semitones above the melody, since hardly any pitch could then
    // comply.
    if (a <= m) cost += slot.ceiling < m + 2.0 ? 280.0 : 2200.0;
    if (b >= m) cost += 2200.0;
    if (a <= b) cost += 2600.0;
    if (b <= bass) cost += 1800.0;
    const double P = std::fabs(a - b), Q = fmod12(P);
    if (P <= 12.0 && pitch_class(a) == pitch_class(b)) cost += 620.0;
    // Together with the seconds charge below, a semitone apart pays 920 + 260 = 1180 here, and 11
    // or 13 apart pays 1280.
    if (Q == 1.0 || Q == 11.0) cost += P <= 8.0 ? 920.0 : 1280.0;
    if (Q == 6.0 && P <= 8.0) cost += 920.0;
    if (P <= 6.0 && is_one_of(Q, {1, 2, 10, 11})) cost += 260.0;
    const double g = b - bass, R = fmod12(std::fabs(g));
    if (g <= 8.0 && is_one_of(R, {1, 6, 11})) cost += 260.0;
    if (g <= 3.0 && low_register_pair(b, bass)) cost += 460.0;
    if (m >= 84.0) {
        const HighMelodyTerms h = high_melody_terms(m);
        const double d2 = m - b, d3 = m - bass;
        // Adds to the 120 per semitone of the stack cost, so each semitone beyond the limit costs
        // 210 in total.
        if (d2 > h.a1) cost += 90.0 * (d2 - h.a1);
        if (d3 > h.b1) cost += 54.0 * (d3 - h.b1);
        if (d2 >= 4.0 && d2 <= h.a2) cost -= 28.0;
    }
    return cost;
}

// Repackages the input for the overload above. The allowed list is borrowed by pointer, not
// copied, so the facts must not outlive the input.
double three_voice_pair_cost(double x0, double u, const ThreeVoicePairInput& in) {
    const ThreeVoiceStackFacts facts{in.melody, in.chord_pitch_classes, in.root,
                                     in.allowed_pitch_classes ? &*in.allowed_pitch_classes : nullptr, in.inner_floor,
                                     in.bass_floor};
    return three_voice_pair_cost(x0, u, ThreePairSlot{in.current_upper, in.current_middle, in.bass, in.ceiling}, facts);
}

double voice_candidate_cost(const VoiceCandidateOrder& o, double p) {
    double cost = std::fabs(p - o.current);
    if (!is_chord_tone(o.chord_pitch_classes, p)) cost += 16.0;
    if (o.upper) {
        // Wants the upper voice at least 3 over the melody: with the melody at 60, a pitch of 61
        // pays 8 * 2 = 16. The middle and bass are charged in the same way for rising past 4 and 7
        // under it.
        cost += 8.0 * std::max(0.0, o.melody + 3.0 - p);
    } else if (o.middle) {
        cost += 7.0 * std::max(0.0, p - (o.melody - 4.0));
    } else if (o.bass) {
        cost += 4.0 * std::max(0.0, p - (o.melody - 7.0));
    }
    if (o.bass && o.root) {
        const double c = pitch_class(p);
        if (c == *o.root) cost -= 18.0;
        else if (c == pitch_class(*o.root + 7.0)) cost -= 8.0;
    }
    return cost;
}

// Strict comparison: with equal costs neither pitch comes first, as a sort comparator requires.
bool voice_candidate_less(double a, double b, const VoiceCandidateOrder& o) {
    return voice_candidate_cost(o, a) < voice_candidate_cost(o, b);
}

double both_side_pitch_cost(double x, const BothSidePitchCost& c) {
    static const std::vector<double> kNear{3, 4, 5, 7, 9}, kWide{5, 7, 8, 9, 12};
    // Distance in the wanted direction, negative on the wrong side of the reference, which
    // therefore also pays the closeness charge below.
    const double a = c.upward ? x - c.reference : c.reference - x;
    const double e = std::fmod(std::fabs(a), 12.0);
    const double g = interval_fit(a, c.near ? kNear : kWide);
    double cost = std::fabs(x - c.anchor) + g * (c.upward ? 22.0 : 14.0);
    const double pc = pitch_class(x);
    if (!c.chord_pitch_classes || !contains_value(*c.chord_pitch_classes, pc)) cost += 50.0;
    // Going upward from 60, a pitch of 61 pays 320 here plus 260 for closeness, while 73 pays only
    // 120.
    if (is_one_of(e, {1, 6, 11})) cost += a > 12.0 ? 120.0 : (c.upward ? 320.0 : 260.0);
    if (c.upward && a < 3.0) cost += 260.0;
    if (!c.upward && a < 5.0) cost += 220.0;
    if (!c.upward && c.first_class && c.second_class && pc != *c.first_class && pc != *c.second_class) cost += 8.0;
    return cost;
}

}  // namespace cantor::engine

/*
 * Rates a lower and upper pitch against a melody and chord; a smaller result is better, and
 * infinity marks a pair that may not be used. Admission tests come first, then costs for each
 * voice, for the gap between them, for chord content and for motion from the previous pair. The
 * high-melody flag switches to looser admission and a different set of voice costs. Rebates are
 * subtracted along the way, so a good pair can score below zero.
 */
#include "engine/adapters/basic_triads/basic_triads_pair_score.hpp"

#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty target list returns infinity, since nothing lowers the starting value.
double nearest(double value, std::initializer_list<double> targets) {
    double best = kInf;
    for (double t : targets) best = std::fmin(best, std::fabs(value - t));
    return best;
}

// Comparison is exact, so a fractional distance such as 6.5 matches none of the whole numbers the
// callers list.
bool is_one_of(double value, std::initializer_list<double> set) {
    for (double v : set) {
        if (v == value) return true;
    }
    return false;
}

}  // namespace

double score_basic_triads_pair(const PairScoreContext& context, PitchPair candidate, PitchPair reference,
                               const std::optional<PitchPair>& previous, double melody,
                               const std::vector<double>& chord, bool high_melody,
                               std::optional<double> root, std::optional<double> fifth) {
    const double lower = candidate.first;
    const double upper = candidate.second;
    const bool hm = high_melody;
    const double pc_lower = pitch_class(lower);
    const double pc_upper = pitch_class(upper);

    // Admission.
    if (upper <= lower) return kInf;
    if (upper > (hm ? context.raised_ceiling : context.ordinary_ceiling)) return kInf;
    if (lower < context.floor) return kInf;
    if (!hm && (lower <= melody || upper <= melody)) return kInf;
    // Matters in high-melody mode, where the previous test is skipped: voices may lie on either
    // side of the melody but not on it.
    if (lower == melody || upper == melody) return kInf;
    if (context.allowed_pitch_classes &&
        (!contains_value(*context.allowed_pitch_classes, pc_lower) ||
         !contains_value(*context.allowed_pitch_classes, pc_upper))) {
        return kInf;
    }
    // High-melody mode lets off-chord pitches through and charges them in the voice loop instead.
    if (!hm && (!contains_value(chord, pc_lower) || !contains_value(chord, pc_upper))) return kInf;

    const double pc_melody = pitch_class(melody);
    const bool melody_chord_tone = contains_value(chord, pc_melody);
    const bool triad = chord.size() >= 3;
    const double third = triad ? chord[1] : 0.0;
    // The second chord entry is taken as the third. The clash is considered only for an off-chord
    // melody over three or more entries.
    const bool third_clash = triad && !melody_chord_tone && is_harsh_pitch_class_pair(melody, third, chord, true, third);
    const bool third_present = triad && (third == pc_lower || third == pc_upper);
    const bool open_fifth = root && fifth && (*root == pc_lower || *root == pc_upper) &&
                            (*fifth == pc_lower || *fifth == pc_upper);

    double cost = 0.0;
    for (int voice = 0; voice < 2; ++voice) {
        const bool is_upper = voice == 1;
        const double p = is_upper ? upper : lower;
        const double ref = is_upper ? reference.second : reference.first;
        const double d = p - melody;
        const double a = std::fabs(d);
        const double r = std::fmod(a, 12.0);

        double fit;
        if (hm) {
            fit = nearest(a, {4, 5, 7, 9, 12});
        } else {
            fit = is_upper ? nearest(a, {7, 9, 12, 15}) : nearest(a, {3, 4, 5, 7, 8, 9});
        }
        // A lower voice 2 semitones from its reference and 6 above an ordinary melody costs 1.2 *
        // 2 + 22 * 1 = 24.4, as 6 is one away from the nearest target.
        cost += (is_upper ? 1.05 : 1.2) * std::fabs(p - ref) + (is_upper ? 16.0 : 22.0) * fit;

        if (contains_value(chord, pitch_class(p))) {
            cost -= 16.0;
        } else {
            cost += is_upper ? 240.0 : 150.0;
            if (is_upper && !melody_chord_tone) cost += 120.0;
        }
        // Closeness costs stack with those below: a voice 2 above the melody pays 180 + 1900 =
        // 2080 here before the harshness charges.
        if (!hm && d < 3) cost += (3 - d) * 180.0 + 1900.0;
        if (!hm && !melody_chord_tone) {
            if (d <= 2) cost += is_upper ? 3000.0 : 3600.0;
            if (d <= 5) cost += is_upper ? 140.0 : 220.0;
        }
        // An upper voice above the melody earns a rebate that stops growing at 12 semitones: 166
        // at 7, at most 206. At 5 below, it pays 90 + 390 = 480.
        if (hm) {
            if (d < 0) cost += 4.0 * a + 70.0;
            if (!is_upper && d > 0) cost += 4.0 * d + 60.0;
            if (is_upper && d <= 0) cost += 14.0 * a + 320.0;
            if (is_upper && d > 0) cost -= 8.0 * std::fmin(d, 12.0) + 110.0;
        }
        if (a <= 8) {
            if (is_one_of(r, {1, 6, 11})) cost += is_upper ? 1450.0 : 1700.0;
            if (is_one_of(r, {2, 10})) cost += is_upper ? 260.0 : 320.0;
        }
        // The remaining terms assume both voices are above an ordinary melody, so high-melody mode
        // applies only the wide-distance charge and moves on.
        if (hm) {
            if (d > 15) cost += (d - 15) * 45.0;
            continue;
        }
        if (is_upper && d < 6) cost += (6 - d) * 180.0;
        if (a > 8 && is_one_of(r, {1, 6, 11})) cost += is_upper ? 280.0 : 220.0;
        if (is_upper && p > 84) cost += (p - 84) * 120.0 + 900.0;
        if (d > 15) cost += (d - 15) * 45.0;
        if (melody <= 60) {
            if (!is_upper && d > 12) cost += (d - 12) * 56.0 + 240.0;
            if (is_upper && d > 17) cost += (d - 17) * 68.0 + 280.0;
        }
    }

    const double s = upper - lower;
    const double s12 = std::fmod(s, 12.0);
    const double lo_gap = lower - melody;
    const double up_gap = upper - melody;
    if (!hm) {
        if (lo_gap <= 2) {
            // A late admission test: whatever the loop added is discarded. Over a chord-tone
            // melody the pair survives, but a gap of 2 costs a further 320 + 2800 = 3120.
            if (!melody_chord_tone) return kInf;
            cost += (3 - lo_gap) * 320.0 + 2800.0;
        }
        std::vector<double> sounding;
        if (melody_chord_tone) sounding.push_back(pc_melody);
        if (!contains_value(sounding, pc_lower)) sounding.push_back(pc_lower);
        if (!contains_value(sounding, pc_upper)) sounding.push_back(pc_upper);
        int covered = 0;
        for (double entry : chord) {
            if (contains_value(sounding, entry)) ++covered;
        }
        const bool two_covered = covered >= 2;
        const bool lo_clean = !is_one_of(std::fmod(lo_gap, 12.0), {1, 6, 11});
        const bool up_clean = !is_one_of(std::fmod(up_gap, 12.0), {1, 6, 11});
        if (5 <= s && s <= 9 && 7 <= up_gap && up_gap <= 12 && 4 <= lo_gap && lo_gap <= 9 && upper <= 84 && lo_clean &&
            up_clean && !two_covered) {
            cost += 48.0;
        }
        // Only pairs in this window get the stack score. The input points at the local vectors, so
        // they must live until the call returns; an empty result adds nothing.
        if (3 <= s && s <= 10 && 6 <= up_gap && up_gap <= 15 && 3 <= lo_gap && lo_gap <= 12 && upper <= 96 && lo_clean &&
            up_clean) {
            const std::vector<double> voices = {lower, upper};
            const std::vector<double> previous_pitches = {reference.first, reference.second};
            StackScoreInput stack{root, fifth, &voices, &chord, &previous_pitches, melody, true};
            cost += score_three_voice_stack(stack).value_or(0.0);
        }
    }

    // With a clashing melody, sounding the third is charged, while a pair of just root and fifth
    // earns a rebate.
    if (third_clash) {
        if (third_present && open_fifth) {
            cost += 1800.0;
        } else if (third_present) {
            cost += 720.0;
        } else if (open_fifth) {
            cost -= hm ? 180.0 : 90.0;
        }
    }
    if (s <= 8) {
        if (is_one_of(s12, {1, 6, 11})) cost += 1650.0;
        if (is_one_of(s12, {2, 10})) cost += 460.0;
    }
    // Narrow gaps add up in ordinary mode: a gap of 2 pays 1660 here, 1360 on the next line and
    // 460 above.
    if (s < 3) cost += (3 - s) * 260.0 + 1400.0;
    if (!hm && s < 5) cost += (5 - s) * 200.0 + 760.0;
    if (s <= 3 && upper <= 62 && lower <= 54) cost += 1000.0;
    if (s <= 4 && lower <= 60 && is_one_of(s12, {1, 2, 10, 11})) cost += 340.0;
    cost += 12.0 * nearest(s, {4, 5, 7, 8, 9, 12});
    if (5 <= s && s <= 11) cost -= 24.0;
    if (!hm && s >= 12) cost += (s - 12) * 24.0 + 44.0;
    if (!hm && melody <= 60 && lo_gap > 12 && up_gap > 17) {
        cost += 340.0 + (lo_gap - 12) * 38.0 + (up_gap - 17) * 42.0;
    }
    // The root under the pair earns more than the fifth, and the fifth still counts when the root
    // is unknown.
    if (root) {
        if (pc_lower == *root) {
            cost -= 22.0;
        } else if (fifth && pc_lower == *fifth) {
            cost -= 10.0;
        }
    } else if (fifth && pc_lower == *fifth) {
        cost -= 10.0;
    }
    if (previous) {
        for (int voice = 0; voice < 2; ++voice) {
            const double p = voice == 0 ? lower : upper;
            const double prev = voice == 0 ? previous->first : previous->second;
            const double leap = std::fabs(p - prev);
            // Leaps below 8 are free. A leap of 8 costs 48 and 11 costs 192, then an octave jumps
            // to 670.
            if (leap >= 12) {
                cost += (leap - 11) * 150.0 + 520.0;
            } else if (leap >= 8) {
                cost += (leap - 7) * 48.0;
            }
        }
        // Also charges a change of 7 or more in the distance between the voices, even if neither
        // leaps by 8.
        if (std::fabs(s - (previous->second - previous->first)) >= 7) cost += 110.0;
    }
    // The upper voice cannot pass the raised ceiling, so it must lie below such a melody. Only
    // distance beyond 19 is charged: 22 below costs 3 * 18 = 54.
    if (hm && melody > context.raised_ceiling && melody - upper > 19) cost += (melody - upper - 19) * 18.0;
    return cost;
}

}  // namespace cantor::engine

#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

bool is_one_of(double r, std::initializer_list<double> set) {
    for (double v : set) {
        if (r == v) return true;
    }
    return false;
}

bool in_chord(const std::vector<double>& classes, double p) { return contains_value(classes, pitch_class(p)); }

struct HighMelodyTerms {
    double a1, b1, a2, b2, b3;
};
HighMelodyTerms high_melody_terms(double m) {
    if (m < 90.0) return {12, 16, 9, 11, 16};
    if (m < 96.0) return {11, 16, 9, 10, 15};
    return {10, 15, 8, 10, 14};
}

struct MiddleMelodyTerms {
    double e1, e2, e3, e4, e5;
};
MiddleMelodyTerms middle_melody_terms(double m) {
    if (m < 61.0) return {17, 10, 15, 11, 9};
    if (m < 66.0) return {16, 10, 14, 10, 8};
    return {15, 9, 13, 9, 7};
}

double middle_voice_floor(double m, double inner_floor) {
    if (m <= 45.0) return 37.0;
    if (m <= 48.0) return 38.0;
    if (m <= 52.0) return 39.0;
    return inner_floor;
}

double bass_voice_floor(double m, double bass_floor) {
    if (m <= 45.0) return 31.0;
    if (m <= 48.0) return 33.0;
    if (m <= 52.0) return 34.0;
    if (m <= 55.0) return 35.0;
    return bass_floor;
}

}  // namespace

double three_voice_pair_cost(double x0, double u, const ThreeVoicePairInput& in) {
    const double w = in.bass, m = in.melody;
    const std::vector<double>& chord = in.chord_pitch_classes;
    const bool triad = chord.size() >= 3;
    const double second = chord.size() > 1 ? chord[1] : std::nan("");
    const std::vector<double> stack{x0, u, w};
    const std::vector<double> current{in.current_upper, in.current_middle, w};
    const double v = u - w, i12 = std::fmod(std::fabs(v), 12.0);
    const double d01 = std::fabs(x0 - u), i01 = std::fmod(d01, 12.0);
    const double a = m - u, b = m - w;
    const bool low = std::min(u, w) <= 52.0 && std::max(u, w) <= 60.0;
    const bool middle = std::min(u, w) <= 69.0 && std::max(u, w) <= 72.0;

    double cost = 0.0;
    // Coverage: missing tones that would clash with the melody are excused.
    const std::vector<double> present = distinct_pitch_classes(stack);
    double missing = 0.0;
    for (double c : chord) {
        if (!contains_value(present, c)) missing += 1.0;
    }
    const double excused = static_cast<double>(count_harsh_non_chord_pairs(m, chord, present, triad, second));
    cost += 190.0 * std::max(0.0, missing - excused);
    if (clashes_with_listed_pitch_class(m, chord, stack, triad, second)) cost += 360.0;

    const double floors[3] = {in.inner_floor, middle_voice_floor(m, in.inner_floor), bass_voice_floor(m, in.bass_floor)};
    for (int k = 0; k < 3; ++k) {
        const double x = stack[k];
        const double d = std::fabs(x - m), i = std::fmod(d, 12.0);
        cost += 1.35 * std::fabs(x - current[k]);
        if (in.allowed_pitch_classes && !contains_value(*in.allowed_pitch_classes, pitch_class(x))) cost += 900.0;
        if (!in_chord(chord, x)) cost += 1400.0;
        if (x < floors[k]) cost += 1200.0;
        if (k == 0) {
            if (x <= m) cost += 1600.0;
            if (i == 1.0 || i == 11.0) cost += d > 18.0 ? 1100.0 : 1600.0;
            if (d <= 8.0 && i == 6.0) cost += 720.0;
            if (d <= 5.0 && (i == 2.0 || i == 10.0)) cost += 170.0;
            if (d <= 3.0) cost += 120.0;
        } else if (k == 1) {
            if (x >= m) cost += 1600.0;
            if (m - x < 3.0) cost += 760.0;
            if (i == 1.0 || i == 11.0) cost += d > 18.0 ? 1200.0 : 1700.0;
            if (d <= 8.0 && i == 6.0) cost += 760.0;
            if (d <= 6.0 && (i == 2.0 || i == 10.0)) cost += 220.0;
            if (4.0 <= m - x && m - x <= 9.0) cost -= 18.0;
        } else {
            if (x >= m) cost += 1600.0;
            if (i == 1.0 || i == 11.0) {
                cost += d > 18.0 ? 900.0 : 1400.0;
            } else if (x <= 52.0 && d <= 8.0 && i == 6.0) {
                cost += 180.0;
            }
            if (x <= 52.0 && d <= 6.0 && (i == 2.0 || i == 10.0)) cost += 100.0;
            if (in.root) {
                const double r = pitch_class(pitch_class(x) - *in.root);
                if (r == 0.0) cost -= 36.0;
                else if (r == 7.0) cost -= 14.0;
                else if (std::max(u, w) <= 60.0) cost += 16.0;
            }
        }
    }

    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        const double d = std::fabs(stack[p[0]] - stack[p[1]]), i = std::fmod(d, 12.0);
        if (stack[p[0]] == stack[p[1]]) cost += 900.0;
        if (i == 1.0 || i == 11.0) cost += d > 24.0 ? 1300.0 : 1800.0;
        if (d <= 8.0 && i == 6.0) cost += 180.0;
    }

    // The lower pair's register.
    if (u <= w) cost += 1400.0;
    if (low) {
        if (v <= 1.0) cost += 1200.0;
        if (v <= 2.0) cost += 820.0;
        if (v <= 3.0) {
            cost += 800.0;
            if (is_one_of(i12, {1, 2, 10, 11})) cost += 260.0;
        } else if (v <= 4.0) {
            cost += 180.0;
        }
    }
    if (middle) {
        if (v <= 8.0 && is_one_of(i12, {1, 6, 11})) cost += 900.0;
        if (v <= 6.0 && is_one_of(i12, {1, 2, 10, 11})) cost += 260.0;
    }
    if (v <= 12.0 && pitch_class(u) == pitch_class(w)) {
        if (low) cost += 180.0;
        if (middle) cost += 120.0;
    }

    if (m >= 84.0) {
        const HighMelodyTerms t = high_melody_terms(m);
        if (a > t.a1) cost += 120.0 * (a - t.a1);
        if (b > t.b1) cost += 72.0 * (b - t.b1);
        if (4.0 <= a && a <= t.a2) cost -= 36.0;
        if (t.b2 <= b && b <= t.b3) cost -= 28.0;
        if (v > 9.0) cost += 28.0 * (v - 9.0);
    }
    if (m >= 57.0 && 3.0 <= a && a <= 10.0 && u > w) {
        const MiddleMelodyTerms t = middle_melody_terms(m);
        if (b > t.e1) cost += 48.0 * (b - t.e1);
        if (t.e2 <= b && b <= t.e3) cost -= 18.0;
        if (5.0 <= v && v <= t.e4) cost -= 32.0;
        else if (v > t.e4) cost += 24.0 * (v - t.e4);
        if (v - a > t.e5) cost += 22.0 * (v - a - t.e5);
    }
    if (low && 5.0 <= v && v <= 9.0) cost -= 120.0;
    if (middle && 4.0 <= v && v <= 9.0 && !is_one_of(i12, {1, 6, 11})) cost -= 80.0;

    if (d01 <= 8.0 && is_one_of(i01, {1, 6, 11})) cost += 520.0;
    if (d01 <= 6.0 && is_one_of(i01, {1, 2, 10, 11})) cost += 180.0;
    if (4.0 <= d01 && d01 <= 9.0 && !is_one_of(i01, {1, 6, 11})) cost -= 20.0;

    if (x0 <= 84.0 && x0 > m && u < m && w < m && 4.0 <= v && v <= 12.0 && 4.0 <= d01 && d01 <= 9.0 && w >= 36.0) {
        std::optional<double> third;
        if (chord.size() > 2) third = chord[2];
        const StackScoreInput s{in.root, third, &stack, &chord, &current, m, false};
        cost += score_three_voice_stack(s).value_or(0.0);
    }

    if (x0 <= m) cost += in.ceiling < m + 2.0 ? 280.0 : 2200.0;
    if (u >= m) cost += 2200.0;
    if (x0 <= u) cost += 2600.0;
    if (u <= w) cost += 1800.0;
    if (d01 <= 12.0 && pitch_class(x0) == pitch_class(u)) cost += 620.0;
    if (i01 == 1.0 || i01 == 11.0) {
        cost += d01 > 8.0 ? 1280.0 : 920.0;
    } else if (d01 <= 8.0 && i01 == 6.0) {
        cost += 920.0;
    }
    if (d01 <= 6.0 && is_one_of(i01, {1, 2, 10, 11})) cost += 260.0;
    if (v <= 8.0 && is_one_of(i12, {1, 6, 11})) cost += 260.0;
    if (v <= 3.0 && low) cost += 460.0;
    if (m >= 84.0) {
        const HighMelodyTerms t = high_melody_terms(m);  // G1, G2, G3 are A1, B1, A2
        if (a > t.a1) cost += 90.0 * (a - t.a1);
        if (b > t.b1) cost += 54.0 * (b - t.b1);
        if (4.0 <= a && a <= t.a2) cost -= 28.0;
    }
    return cost;
}

double voice_candidate_cost(const VoiceCandidateOrder& o, double p) {
    double cost = std::fabs(p - o.current);
    if (!in_chord(o.chord_pitch_classes, p)) cost += 16.0;
    if (o.upper) {
        cost += 8.0 * std::max(0.0, o.melody - p + 3.0);
    } else if (o.middle) {
        cost += 7.0 * std::max(0.0, p - o.melody + 4.0);
    } else if (o.bass) {
        cost += 4.0 * std::max(0.0, p - o.melody + 7.0);
    }
    if (o.bass && o.root) {
        const double c = pitch_class(p);
        if (c == *o.root) cost -= 18.0;
        else if (c == pitch_class(*o.root + 7.0)) cost -= 8.0;
    }
    return cost;
}

bool voice_candidate_less(double a, double b, const VoiceCandidateOrder& o) {
    return voice_candidate_cost(o, a) < voice_candidate_cost(o, b);
}

double both_side_pitch_cost(double x, const BothSidePitchCost& c) {
    static const std::vector<double> kNear{3, 4, 5, 7, 9}, kWide{5, 7, 8, 9, 12};
    const double a = c.upward ? x - c.reference : c.reference - x;
    const double e = std::fmod(std::fabs(a), 12.0);
    const double g = interval_fit(a, c.near ? kNear : kWide);
    double cost = std::fabs(x - c.anchor) + g * (c.upward ? 22.0 : 14.0);
    const double pc = pitch_class(x);
    if (!c.chord_pitch_classes || !contains_value(*c.chord_pitch_classes, pc)) cost += 50.0;
    if (is_one_of(e, {1, 6, 11})) cost += a > 12.0 ? 120.0 : (c.upward ? 320.0 : 260.0);
    if (c.upward && a < 3.0) cost += 260.0;
    if (!c.upward && a < 5.0) cost += 220.0;
    if (!c.upward && c.first_class && c.second_class && pc != *c.first_class && pc != *c.second_class) cost += 8.0;
    return cost;
}

}  // namespace cantor::engine

/*
 * Scores one candidate pitch by its class against the chord, the voice's reference pitch and the
 * melody; negative is better. The terms add up, and chord[1] is read as the third, so both the
 * order of the list and entries already reduced to classes matter.
 */
#include "engine/adapters/basic_triads/chord_degree_clash_term.hpp"

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

double stack_clash_cost_optional(std::optional<double> root, std::optional<double> fifth,
                                 const std::vector<double>& chord, double candidate, double reference, double melody) {
    if (chord.empty()) return 0.0;
    const double pa = pitch_class(candidate), pb = pitch_class(reference), pm = pitch_class(melody);
    double score = 0.0;
    if (candidate == reference && contains_value(chord, pa)) score = -4.0;
    if (chord.size() >= 3) {
        const double third = chord[1];
        if (pa == third) {
            if (is_harsh_pitch_class_pair(melody, third, chord, true, third)) score += 14.0;
            else score += pm == third ? -2.0 : -10.0;
        }
        if (contains_value(chord, pm)) {
            if (pm != third && pa != third) {
                if (root && pa == *root) score += 6.0;
                else if (fifth && pa == *fifth) score += 6.0;
            }
            // This comes on top of the 6 above: with chord 0, 4, 7, melody 72 over candidate 60
            // gives 6 + 10 = 16, and 67 over 55 gives 6 + 6 = 12, before the reference terms.
            if (root && *root != third && pm == *root && pa == *root) score += 10.0;
            if (fifth && *fifth != third && pm == *fifth && pa == *fifth) score += 6.0;
        }
    }
    if (contains_value(chord, pb) && candidate != reference && pa == pb) score -= 3.0;
    return score;
}

}  // namespace cantor::engine

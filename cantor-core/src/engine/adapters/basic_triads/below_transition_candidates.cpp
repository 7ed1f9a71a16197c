/*
 * Prices a pitch for one of three voices under an anchor, sorts candidates by that price and trims
 * ranked voicings to a limit. The price adds up motion, fit to the preferred distances and
 * penalties whose size depends on the voice, with voice 0 held most strictly to its distances.
 */
#include "engine/adapters/basic_triads/below_transition_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/three_voice_below_transition.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine::below_transition_candidates {

double below_transition_candidate_cost(const BelowTransitionInputs& in, double y) {
    check_invariant(in.distances && !in.distances->empty(), "preferred distances under the anchor");
    const std::size_t i = in.voice;
    // fmod keeps the sign, so a candidate above the anchor has a negative remainder that matches
    // no harsh or crowding value; the closeness charge still applies. With the anchor at 60 and
    // voice 0, a pitch of 59 pays 260 + 780 + 260 = 1300 from these three terms.
    const double r = in.anchor - y, a = std::fmod(r, 12.0), c = pitch_class(y);
    double f = std::numeric_limits<double>::infinity();
    for (double d : *in.distances) {
        const double term = std::fabs(r - d);
        // A distance that is not a number is passed over; if none is usable, the fit and thus the
        // cost stay infinite.
        if (!std::isnan(term)) f = std::min(f, term);
    }
    double leap = 0.0;
    if (in.previous) {
        leap = three_voice_below::voice_leap_cost(std::fabs(y - *in.previous)) * (i == 0 ? 1.0 : i == 1 ? 1.2 : 1.4);
    }
    const bool chord_tone = in.chord && contains_value(*in.chord, c);
    const double chord = chord_tone ? 0.0 : (i == 2 ? 18.0 : 26.0);
    const double threshold = i == 0 ? 4.0 : i == 1 ? 6.0 : 9.0;
    const double closeness = r < threshold ? 260.0 : 0.0;
    const double harsh = r <= 8.0 && (a == 11.0 || a == 1.0 || a == 6.0) ? (i == 2 ? 220.0 : 780.0) : 0.0;
    const double crowding =
        r <= 6.0 && (a == 11.0 || a == 10.0 || a == 1.0 || a == 2.0) ? (i == 0 ? 260.0 : 140.0) : 0.0;
    // Needs both role classes; with either one absent the lowest voice pays nothing here.
    const double role = i == 2 && in.role_class_1 && c != *in.role_class_1 && in.role_class_2 && c != *in.role_class_2
                            ? 26.0
                            : 0.0;
    const double weight = i == 0 ? 14.0 : i == 1 ? 12.0 : 9.0;
    return std::fabs(y - in.current) + weight * f + leap + chord + closeness + harsh + crowding + role;
}

void below_transition_candidate_order(std::vector<double>& candidates, const BelowTransitionInputs& in) {
    stable_order_by_cost(candidates, [&](double y) { return below_transition_candidate_cost(in, y); });
}

// Takes the list in the order given without sorting it, and returns all of it when n is larger.
std::vector<Voicing> take_first_voicings(const std::vector<ScoredVoicing>& ranked, std::size_t n) {
    std::vector<Voicing> out;
    for (std::size_t k = 0; k < ranked.size() && k < n; ++k) out.push_back(ranked[k].pitches);
    return out;
}

}  // namespace cantor::engine::below_transition_candidates

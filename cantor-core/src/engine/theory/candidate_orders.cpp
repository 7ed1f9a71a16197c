/*
 * Ranks candidate pitches and answers which of them fit a window. The ordering functions rewrite
 * the caller's vector in place and rely on stable sorting, while the by-side filter works on a
 * copy and returns it. The two existence tests generate the members of a CandidateGroup one at a
 * time through a shared walk and stop at the first hit, so no candidate list is built.
 */
#include "engine/theory/candidate_orders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

double interval_target_motion_score(double x, double melody, double reference, const std::vector<double>& targets) {
    check_invariant(!targets.empty(), "target intervals are given");
    const double distance = std::fabs(x - melody);
    // fmin returns the other operand when one is NaN, so a NaN target cannot displace a real
    // minimum.
    double best = std::numeric_limits<double>::infinity();
    for (double j : targets) best = std::fmin(best, std::fabs(distance - j));
    // Missing the nearest target by one semitone costs as much as moving eight from the reference:
    // x 64, melody 72, reference 62 and targets 3 and 9 give 8 * 1 + 2 = 10.
    return 8.0 * best + std::fabs(x - reference);
}

void sort_by_interval_target_motion(std::vector<double>& candidates, double melody, double reference,
                                    const std::vector<double>& targets) {
    stable_sort_by_key(candidates,
                       [&](double x) { return interval_target_motion_score(x, melody, reference, targets); });
}

void chord_tone_then_nearest_order(std::vector<double>& candidates, const std::vector<double>& chord_pitch_classes,
                                   double reference) {
    struct Keyed {
        int tone_class;  // 0 chord tone, 1 other
        double distance;
        double pitch;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(candidates.size());
    for (double x : candidates) {
        const double distance = std::fabs(x - reference);
        // A NaN distance would break the strict weak ordering std::stable_sort requires, so it is
        // caught while the keys are built.
        if (std::isnan(distance)) invariant_failed("distances are finite");
        keyed.push_back({contains_value(chord_pitch_classes, pitch_class(x)) ? 0 : 1, distance, x});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.tone_class != b.tone_class) return a.tone_class < b.tone_class;
        return a.distance < b.distance;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) candidates[i] = keyed[i].pitch;
}

void sort_by_distance_to_reference(std::vector<double>& candidates, double reference) {
    sort_by_distance_from(candidates, reference);
}

namespace {

// No list allows every class, whereas a list that is present but empty allows none.
bool allowed_class(double x, const std::optional<std::vector<double>>& allowed) {
    return !allowed || contains_value(*allowed, pitch_class(x));
}

template <typename Passes>
bool any_member(const CandidateGroup& group, Passes passes) {
    for (double x : group.leading) {
        if (passes(x)) return true;
    }
    // floor, unlike truncation, keeps a negative anchor in its own octave. Anchor 62 gives octave
    // 5, so class 4 is tried at 40, 52, 64, 76 and 88.
    const double octave = std::floor(group.anchor / 12.0);
    for (double t : group.chord_pitch_classes) {
        for (double k = -2; k <= 2; k += 1) {
            if (passes((octave + k) * 12.0 + t)) return true;
        }
    }
    for (double x : group.trailing) {
        if (passes(x)) return true;
    }
    return false;
}

}  // namespace

std::vector<double> filter_candidates_in_bounds_by_side(const std::vector<double>& candidates, double floor,
                                                        double ceiling, double reference, bool side_flag_a,
                                                        bool side_flag_b,
                                                        const std::optional<std::vector<double>>& allowed) {
    CandidateWindow window;
    window.low = floor;
    window.high = ceiling;
    window.side = side_flag_a || side_flag_b ? SideRule::kBelow : SideRule::kAbove;
    window.reference = reference;
    window.classes = pitch_class_test(allowed.has_value(), allowed, true);
    std::vector<double> out = candidates;
    keep_candidates(out, window);
    return out;
}

bool any_candidate_above_reference(const CandidateGroup& group, double reference, double floor, double ceiling,
                                   const std::optional<std::vector<double>>& allowed) {
    // The side test is strict while both bounds are inclusive, so the reference itself does not
    // count even when it equals a bound.
    return any_member(group, [&](double x) {
        return x > reference && floor <= x && x <= ceiling && allowed_class(x, allowed);
    });
}

bool any_candidate_below_reference(const CandidateGroup& group, double reference, double floor, double ceiling,
                                   const std::optional<std::vector<double>>& allowed) {
    return any_member(group, [&](double x) {
        return x < reference && floor <= x && x <= ceiling && allowed_class(x, allowed);
    });
}

}  // namespace cantor::engine

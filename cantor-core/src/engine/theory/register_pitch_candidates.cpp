/*
 * Builds a ranked short list of pitches that one added voice could take in place of its current
 * one. Steps around the current pitch and chord tones near the anchors are gathered without
 * duplicates, cut by register, melody side and allowed classes, then sorted by
 * register_candidate_cost. The cap must follow the sort, or it would keep the first generated
 * instead of the cheapest. When is_lowest is set it overrides may_cross throughout.
 */
#include "engine/theory/register_pitch_candidates.hpp"

#include <cmath>
#include <limits>

#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

constexpr double kSteps[] = {-15, -12, -10, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 15};

double nearest_distance(double value, const std::vector<double>& targets) {
    double best = std::numeric_limits<double>::infinity();
    for (double t : targets) best = std::fmin(best, std::fabs(value - t));
    return best;
}

}  // namespace

double lowest_voice_floor(double melody, double bass_floor) {
    // The limits are inclusive and the first match wins: melody 43 gives 29, 45 gives 31, and from
    // just above 54 the caller's floor applies.
    if (melody <= 43) return 29;
    if (melody <= 46) return 31;
    if (melody <= 50) return 33;
    if (melody <= 54) return 34;
    return bass_floor;
}

double register_candidate_cost(double melody, double current, bool bass, bool later_voice, bool excused,
                               const std::vector<double>& chord_pitch_classes, double x) {
    const bool chord_tone = contains_value(chord_pitch_classes, pitch_class(x));
    double cost = std::fabs(x - current);
    if (bass) {
        static const std::vector<double> kTargets = {5, 7, 9, 12, 15};
        const double d = melody - x;
        // Charges for coming closer than 5 below the melody. Melody 60 with x = 57 pays 26 * 2
        // here and 10 * 2 for being 2 away from the nearest target, 72 in all before motion and
        // chord terms.
        double fit = 26.0 * std::fmax(x - melody + 5.0, 0.0);
        fit += 10.0 * nearest_distance(d, kTargets);
        if (d <= 3.0 && melody <= 54.0) fit += 180.0;
        // Jumps as soon as the gap passes 15, then climbs: a gap of 17 adds 220 + 84 = 304.
        if (d > 15.0) fit += 220.0 + 42.0 * (d - 15.0);
        return cost + fit + (chord_tone ? 0.0 : 35.0);
    }
    static const std::vector<double> kFirst = {3, 4, 5, 7, 9, 12};
    static const std::vector<double> kExcused = {4, 5, 7, 9, 12};
    static const std::vector<double> kLater = {7, 9, 12, 15, 19};
    // A later voice uses its own targets even when excused, but the two closeness penalties below
    // still apply to it.
    const std::vector<double>& targets = later_voice ? kLater : excused ? kExcused : kFirst;
    const double d = std::fabs(x - melody);
    double fit = 8.0 * nearest_distance(d, targets);
    if (excused && x > melody && x - melody < 3.0) fit += 90.0;
    if (excused && x < melody && melody - x < 3.0) fit += 150.0;
    return cost + fit + (chord_tone ? 0.0 : 45.0);
}

std::vector<double> register_pitch_candidates(std::size_t voice_index, double current, double melody,
                                              const std::vector<double>& chord_pitch_classes, bool is_lowest,
                                              bool may_cross, const RegisterCandidateBounds& bounds) {
    double floor;
    double ceiling;
    if (is_lowest) {
        floor = lowest_voice_floor(melody, bounds.bass_floor);
        ceiling = bounds.lowest_ceiling;
    } else {
        // An index is never negative, so with the default of -1 this picks the upper floor.
        floor = static_cast<double>(voice_index) == bounds.lowest_voice_index ? bounds.bass_floor : bounds.upper_floor;
        ceiling = bounds.upper_ceiling;
    }

    std::vector<double> candidates = {current};
    auto append = [&candidates](double x) {
        if (!contains_value(candidates, x)) candidates.push_back(x);
    };
    for (double step : kSteps) append(current + step);
    std::vector<double> anchors;
    if (is_lowest) {
        anchors = {current, melody - 5, melody - 7, melody - 9, melody - 12, melody - 15};
    } else if (may_cross) {
        anchors = {current, melody + 3, melody + 5, melody + 7, melody - 3, melody - 5, melody - 8, melody - 12};
    } else {
        anchors = {current, melody + 3, melody + 5, melody + 7, melody + 9, melody + 12};
    }
    for (double a : anchors) {
        const double o = std::floor(a / 12.0);
        for (double s : chord_pitch_classes) {
            const double t = pitch_class(s);
            // Places the class in five octaves around the anchor: anchor 55 gives o = 4, so class
            // 0 yields 24, 36, 48, 60 and 72.
            for (double k = -2; k <= 2; k += 1) append((o + k) * 12.0 + t);
        }
    }

    const bool restrict = bounds.allowed_pitch_classes && !bounds.allowed_pitch_classes->empty();
    std::vector<double> survivors;
    for (double x : candidates) {
        if (!(floor <= x && x <= ceiling)) continue;
        // The lowest voice must stay strictly below the melody, a crossing voice may take either
        // side but not the unison, and the others must stay strictly above.
        if (is_lowest ? !(x < melody) : (may_cross ? !(x != melody) : !(x > melody))) continue;
        if (restrict && !contains_value(*bounds.allowed_pitch_classes, pitch_class(x))) continue;
        survivors.push_back(x);
    }
    // voice_index != 0 serves as later_voice and may_cross as excused.
    stable_sort_by_key(survivors, [&](double x) {
        return register_candidate_cost(melody, current, is_lowest, voice_index != 0, may_cross, chord_pitch_classes, x);
    });
    if (survivors.size() > 16) survivors.resize(16);
    if (is_lowest) {
        std::vector<double> near;
        for (double x : survivors) {
            if (melody - x <= 15) near.push_back(x);
        }
        // Deeper pitches are dropped only if at least one within 15 of the melody remains, so this
        // step cannot empty the list.
        if (!near.empty()) survivors = std::move(near);
    }
    // The current pitch comes back here even if it broke the register or side rules itself.
    if (survivors.empty()) return {current};
    return survivors;
}

}  // namespace cantor::engine

/*
 * Prices the step an added voice takes against the melody's step, lists the pitches that voice
 * could move to, and prices single pitches for a two-voice pass. The functions share no state and
 * do not call one another; each works only from its arguments, on pitches held as doubles with 12
 * to the octave. Costs may be negative, so compare them with each other rather than with zero.
 */
#include "engine/theory/voice_motion_cost.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

double voice_motion_cost(double voice_previous, double voice_current, double melody_previous, double melody_current,
                         const VoiceMotionCostParams& params) {
    const double span = params.motion_span.value_or(12.0);
    const double similar_bonus = params.similar_motion_bonus.value_or(48.0);
    const double contrary_penalty = params.contrary_motion_penalty.value_or(180.0);
    const double oblique_penalty = params.oblique_motion_penalty.value_or(104.0);
    const double wide_penalty = params.wide_similar_motion_penalty.value_or(92.0);
    const double mismatch_weight = params.size_mismatch_weight.value_or(1.1);

    const double m = melody_current - melody_previous;
    const double v = voice_current - voice_previous;
    // Without this early test a held melody would return 0 even when the voice's step is NaN.
    if (std::isnan(m) || std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
    if (m == 0.0) return 0.0;
    // With the defaults, a held voice against a melody step of 2 costs 104 + 0.5 * (12 - 2) = 109;
    // from a step of 12 on, only the 104 remains.
    if (v == 0.0) return oblique_penalty + 0.5 * std::max(span - std::fabs(m), 0.0);
    const double mismatch = mismatch_weight * std::fabs(std::fabs(v) - std::fabs(m));
    // A voice step of -3 against a melody step of +2 costs 1.1 * 1 + 180 + 0.8 * 9 = 188.3 by
    // default.
    if ((v > 0) != (m > 0)) return mismatch + contrary_penalty + 0.8 * std::max(span - std::fabs(v), 0.0);
    if (std::fabs(v) <= span) return mismatch - similar_bonus;
    // The bonus is lost past the span: a step of 14 with a melody step of 2 costs 13.2 + 2 * 8 +
    // 92 = 121.2.
    return mismatch + (std::fabs(v) - span) * 8.0 + wide_penalty;
}

std::vector<double> placement_pitch_candidates(const PlacementCandidateRequest& request) {
    std::vector<double> kept;
    const double m = request.melody_current - request.melody_previous;
    if (m == 0.0) return kept;
    const double max_move = request.max_move.value_or(11.0);
    // Only pitches within max_move of the previous pitch can pass, so the scan starts and ends
    // there; a non-finite or huge range can then never make the walk endless.
    double first = request.lowest;
    const double reach_low = request.voice_previous - max_move;
    if (std::isinf(first) && first < 0) {
        first = reach_low;
    } else if (std::isfinite(reach_low) && reach_low > first) {
        // Rounding the skip up to whole steps keeps the scan on the grid set by `lowest`: with
        // 40.5 and a reach of 49 it starts at 49.5.
        first += std::ceil(reach_low - first);
    }
    const double last = std::fmin(request.highest, request.voice_previous + max_move);
    for (double x = first, steps = 0; x <= last && steps < 4096; x += 1.0, steps += 1) {
        if (request.side == Side::Above && x <= request.melody_current) continue;
        if (request.side == Side::Below && x >= request.melody_current) continue;
        if (request.allowed_pitch_classes && !contains_value(*request.allowed_pitch_classes, pitch_class(x))) continue;
        // Folding by octaves lets a distance of 15 match an allowed interval of 3.
        if (!contains_value(request.allowed_intervals, std::fmod(std::fabs(x - request.melody_current), 12.0))) continue;
        const double d = x - request.voice_previous;
        if (d == 0.0 || (d > 0 && m < 0) || (d < 0 && m > 0) || std::fabs(d) > max_move) continue;
        kept.push_back(x);
    }
    struct Keyed {
        double move, vertical, pitch;
    };
    std::vector<Keyed> keyed;
    const double previous_vertical = std::fabs(request.voice_previous - request.melody_previous);
    for (double x : kept) {
        Keyed k{std::fabs(x - request.voice_previous),
                std::fabs(std::fabs(x - request.melody_current) - previous_vertical), x};
        // A NaN previous pitch passes the move test above, since its comparisons are false; it has
        // to stop here because NaN keys would break the ordering the sort relies on.
        if (std::isnan(k.move) || std::isnan(k.vertical)) invariant_failed("distances are finite");
        keyed.push_back(k);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.move != b.move) return a.move < b.move;
        if (a.vertical != b.vertical) return a.vertical < b.vertical;
        return a.pitch < b.pitch;
    });
    std::vector<double> out;
    for (const Keyed& k : keyed) out.push_back(k.pitch);
    return out;
}

double quartal_pair_candidate_cost(const QuartalPairContext& context, double x) {
    static const std::vector<double> kUpperDistances = {4, 5, 7, 8, 10, 12, 15};
    static const std::vector<double> kLowerDistances = {5, 7, 8, 10, 12};
    static const std::vector<double> kOtherDistances = {5, 7, 8, 10};
    const bool upper = context.role == QuartalVoiceRole::upper;
    const bool lower = context.role == QuartalVoiceRole::lower;
    const double c = std::fabs(x - context.reference);
    const double pc = pitch_class(x);

    double d = std::numeric_limits<double>::infinity();
    for (double i : upper ? kUpperDistances : lower ? kLowerDistances : kOtherDistances) d = std::min(d, std::fabs(c - i));
    double cost = (upper ? 16.0 : 12.0) * d + (lower ? 0.95 : 1.05) * std::fabs(x - context.previous);
    if (!context.allowed_pitch_classes.empty() && !contains_value(context.allowed_pitch_classes, pc)) {
        cost += lower ? 96.0 : 40.0;
    }
    if (lower && context.guide_a && context.guide_b && pc != *context.guide_a && pc != *context.guide_b) cost += 34.0;
    if (upper && x > context.reference + 20.0) cost += (x - (context.reference + 20.0)) * 18.0;
    if (lower) {
        if (x < 31.0) cost += (31.0 - x) * 14.0;
        // The terms add up: a lower voice exactly an octave under the reference gets 180 here and
        // -18 below, a net 162.
        if (pc == pitch_class(context.reference)) cost += c <= 12.0 ? 180.0 : 90.0;
        if (c < 5.0) cost += (5.0 - c) * 120.0;
        // Counting from 16 makes this start at 42 when c is 17, not at 0.
        if (c >= 17.0) cost += (c - 16.0) * 42.0;
        if (c == 12.0) cost -= 18.0;
        if (c == 8.0) cost -= 10.0;
        if (c == 15.0) cost += 36.0;
    }
    return cost;
}

}  // namespace cantor::engine

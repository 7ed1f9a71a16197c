/*
 * Works out which intervals the added voices should hold against one melody pitch, then picks out
 * the answer for a single voice. Scale and chord are first reduced to pitch classes, then voice
 * count and side choose the branch. The one-sided forms need a scale that settles between 3 and 4,
 * while two voices around the melody are ranked by cost and get a result even with empty lists.
 * The single-voice lookup recomputes the target on each call and nothing is stored, so calls may
 * come in any order.
 */
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_truth_contract.hpp"

#include <cmath>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {
namespace {

std::vector<double> reduced(const std::optional<std::vector<double>>& list) {
    return list ? distinct_pitch_classes(*list) : std::vector<double>{};
}

// For whole spans from 0 up this holds for 1, 2 and 6 only: the limits on s keep out 10, 11 and
// wider spans such as 13.
bool is_harsh_span(double s) {
    const double m = std::fmod(s, 12.0);
    if (s <= 8 && (m == 1 || m == 6 || m == 11)) return true;
    if (s <= 6 && (m == 1 || m == 2 || m == 10 || m == 11)) return true;
    return false;
}

// 3 or 4 when exactly one of pc(m +- 3), pc(m +- 4) is in the scale.
std::optional<double> unique_scale_third(double m, double sign, const std::vector<double>& scale) {
    if (scale.empty()) return std::nullopt;
    const bool minor = contains_value(scale, pitch_class(m + sign * 3));
    const bool major = contains_value(scale, pitch_class(m + sign * 4));
    // Both or neither in the scale leaves the third undecided. For melody 60 in C major, upward 63
    // is out and 64 is in, giving 4; downward 57 is in and 56 is out, giving 3.
    if (minor == major) return std::nullopt;
    return minor ? 3.0 : 4.0;
}

}  // namespace

std::optional<std::string_view> classic_thirds_form_name(const ClassicThirdsTarget& target) {
    // The case numbers are positions in the ClassicThirdsTarget variant, so reordering its
    // alternatives would change the names without a compile error.
    switch (target.index()) {
        case 1: return "exact-third";
        case 2: return "close-triad";
        case 3: return "compact-split";
        case 4: return "bounded-fallback";
        default: return std::nullopt;
    }
}

ClassicThirdsTarget classic_thirds_contract_targets(Side side, double voice_count, double m,
                                                    const std::optional<std::vector<double>>& scale_pitches,
                                                    const std::optional<std::vector<double>>& chord_pitches) {
    if (voice_count != 1.0 && voice_count != 2.0) return ClassicThirdsNotApplicable{};
    if (side != Side::Both && side != Side::Above && side != Side::Below) return ClassicThirdsNotApplicable{};
    const std::vector<double> scale = reduced(scale_pitches);
    const std::vector<double> chord = reduced(chord_pitches);
    const bool above = side == Side::Above;
    const double sign = above ? 1.0 : -1.0;

    if (voice_count == 1.0) {
        if (side == Side::Both) return ClassicThirdsBoundedFallback{0, 0};
        std::optional<double> third = unique_scale_third(m, sign, scale);
        if (!third) return ClassicThirdsBoundedFallback{1, 0};
        return ClassicThirdsExactThird{above, *third};
    }

    if (side != Side::Both) {
        std::optional<double> near = unique_scale_third(m, sign, scale);
        // The scale is tested before the chord, so reason 1 is reported even when the chord is
        // empty too.
        if (!near) return ClassicThirdsBoundedFallback{1, 1};
        if (chord.empty()) return ClassicThirdsBoundedFallback{2, 1};
        std::optional<double> far;
        // The smallest interval that lands on a chord tone wins: melody 60 upward over C E G stops
        // at 7.
        for (double f : {7.0, 8.0, 9.0}) {
            const double c = pitch_class(m + sign * f);
            if (contains_value(chord, c) && c != pitch_class(m) && c != pitch_class(m + sign * *near)) {
                far = f;
                break;
            }
        }
        if (!far) return ClassicThirdsBoundedFallback{2, 1};
        // Only near 3 with far 9 spans 6 and gets in here. Melody 71 upward in C major over E G# B
        // is such a case: 76 is a chord and scale tone, so the triad gives way to a fallback.
        // Without that fourth, the 3 and 9 triad stands.
        if (is_harsh_span(*far - *near)) {
            const double f = pitch_class(m + sign * 5);
            const bool beside = above ? m + 5 < m + *far : m - 5 > m - *far;
            const bool fourth = contains_value(chord, f) && (scale.empty() || contains_value(scale, f)) && beside &&
                                *far - 5 > 2 && !is_harsh_span(*far - 5);
            if (fourth) return ClassicThirdsBoundedFallback{3, 1};
        }
        return ClassicThirdsCloseTriad{above, *near, *far};
    }

    // Two voices around the melody: the cheapest (upper, lower) pair, earlier pairs winning ties.
    const double d = pitch_class(m);
    std::optional<ClassicThirdsCompactSplit> best;
    double best_cost = 0.0;
    for (double upper : {3.0, 4.0, 5.0}) {
        for (double lower : {3.0, 4.0, 5.0}) {
            const double span = upper + lower;
            // The spans left run from 7 to 9, as 3 + 3 is harsh and 5 + 5 is ruled out by name.
            if (!(span > 4) || is_harsh_span(span) || (upper == 5 && lower == 5)) continue;
            const double u = pitch_class(m + upper);
            const double l = pitch_class(m - lower);
            double cost = 0.0;
            if (!scale.empty()) {
                if (!contains_value(scale, u)) cost += 8;
                if (!contains_value(scale, l)) cost += 10;
            }
            if (!chord.empty()) {
                const bool u_tone = contains_value(chord, u);
                const bool l_tone = contains_value(chord, l);
                const double k = (u_tone ? 1 : 0) + (l_tone ? 1 : 0);
                // Together with the 18 below, each voice off the chord costs 30, far more than
                // leaving the scale.
                cost += 12 * (2 - k);
                if (!u_tone) cost += 18;
                if (!l_tone) cost += 18;
                std::vector<double> covered;
                for (double c : {d, u, l}) {
                    if (contains_value(chord, c) && !contains_value(covered, c)) covered.push_back(c);
                }
                // Counts the melody as well, so the full bonus needs all three notes on different
                // chord tones. Melody 60 in C major over C E G takes upper 4 and lower 5: -48 + 2
                // + 3.15 = -42.85.
                cost += covered.size() == 3 ? -48 : (covered.size() == 2 ? -10 : 32);
                if (u == l) cost += 36;
            }
            if (upper == 5) cost += 2;
            if (lower == 5) cost += 2;
            cost += 0.35 * (upper + lower);
            // The small margin keeps rounding noise from unseating an earlier pair of equal cost;
            // with no scale or chord, 3 over 4 beats 4 over 3 this way.
            if (!best || cost + 0.000001 < best_cost) {
                best = ClassicThirdsCompactSplit{upper, lower};
                best_cost = cost;
            }
        }
    }
    // A pair is always present, because the filter depends only on the fixed intervals and not on
    // the input.
    return *best;
}

std::optional<std::vector<double>> classic_thirds_contract_pitch(
    Side side, double voice_count, double melody_pitch, const std::optional<std::vector<double>>& scale_pitches,
    const std::optional<std::vector<double>>& chord_pitches, bool upper, bool allow_close_triad, double stacked_voice) {
    ClassicThirdsTarget target = classic_thirds_contract_targets(side, voice_count, melody_pitch, scale_pitches, chord_pitches);
    if (const auto* exact = std::get_if<ClassicThirdsExactThird>(&target)) {
        if (upper == exact->above) return std::vector<double>{exact->interval};
        return std::nullopt;
    }
    if (const auto* triad = std::get_if<ClassicThirdsCloseTriad>(&target)) {
        if (upper != triad->above || !allow_close_triad) return std::nullopt;
        if (stacked_voice == 0.0) return std::vector<double>{triad->near};
        if (stacked_voice == 1.0) return std::vector<double>{triad->far};
        return std::nullopt;
    }
    if (const auto* split = std::get_if<ClassicThirdsCompactSplit>(&target)) {
        // A split answers for both voices and ignores allow_close_triad and stacked_voice.
        return std::vector<double>{upper ? split->upper : split->lower};
    }
    return std::nullopt;
}

}  // namespace cantor::engine

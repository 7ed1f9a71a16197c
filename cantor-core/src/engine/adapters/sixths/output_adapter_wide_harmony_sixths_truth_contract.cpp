/*
 * Chooses how far one or two harmony voices sit from a melody note, building on diatonic sixths
 * and using chord tones for support. The target step reduces scale and chord to pitch classes,
 * tries the sixths of 8 and 9 semitones, and returns one variant alternative describing the chosen
 * shape. The interval step reruns that choice for each call and picks out the distances for one
 * voice, so calls for voices of the same note must pass the same inputs to agree. Distances are
 * positive on both sides; the side gives the direction. Nothing is kept between calls.
 */
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {
namespace {

// Distinct pitch classes in first-seen order; absent and empty lists both give nothing.
std::optional<std::vector<double>> optional_pitch_class_set(const std::optional<std::vector<double>>& list) {
    // Treating an empty list as absent matters later: an engaged but empty chord would pass the
    // plain chord tests and add fifth candidates at 140 or more instead of none.
    if (!list || list->empty()) return std::nullopt;
    return distinct_pitch_classes(*list);
}

bool in_set(const std::optional<std::vector<double>>& set, double pc) { return set && contains_value(*set, pc); }

// Gives no sixths, one or both. Callers mostly need exactly one, because two leave the choice
// open. For melody 60 over the C major classes, 68 is out and 69 is in, so the result above is
// {9}.
std::vector<double> scale_sixth_intervals(double melody, const std::optional<std::vector<double>>& scale,
                                          Side side) {
    std::vector<double> out;
    if (!scale) return out;
    for (double interval : {8.0, 9.0}) {
        const double pitch = side == Side::Above ? melody + interval : melody - interval;
        if (contains_value(*scale, pitch_class(pitch))) out.push_back(interval);
    }
    return out;
}

// Tries the nearest interval first, so the smallest fitting one wins. A missing scale lifts the
// scale test, but a missing chord means no support at all.
std::optional<double> triad_support_interval(double melody, const std::optional<std::vector<double>>& scale,
                                             const std::optional<std::vector<double>>& chord, Side side,
                                             double sixth) {
    if (!chord) return std::nullopt;
    const double s = side == Side::Above ? 1.0 : -1.0;
    for (double k : {3.0, 4.0, 5.0}) {
        const double c = pitch_class(melody + k * s);
        if ((!scale || contains_value(*scale, c)) && contains_value(*chord, c) && c != pitch_class(melody) &&
            c != pitch_class(melody + s * sixth)) {
            return k;
        }
    }
    return std::nullopt;
}

// For whole-semitone distances this rejects 0, 1, 2 and 6 and accepts the rest. Argument order
// does not matter.
bool voice_gap_clear(double a, double b) {
    const double d = std::fabs(b - a);
    const double m = std::fmod(d, 12.0);
    if (d <= 2) return false;
    if (d <= 8 && (m == 1 || m == 6 || m == 11)) return false;
    if (d <= 6 && (m == 1 || m == 2 || m == 10 || m == 11)) return false;
    return true;
}

// Takes the full distance between two voices on opposite sides of the melody, hence the sums
// passed in. Whole spans of 1, 2, 6, 10, 11, 13 and 14 count as harsh; 18 passes although it folds
// to 6, since the limits apply to the unfolded span.
bool harsh_split_span(double span) {
    const double m = std::fmod(span, 12.0);
    return (span <= 8 && (m == 1 || m == 6 || m == 11)) || (span <= 14 && (m == 1 || m == 2 || m == 10 || m == 11));
}

}  // namespace

// The cases follow the order of alternatives in the variant, so reordering those would silently
// mislabel targets.
std::string_view wide_sixths_kind_label(const WideSixthsTarget& target) {
    switch (target.index()) {
        case 0: return "exact-sixth";
        case 1: return "sixth-anchored-triad";
        case 2: return "above-support-rescue";
        case 3: return "split-sixth-support";
        default: return "bounded-fallback";
    }
}

// Braces build a one-element list; parentheses would take the value as a length.
std::vector<double> single_pitch_vec(double value) { return {value}; }

// An unsupported placement or voice count gives nullopt, while a supported request that lacks
// usable scale or chord data gives a fallback carrying its reason.
std::optional<WideSixthsTarget> wide_sixths_contract_targets(Side placement, double voice_count,
                                                             double melody,
                                                             const std::optional<std::vector<double>>& scale_list,
                                                             const std::optional<std::vector<double>>& chord_list,
                                                             bool fifth_rescue) {
    const bool known_placement = placement == Side::Above || placement == Side::Below || placement == Side::Both;
    if (!known_placement || (voice_count != 1.0 && voice_count != 2.0)) return std::nullopt;
    const std::optional<std::vector<double>> scale = optional_pitch_class_set(scale_list);
    const std::optional<std::vector<double>> chord = optional_pitch_class_set(chord_list);

    if (voice_count == 1.0) {
        if (placement == Side::Both) return WideSixthsBoundedFallback{"exact-sixth", "ui-disabled-placement"};
        if (!scale) return WideSixthsBoundedFallback{"exact-sixth", "missing-scale-truth"};
        std::vector<double> sixths = scale_sixth_intervals(melody, scale, placement);
        if (sixths.size() != 1) return WideSixthsBoundedFallback{"exact-sixth", "missing-scale-truth"};
        const double y = sixths.front();
        // Swaps the major sixth for the fifth when the melody is the root of a minor triad in the
        // chord and the sixth is not a chord tone. With melody 60 and chord classes 0, 3, 7, the
        // voice goes to 67 instead of 69, provided the scale holds 7.
        if (fifth_rescue && placement == Side::Above && y == 9 && chord && contains_value(*chord, pitch_class(melody)) &&
            contains_value(*chord, pitch_class(melody + 3)) && contains_value(*chord, pitch_class(melody + 7)) &&
            !contains_value(*chord, pitch_class(melody + 9)) && contains_value(*scale, pitch_class(melody + 7))) {
            return WideSixthsAboveSupportRescue{std::nullopt, Side::Above, 7};
        }
        return WideSixthsExactSixth{placement, y};
    }

    if (placement != Side::Both) {
        const double s = placement == Side::Above ? 1.0 : -1.0;
        std::vector<double> sixths = scale_sixth_intervals(melody, scale, placement);
        if (!scale || sixths.size() != 1) return WideSixthsBoundedFallback{"sixth-anchored-triad", "missing-scale-truth"};
        const double y = sixths.front();
        std::optional<double> k = triad_support_interval(melody, scale, chord, placement, y);
        if (!k) return WideSixthsBoundedFallback{"sixth-anchored-triad", "missing-triad-support"};
        // Among these intervals the two gap tests pass together only for support 3 with sixth 9: 7
        // and 3 are 4 apart, 9 and 3 are 6 apart. Below the melody the swap also needs the sixth
        // an octave lower to fall under 33, so melody 53 qualifies (32) and 54 does not (33).
        if (voice_gap_clear(7, *k) && !voice_gap_clear(y, *k) && in_set(chord, pitch_class(melody + 7 * s)) &&
            !in_set(chord, pitch_class(melody + y * s)) && contains_value(*scale, pitch_class(melody + 7 * s)) &&
            (placement != Side::Below || melody - (y + 12) < 33.0)) {
            return WideSixthsAboveSupportRescue{*k, placement, 7};
        }
        return WideSixthsAnchoredTriad{placement, *k, y};
    }

    const std::vector<double> above = scale_sixth_intervals(melody, scale, Side::Above);
    const std::vector<double> below = scale_sixth_intervals(melody, scale, Side::Below);
    std::optional<double> support_below;
    std::optional<double> support_above;
    if (above.size() == 1) support_below = triad_support_interval(melody, scale, chord, Side::Below, above.front());
    if (below.size() == 1) support_above = triad_support_interval(melody, scale, chord, Side::Above, below.front());

    struct Candidate {
        Side anchor;
        double above_interval;
        double below_interval;
        double cost;
    };
    std::vector<Candidate> candidates;
    for (double a : above) {
        for (double b : below) candidates.push_back({Side::Above, a, b, harsh_split_span(a + b) ? 120.0 : 40.0});
    }
    // Skips a support that would double the upper sixth's pitch class, such as 8 above with 4
    // below, which are 12 apart.
    if (above.size() == 1 && support_below &&
        pitch_class(melody - *support_below) != pitch_class(melody + above.front())) {
        candidates.push_back({Side::Above, above.front(), *support_below,
                              harsh_split_span(above.front() + *support_below) ? 80.0 : 0.0});
    }
    if (below.size() == 1 && support_above &&
        pitch_class(melody + *support_above) != pitch_class(melody - below.front())) {
        candidates.push_back({Side::Below, *support_above, below.front(),
                              harsh_split_span(below.front() + *support_above) ? 80.0 : 0.0});
    }
    // Dereferences the chord unchecked, so both uses must test it first.
    auto fifth_cost = [&](double pc) {
        return ((scale && !contains_value(*scale, pc)) ? 220.0 : 0.0) + (contains_value(*chord, pc) ? 20.0 : 140.0);
    };
    if (above.size() == 1 && chord) candidates.push_back({Side::Above, above.front(), 7, fifth_cost(pitch_class(melody - 7))});
    if (below.size() == 1 && chord) candidates.push_back({Side::Below, 7, below.front(), fifth_cost(pitch_class(melody + 7))});
    if (candidates.empty()) {
        return WideSixthsBoundedFallback{"split-sixth-support", scale ? "split-support-blocked" : "missing-scale-truth"};
    }
    // Lowest cost wins, and the stable sort settles ties by insertion order. Melody 60 in C major
    // with chord C, E, G has sixths 9 above and 8 below, costing 40 together; the fifth above, 67,
    // is in scale and chord and costs 20, so the result is 7 above and 8 below.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    const Candidate& best = candidates.front();
    return WideSixthsSplitSupport{best.anchor, best.above_interval, best.below_interval};
}

// Nullopt covers unsupported input, a fallback target, and a voice whose side or index has no
// place in the target.
std::optional<std::vector<double>> wide_sixths_contract_intervals(
    Side placement, double voice_count, double melody_pitch,
    const std::optional<std::vector<double>>& scale_pitch_classes,
    const std::optional<std::vector<double>>& chord_pitch_classes, Side voice_side, bool by_voice_index,
    double voice_index, bool fifth_rescue) {
    std::optional<WideSixthsTarget> target = wide_sixths_contract_targets(
        placement, voice_count, melody_pitch, scale_pitch_classes, chord_pitch_classes, fifth_rescue);
    if (!target) return std::nullopt;
    if (const auto* exact = std::get_if<WideSixthsExactSixth>(&*target)) {
        if (voice_side == exact->side) return single_pitch_vec(exact->sixth);
        return std::nullopt;
    }
    if (const auto* triad = std::get_if<WideSixthsAnchoredTriad>(&*target)) {
        if (voice_side != triad->side || !by_voice_index) return std::nullopt;
        if (placement == Side::Above) {
            if (voice_index == 0.0) return single_pitch_vec(triad->support);
            if (voice_index == 1.0) return single_pitch_vec(triad->sixth);
            return std::nullopt;
        }
        if (voice_index == 0.0) return single_pitch_vec(triad->sixth);
        if (voice_index == 1.0) {
            // The second voice below may get two choices, both an octave down. Support 5 and sixth
            // 8 are 3 apart, giving {17, 20}; support 3 and sixth 9 clash, leaving only 21.
            if (voice_gap_clear(triad->support, triad->sixth)) {
                return std::vector<double>{triad->support + 12, triad->sixth + 12};
            }
            return single_pitch_vec(triad->sixth + 12);
        }
        return std::nullopt;
    }
    if (const auto* rescue = std::get_if<WideSixthsAboveSupportRescue>(&*target)) {
        if (voice_side != rescue->side) return std::nullopt;
        if (voice_count == 1.0) return single_pitch_vec(rescue->fifth);
        if (!by_voice_index) return std::nullopt;
        if (voice_index == 0.0) {
            if (rescue->support) return single_pitch_vec(*rescue->support);
            return std::nullopt;
        }
        if (voice_index == 1.0) return single_pitch_vec(rescue->fifth);
        return std::nullopt;
    }
    if (const auto* split = std::get_if<WideSixthsSplitSupport>(&*target)) {
        // One voice per side, so the side alone decides and the voice index is ignored.
        return single_pitch_vec(voice_side == Side::Above ? split->above_interval : split->below_interval);
    }
    return std::nullopt;
}

}  // namespace cantor::engine

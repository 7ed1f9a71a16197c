// The wide-sixths truth contract of "simple-harmony-6ths": which interval shape the added voices
// must form with the melody note at one position (an exact sixth, a sixth-anchored triad, a fifth
// rescue, a split sixth with support, or a bounded fallback naming why the contract cannot be met),
// and the intervals one voice may take under it. Pure; asked by the identity lock, the sixths
// final passes, the export validation and the interval-family lookups.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct WideSixthsExactSixth {
    Side side = Side::None;  // above or below
    double sixth = 9.0;
};
struct WideSixthsAnchoredTriad {
    Side side = Side::None;
    double support = 3.0;  // 3, 4 or 5
    double sixth = 9.0;
};
struct WideSixthsAboveSupportRescue {
    std::optional<double> support;  // absent for one voice
    Side side = Side::None;
    double fifth = 7.0;
};
struct WideSixthsSplitSupport {
    Side anchor = Side::None;  // above or below
    double above_interval = 0.0;
    double below_interval = 0.0;
};
struct WideSixthsBoundedFallback {
    std::string contract;  // "exact-sixth", "sixth-anchored-triad" or "split-sixth-support"
    std::string reason;    // "missing-scale-truth", "missing-triad-support", "split-support-blocked",
                           // "ui-disabled-placement"
};

using WideSixthsTarget = std::variant<WideSixthsExactSixth, WideSixthsAnchoredTriad, WideSixthsAboveSupportRescue,
                                      WideSixthsSplitSupport, WideSixthsBoundedFallback>;

// "exact-sixth", "sixth-anchored-triad", "above-support-rescue", "split-sixth-support" or
// "bounded-fallback".
std::string_view wide_sixths_kind_label(const WideSixthsTarget& target);

// Nothing when (placement, voice count) has no contract. `fifth_rescue` (the switch
// CW_SIXTHS_FIFTH_RESCUE) enables the one-voice fifth rescue only.
std::optional<WideSixthsTarget> wide_sixths_contract_targets(Side placement, double voice_count,
                                                             double melody_pitch,
                                                             const std::optional<std::vector<double>>& scale_pitch_classes,
                                                             const std::optional<std::vector<double>>& chord_pitch_classes,
                                                             bool fifth_rescue);

// The intervals (one or two) the voice on `voice_side` with index `voice_index` (0 nearer the
// melody) may take, or nothing.
std::optional<std::vector<double>> wide_sixths_contract_intervals(
    Side placement, double voice_count, double melody_pitch,
    const std::optional<std::vector<double>>& scale_pitch_classes,
    const std::optional<std::vector<double>>& chord_pitch_classes, Side voice_side, bool by_voice_index,
    double voice_index, bool fifth_rescue);

// A list holding exactly `value`.
std::vector<double> single_pitch_vec(double value);

}  // namespace cantor::engine

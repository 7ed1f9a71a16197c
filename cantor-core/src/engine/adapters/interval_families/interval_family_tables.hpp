// Which intervals from the melody one added voice of an interval style ("simple-harmony-3rds",
// "simple-harmony-6ths", "simple-harmony-octaves-fifths", "open-harmony-3rds") may take at a slot:
// the allowed interval classes, the allowed exact distances, the identity intervals of the style's
// truth contract, and the name of the contract's form. Distances are |voice - melody|.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// The voice a lookup is about.
struct IntervalFamilyVoice {
    StyleId style = StyleId::None;
    Side placement = Side::None;  // above, below or both
    double voice_count = 1.0;     // compared exactly with 1 and 2
    Side voice_side = Side::None;  // above or below
    bool position_known = false;
    double side_position = 0.0;   // position among the voices on its side, read when known
    std::optional<std::string_view> voicing_mode = std::nullopt;  // only exactly "inverted" counts ("open-harmony-3rds")
};

// Allowed interval classes (0..11): a shared constant table, or nothing.
std::optional<const std::vector<double>*> interval_family_vertical_set(const IntervalFamilyVoice& voice);

// Allowed exact distances in semitones: a shared constant table, or nothing.
std::optional<const std::vector<double>*> interval_family_target_set(const IntervalFamilyVoice& voice);

// The interval(s) the voice must hold exactly under the style's truth contract (a new list), or
// nothing. `first_pitches` and `second_pitches` are the slot's scale and chord pitch lists, passed
// through to the contract.
std::optional<std::vector<double>> interval_family_identity_intervals(
    const IntervalFamilyVoice& voice, double melody_pitch, const std::optional<std::vector<double>>& first_pitches,
    const std::optional<std::vector<double>>& second_pitches);

// The label of the form the style's truth contract chooses for the slot, or nothing.
std::optional<std::string_view> interval_family_truth_check(StyleId style, Side placement,
                                                            double voice_count, double melody_pitch,
                                                            const std::optional<std::vector<double>>& first_pitches,
                                                            const std::optional<std::vector<double>>& second_pitches);

}  // namespace cantor::engine

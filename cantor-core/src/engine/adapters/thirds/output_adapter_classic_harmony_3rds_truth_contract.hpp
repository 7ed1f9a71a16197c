// The classic-thirds contract of "simple-harmony-3rds": where the added voices ought to stand at
// one melody slot (a third beside the melody, a close triad on one side, or a compact split around
// it). A pure function of the side, the voice count, the melody pitch, the scale and the chord;
// the late truth pass, the identity lock, the export validation and the interval-family lookups
// all compare against it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct ClassicThirdsExactThird {
    bool above = true;
    double interval = 3.0;  // 3 or 4
};
struct ClassicThirdsCloseTriad {
    bool above = true;
    double near = 3.0;  // 3 or 4
    double far = 7.0;   // 7, 8 or 9
};
struct ClassicThirdsCompactSplit {
    double upper = 3.0;  // the upper voice at m + upper
    double lower = 3.0;  // the lower voice at m - lower
};
struct ClassicThirdsBoundedFallback {
    std::uint8_t reason = 0;  // 0 one voice "both"; 1 no unique scale third; 2 no chord / far tone; 3 harsh span
    std::uint8_t layout = 0;  // 0 one voice, 1 two voices on one side
};
struct ClassicThirdsNotApplicable {};

using ClassicThirdsTarget = std::variant<ClassicThirdsNotApplicable, ClassicThirdsExactThird, ClassicThirdsCloseTriad,
                                         ClassicThirdsCompactSplit, ClassicThirdsBoundedFallback>;

// The form's name ("exact-third", "close-triad", "compact-split", "bounded-fallback"), or nothing
// when the contract does not apply.
std::optional<std::string_view> classic_thirds_form_name(const ClassicThirdsTarget& target);

// Scale and chord lists are reduced to their distinct pitch classes; absent and empty are the same.
ClassicThirdsTarget classic_thirds_contract_targets(Side side, double voice_count, double melody_pitch,
                                                    const std::optional<std::vector<double>>& scale_pitches,
                                                    const std::optional<std::vector<double>>& chord_pitches);

// The one interval the asked voice (above the melody when `upper`) must take, measured from the
// melody towards it; nothing when the form names none for that voice. A close triad answers only
// with `allow_close_triad`, stacked voice 0 giving its near and 1 its far interval.
std::optional<std::vector<double>> classic_thirds_contract_pitch(
    Side side, double voice_count, double melody_pitch, const std::optional<std::vector<double>>& scale_pitches,
    const std::optional<std::vector<double>>& chord_pitches, bool upper, bool allow_close_triad, double stacked_voice);

}  // namespace cantor::engine

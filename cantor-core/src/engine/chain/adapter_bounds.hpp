// Register bounds of one request for the output adapter chain: which added voices form the upper
// group, which one is the bass voice, and the ceilings and floors the style adapters share.
// Built once by the chain's entry (and again by generate-full for its late passes).
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct AdapterBounds {
    std::optional<double> above_voice_count;
    Side side = Side::None;
    double bass_voice_index = -1.0;
    std::pair<double, double> upper_band{88.0, 96.0};
    double below_ceiling = 84.0;
    double bass_floor = 28.0;
    std::pair<double, double> lower_band{36.0, 40.0};
    double above_ceiling = 84.0;
    double voice_count = 0.0;
};

// The style is the requested one (not the family); the melody pitches are absent for an empty or
// missing melody. Never fails. The text form reads its side and style id first.
AdapterBounds build_adapter_bounds(std::optional<double> above_voice_count, std::optional<double> highest_melody_pitch,
                                   std::optional<double> lowest_melody_pitch, const std::optional<std::string>& side,
                                   const std::optional<std::string>& style_id, double voice_count);
AdapterBounds build_adapter_bounds(std::optional<double> above_voice_count, std::optional<double> highest_melody_pitch,
                                   std::optional<double> lowest_melody_pitch, Side side, StyleId style,
                                   double voice_count);

// `above_ceiling` above the melody, `below_ceiling` for any other side.
double ceiling_for_side(const AdapterBounds& bounds, Side side);
// True when the voice is not in the upper group.
bool voice_is_below(const AdapterBounds& bounds, double voice_index);
// Above for a voice of the upper group, otherwise below.
Side side_of_voice(const AdapterBounds& bounds, double voice_index);
double ceiling_if_above(const AdapterBounds& bounds, bool above);
double ceiling_if_below(const AdapterBounds& bounds, bool below);

}  // namespace cantor::engine

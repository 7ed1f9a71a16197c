// Register ceilings that follow a high melody: each rule lifts a voice's ceiling toward a pitch tied
// to the melody (never lowers it, never past its cap), by side, voice count and voice position.
// Many style adapters call these per note or per candidate.
#pragma once
#include <cstdint>
#include <optional>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// The same question as voice_is_below, for an index held as a float.
bool voice_outside_upper_group(const AdapterBounds& bounds, double voice_index);

double below_ceiling_raise_for_high_melody(std::optional<double> voice_index, Side side,
                                           double voice_count, double melody_pitch, double ceiling, double cap);

double high_melody_ceiling_raise(std::optional<double> above_voice_count, Side side, double voice_count,
                                 double voice_index, double melody_pitch, double ceiling, double reference,
                                 bool lower_group);

double above_ceiling_raise_for_melody_register(Side side, double voice_count, double voice_index,
                                               double melody_pitch, double ceiling, double cap);

double side_ceiling_for_melody_register(Side side, double voice_count, double melody_pitch,
                                        double ceiling, bool lower_group);

// Mode 0..3: offsets 4, 7, 10, 12 under caps 96, 93, 90, 88; below 84 the ceiling stays.
double ceiling_for_high_melody_by_mode(double melody_pitch, double ceiling, std::uint8_t mode);

}  // namespace cantor::engine

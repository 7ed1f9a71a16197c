// The tail passes of "gospel-voicings", run by the output adapter chain in this order: the minor
// seventh colour of three-voice voicings, the lift of low voices under the floor, the return of an
// "above" voice to above the melody, and the opening of close pairs over a low melody. All but the
// first move notes by whole octaves only; the third re-places a note on its own pitch class.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void gospel_seventh_colour_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
// What the driver's rows set; the defaults are the passes' own.
struct GospelLowVoiceFloorParams {
    double floor = 36.0;  // the lowest pitch a voice may take
};
struct GospelAboveSideRestoreParams {
    double ceiling = 84.0;  // the highest pitch a voice above may take
};
struct GospelLowMelodySpreadParams {
    double ceiling = 84.0;  // the highest pitch an added voice may take
};

void gospel_low_voice_floor_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void gospel_above_side_restore_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void gospel_low_melody_spread_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine
